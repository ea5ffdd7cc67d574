#include "HostLookup.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sstream>

extern char** environ;

namespace {

// An answer is a few lines; a process that says more is not answering.
constexpr std::size_t kMaxOutput = 64 * 1024;
constexpr std::size_t kMaxHostName = 253;

// Runs the command with the name as its last argument, its output on the write end of the pipe
// and nothing on its input or error; the parent keeps only the read end. posix_spawn, unlike a
// plain fork, is safe in a program with threads (the window has Qt's).
pid_t Spawn(const HostLookup::Command& command, const std::string& name, int outputFd)
{
    std::vector<std::string> args = command;
    args.push_back(name);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

}  // namespace

bool IsHostName(std::string_view text)
{
    if (text.empty() || text.size() > kMaxHostName || text.front() == '-')
        return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

HostLookup::Command HostLookup::SystemCommand()
{
    // getent's "ahosts" asks the system's resolver as every program does (hosts file, DNS, mDNS
    // as configured); "--" keeps the name an argument whatever it looks like.
    return {"getent", "ahosts", "--"};
}

HostLookup::HostLookup(const std::string& name, const Command& command)
{
    int pipe[2];
    if (!IsHostName(name) || command.empty() || ::pipe2(pipe, O_CLOEXEC) != 0)
        return;
    m_pid = Spawn(command, name, pipe[1]);
    ::close(pipe[1]);
    if (m_pid < 0) {
        ::close(pipe[0]);
        return;
    }
    m_fd = pipe[0];
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

HostLookup::~HostLookup()
{
    Finish();
}

bool HostLookup::Read()
{
    while (m_fd >= 0) {
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return false;
        if (n > 0 && m_output.size() + std::size_t(n) <= kMaxOutput) {
            m_output.append(buffer, std::size_t(n));
            continue;
        }
        // The end of the output (or more than any answer holds, or an error): the answer is whole.
        Finish();
        Parse();
    }
    return true;
}

// The answer is whole, or no longer wanted: the process has nothing more to give, so it is
// killed (a process that has said all it had is ending anyway) and reaped, and none is left.
void HostLookup::Finish()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    m_pid = -1;
}

void HostLookup::Parse()
{
    std::istringstream lines(m_output);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string address, type;
        words >> address >> type;
        if (type == "STREAM" &&
            std::find(m_addresses.begin(), m_addresses.end(), address) == m_addresses.end())
            m_addresses.push_back(address);
    }
}

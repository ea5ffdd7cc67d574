/*
 * Starts child processes, keeps their pids in one table, and reads figures about them from /proc.
 * Spawn forks and hands the pid to Adopt, whose first call installs the exit and signal handlers
 * that walk the table; Stop and WaitExit take a pid out again once it is being ended or has been
 * reaped. The waiting functions poll in short steps against a steady-clock deadline.
 */
#include "Procs.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace procs {

namespace {

using Clock = std::chrono::steady_clock;

// Fixed room, so that the signal handler can walk it without allocating.
constexpr int kMaxChildren = 64;
// A slot holding 0 is free. The count is the highest number of slots used so far and does not
// shrink, so walks over the table must skip the zeros.
pid_t g_children[kMaxChildren];
volatile sig_atomic_t g_childCount = 0;

void Forget(pid_t pid)
{
    for (int i = 0; i < g_childCount; ++i)
        if (g_children[i] == pid)
            g_children[i] = 0;
}

void KillAll()
{
    // The test for a positive pid matters: kill with pid 0 would signal the driver's whole process
    // group.
    for (int i = 0; i < g_childCount; ++i)
        if (g_children[i] > 0)
            kill(g_children[i], SIGTERM);
}

void OnSignal(int)
{
    // Only signals are sent here, with no waiting. _exit bypasses the atexit handler, which would
    // wait for each child and is not fit to run inside a signal handler.
    KillAll();
    _exit(130);
}

// The programs before the X servers they show on, which were started before them.
void EndAllAtExit()
{
    for (int i = g_childCount - 1; i >= 0; --i)
        if (g_children[i] > 0)
            Stop(g_children[i]);
}

void InstallOnce()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    std::atexit(EndAllAtExit);
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    // A peer that closes first must not end the driver through a write.
    signal(SIGPIPE, SIG_IGN);
}

std::string ProcPath(pid_t pid, const char* file)
{
    return "/proc/" + std::to_string(pid) + "/" + file;
}

// The name is matched at the start of the line, so "voluntary_ctxt_switches:" does not match the
// "nonvoluntary" line. atoll skips the blanks and stops at the unit: "VmRSS:   5120 kB" with the
// field "VmRSS:" gives 5120. A file that cannot be opened gives -1, like a missing field.
long long FieldKb(const std::string& path, const char* field)
{
    std::ifstream in(path);
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, length, field) == 0)
            return std::atoll(line.c_str() + length);
    return -1;
}

long long Remaining(Clock::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
}

}  // namespace

void Adopt(pid_t pid)
{
    InstallOnce();
    // Freed slots are filled first, so the limit applies to processes alive at one time, not to
    // all that were started.
    for (int i = 0; i < g_childCount; ++i)
        if (g_children[i] == 0) {
            g_children[i] = pid;
            return;
        }
    if (g_childCount == kMaxChildren) {
        std::fprintf(stderr, "watch: too many processes\n");
        // The new process is not in the table yet, so it is ended by hand; std::exit then runs the
        // handler that stops the others.
        kill(pid, SIGTERM);
        std::exit(1);
    }
    g_children[g_childCount] = pid;
    g_childCount = g_childCount + 1;
}

pid_t Spawn(const std::vector<std::string>& argv, const std::string& display, int* output)
{
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's ends out of programs started later. A stray copy of the
    // writing end there would keep the reader from seeing the end of the output.
    if (output && pipe2(pipeFds, O_CLOEXEC) != 0) {
        std::perror("watch: pipe");
        std::exit(1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        // dup2 clears close-on-exec on the copy, so descriptors 1 and 2 survive execv while the
        // originals close.
        dup2(output ? pipeFds[1] : null, 1);
        dup2(null, 2);
        if (!display.empty())
            setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        // execv does not search PATH, so the first argument must be a path to the program, and
        // argv must not be empty.
        execv(args[0], args.data());
        // _exit rather than exit: the child has a copy of the table and of the atexit handler, and
        // running that would stop its siblings. A failed start shows up as status 127.
        _exit(127);
    }
    if (pid < 0) {
        std::perror("watch: fork");
        std::exit(1);
    }
    Adopt(pid);
    if (output) {
        // The parent gives up its own writing end, or ReadAll would never reach the end of the
        // pipe.
        close(pipeFds[1]);
        *output = pipeFds[0];
    }
    return pid;
}

void Stop(pid_t pid)
{
    Forget(pid);
    kill(pid, SIGTERM);
    // -1 can only mean still running, since exit statuses and 128 plus a signal number are not
    // negative. After SIGKILL the wait has no time limit, because that signal cannot be caught.
    if (WaitExit(pid, 2000) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

int WaitExit(pid_t pid, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            Forget(pid);
            // A death by signal follows the shell's convention: SIGTERM, number 15, gives 143.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (done < 0)
            return 0;  // reaped already
        if (Clock::now() >= deadline)
            return -1;
        // A child's exit has no descriptor to wait on; a short step costs nothing measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string ReadLine(int fd, const std::string& prefix, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string seen;
    for (;;) {
        std::istringstream lines(seen);
        std::string line;
        // Reaching eof means the last piece has no newline yet. It is passed over until more
        // arrives, so a number cut in half by a read, "40" of "4000", is not returned.
        while (std::getline(lines, line))
            if (!lines.eof() && line.compare(0, prefix.size(), prefix) == 0)
                return line.substr(prefix.size());
        pollfd p{fd, POLLIN, 0};
        // Timeout, a closed pipe and a read error all give an empty string, and so does a line
        // that consists of the prefix alone.
        if (Remaining(deadline) <= 0 || poll(&p, 1, int(Remaining(deadline))) <= 0)
            return {};
        char buffer[256];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return {};
        seen.append(buffer, std::size_t(n));
    }
}

std::string ReadAll(int fd)
{
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        all.append(buffer, std::size_t(n));
    // The descriptor is closed here, so the caller must not use or close it again.
    close(fd);
    return all;
}

long long StatusKb(pid_t pid, const char* field)
{
    return FieldKb(ProcPath(pid, "status"), field);
}

long long SmapsKb(pid_t pid, const char* field)
{
    return FieldKb(ProcPath(pid, "smaps_rollup"), field);
}

int SharedLibraries(pid_t pid)
{
    std::ifstream in(ProcPath(pid, "maps"));
    std::set<std::string> files;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos)
            continue;
        const std::string path = line.substr(slash);
        // The search starts at the last slash, so a directory with ".so" in its name does not
        // count. The set is needed because one library is usually mapped in several segments, each
        // on its own line.
        if (path.find(".so", path.rfind('/')) != std::string::npos)
            files.insert(path);
    }
    return int(files.size());
}

long long CpuTicks(pid_t pid)
{
    std::ifstream in(ProcPath(pid, "stat"));
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold spaces and parentheses; the fields count from the last ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skipping ") " puts the stream at the process state, which is field 3; that is why the count
    // below starts at 3 and finds utime at 14 and stime at 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return utime + stime;
}

Tasks SampleTasks(pid_t pid)
{
    Tasks tasks;
    const std::string dir = ProcPath(pid, "task");
    DIR* d = opendir(dir.c_str());
    if (!d)
        return tasks;
    while (dirent* entry = readdir(d)) {
        if (entry->d_name[0] == '.')
            continue;
        const std::string task = dir + "/" + entry->d_name;
        const long long voluntary = FieldKb(task + "/status", "voluntary_ctxt_switches:");
        const long long forced = FieldKb(task + "/status", "nonvoluntary_ctxt_switches:");
        std::ifstream schedstat(task + "/schedstat");
        long long ns = -1;
        // A thread that ends while it is read is left out.
        if (voluntary < 0 || forced < 0 || !(schedstat >> ns))
            continue;
        tasks[std::atoi(entry->d_name)] = Task{voluntary + forced, ns};
    }
    closedir(d);
    return tasks;
}

Task Growth(const Tasks& before, const Tasks& after)
{
    // For example, thread 7 going from 10 to 14 switches and a new thread 9 with 3 give a growth
    // of 7.
    Task growth{0, 0};
    for (const auto& [tid, now] : after) {
        const auto then = before.find(tid);
        const Task start = then == before.end() ? Task{0, 0} : then->second;
        growth.switches += now.switches - start.switches;
        growth.ns += now.ns - start.ns;
    }
    return growth;
}

bool WaitQuiet(pid_t pid, int quietMs, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto total = [pid] {
        long long ns = 0;
        for (const auto& [tid, task] : SampleTasks(pid))
            ns += task.ns;
        return ns;
    };
    long long last = total();
    auto quietSince = Clock::now();
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const long long now = total();
        // Any change in the sum restarts the quiet period, including the drop when a thread ends.
        // A process that is gone sums to 0 throughout and so counts as quiet.
        if (now != last) {
            last = now;
            quietSince = Clock::now();
        } else if (Clock::now() - quietSince >= std::chrono::milliseconds(quietMs)) {
            return true;
        }
    }
    return false;
}

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = -1;
    // Port 0 in the zeroed address asks the system to choose, and getsockname tells which port it
    // chose. Closing the socket afterwards frees the port for the program that is to listen on it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    if (port < 0) {
        std::perror("watch: no free port");
        std::exit(1);
    }
    return port;
}

namespace {

// A socket in the LISTEN state (0A) on the port, in the kernel's table of TCP sockets.
bool ListensIn(const char* table, int port)
{
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        if (!(fields >> slot >> local >> remote >> state))
            continue;
        const std::size_t colon = local.rfind(':');
        // The table writes ports in hexadecimal: a local address ending in ":0FA0" is port 4000.
        if (state == "0A" && colon != std::string::npos &&
            std::strtol(local.c_str() + colon + 1, nullptr, 16) == port)
            return true;
    }
    return false;
}

}  // namespace

bool WaitListening(int port, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Reading the kernel's tables instead of connecting means that the listener sees no extra
    // client. Both are read because a socket bound to an IPv6 address is listed only in the
    // second.
    while (!ListensIn("/proc/net/tcp", port) && !ListensIn("/proc/net/tcp6", port)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace procs

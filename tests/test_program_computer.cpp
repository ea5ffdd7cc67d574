// The window program started with --computer, as a player starts it: the computer is a child
// program listening on loopback port 4000, the window connects to it by itself, and the
// computer ends with the window however the window ends; when the port is taken, the window
// opens all the same with a box that says why.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ProgramFixture.h"
#include "TestKit.h"

namespace {

constexpr int kStepMs = 10000;
constexpr int kComputerPort = 4000;

// A socket bound to loopback port 4000, or nothing when something else holds the port.
class PortHolder {
public:
    PortHolder()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Connections of an earlier run that linger do not hold the port; a listener does.
        const int one = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(kComputerPort);
        m_bHeld = ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                  ::listen(m_fd, 1) == 0;
    }
    ~PortHolder() { Release(); }
    bool Held() const { return m_bHeld; }
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_bHeld = false;
};

// The process id of a child of the process whose command line names the program, or 0.
pid_t ChildRunning(qint64 nParent, const std::string& program)
{
    std::ifstream children("/proc/" + std::to_string(nParent) + "/task/" + std::to_string(nParent) +
                           "/children");
    pid_t child = 0;
    while (children >> child) {
        std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
        const std::string line((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
        if (line.find(program) != std::string::npos)
            return child;
    }
    return 0;
}

// Gone, or a zombie waiting to be reaped.
bool Ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z');
}

// The inodes of the sockets the process holds.
std::set<std::string> SocketsOf(qint64 nPid)
{
    std::set<std::string> inodes;
    const std::filesystem::path fds = "/proc/" + std::to_string(nPid) + "/fd";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (target.starts_with("socket:["))
            inodes.insert(target.substr(8, target.size() - 9));
    }
    return inodes;
}

// Whether the process holds an established connection to loopback port 4000.
bool ConnectedToPort4000(qint64 nPid)
{
    const std::set<std::string> sockets = SocketsOf(nPid);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (remote == "0100007F:0FA0" && state == "01" && sockets.count(inode))
            return true;
    }
    return false;
}

class ProgramWithComputer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing = program::MissingTool({"Xvfb", "xdotool"}); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        ASSERT_TRUE(m_x.Start("1024x768x24", kStepMs, kStepMs)) << "no free display";
    }

    void TearDown() override
    {
        program::Stop(m_game);
        m_x.Stop();
    }

    void StartGame(const QStringList& args)
    {
        m_game.setProcessEnvironment(m_x.Environment());
        m_game.setProcessChannelMode(QProcess::MergedChannels);
        m_game.start(QUIRNEL_BINARY, args);
        ASSERT_TRUE(m_game.waitForStarted(kStepMs));
    }

    std::optional<QString> FindWindow(const QString& title)
    {
        const program::ToolRun run = program::SearchWindows(m_x, {"--name", title}, 20000);
        if (!run.bSucceeded)
            return std::nullopt;
        return QString::fromUtf8(run.output.split('\n').front().trimmed());
    }

    program::XServer m_x;
    QProcess m_game;
};

TEST_F(ProgramWithComputer,
       the_window_connects_to_the_computer_by_itself_and_the_computer_ends_with_the_window_however_it_ends)
{
    for (const bool bKilled : {false, true}) {
        SCOPED_TRACE(bKilled ? "window killed" : "window closed with Alt+F4");
        if (!PortHolder().Held())
            GTEST_SKIP() << "port 4000 is in use on this machine";
        ASSERT_NO_FATAL_FAILURE(StartGame({"--computer", "easy"}));
        const std::optional<QString> window = FindWindow("^Fenrak$");
        ASSERT_TRUE(window) << "no window titled Fenrak";
        pid_t bot = 0;
        ASSERT_TRUE(
            testkit::WaitFor([&] { return (bot = ChildRunning(m_game.processId(), "quirnel-bot")) != 0; }));
        EXPECT_TRUE(testkit::WaitFor([&] { return ConnectedToPort4000(m_game.processId()); }))
            << "the window did not connect to the computer";
        if (bKilled) {
            ::kill(pid_t(m_game.processId()), SIGKILL);
        } else {
            ASSERT_TRUE(
                program::RunTool(m_x, "xdotool", {"windowfocus", "--sync", *window}, kStepMs).bSucceeded);
            ASSERT_TRUE(program::RunTool(m_x, "xdotool", {"key", "alt+F4"}, kStepMs).bSucceeded);
        }
        ASSERT_TRUE(m_game.waitForFinished(kStepMs));
        EXPECT_TRUE(testkit::WaitFor([&] { return Ended(bot); })) << "the computer outlived the window";
    }
}

TEST_F(ProgramWithComputer, a_taken_port_still_opens_the_window_and_a_box_tells_why)
{
    PortHolder holder;
    if (!holder.Held())
        GTEST_SKIP() << "port 4000 is in use on this machine";
    ASSERT_NO_FATAL_FAILURE(StartGame({"--computer"}));
    EXPECT_TRUE(FindWindow("^Fenrak$")) << "no window titled Fenrak";
    EXPECT_TRUE(FindWindow("^Uwaga$")) << "no box titled Uwaga";
    program::Stop(m_game);
    EXPECT_TRUE(m_game.readAll().contains("cannot listen on port 4000: Address already in use"));
}

}  // namespace

// The programs while a name server never answers (the machine's own lookup, in a network
// namespace whose only name server is silent): the window closes at once whatever lookup is
// pending, and quirnel-bot ends at once on SIGTERM or SIGINT during a lookup. Neither leaves a
// lookup process behind.
#include <signal.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProgramFixture.h"
#include "SilentNameServer.h"
#include "TestKit.h"

namespace {

constexpr int kStepMs = 10000;
// What "at once" allows: the programs end in milliseconds; this leaves room for a loaded machine,
// and under the sanitizers for their leak check, which scans the whole heap as a program ends. A
// program that waited for the name server would take the lookup's 10 seconds.
constexpr int kAtOnceMs = testkit::kAddressSanitized ? 3000 : 1000;

// The process ids of the children of a process.
std::vector<pid_t> ChildrenOf(qint64 nPid)
{
    std::ifstream file("/proc/" + std::to_string(nPid) + "/task/" + std::to_string(nPid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; file >> child;)
        children.push_back(child);
    return children;
}

bool Exists(pid_t pid)
{
    return std::filesystem::exists("/proc/" + std::to_string(pid));
}

QStringList ArgumentsOf(const std::vector<std::string>& argv)
{
    QStringList args;
    for (std::size_t i = 1; i < argv.size(); ++i)
        args << QString::fromStdString(argv[i]);
    return args;
}

class ProgramsAndASilentNameServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string why = testkit::SilentNameServer::Unavailable(); !why.empty())
            GTEST_SKIP() << why;
        m_dns = std::make_unique<testkit::SilentNameServer>();
    }

    void TearDown() override { program::Stop(m_process); }

    // Starts the program inside the namespace.
    void Start(const std::vector<std::string>& command, const QProcessEnvironment& environment)
    {
        const std::vector<std::string> argv = m_dns->Inside(command);
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(QString::fromStdString(argv[0]), ArgumentsOf(argv));
        ASSERT_TRUE(m_process.waitForStarted(kStepMs));
    }

    // The lookup process the program has started, once there is one.
    pid_t AwaitLookup()
    {
        pid_t lookup = 0;
        testkit::WaitFor(
            [&] {
                const std::vector<pid_t> children = ChildrenOf(m_process.processId());
                lookup = children.empty() ? 0 : children.front();
                return lookup != 0;
            },
            kStepMs);
        return lookup;
    }

    std::unique_ptr<testkit::SilentNameServer> m_dns;
    QProcess m_process;
};

TEST_F(ProgramsAndASilentNameServer, the_bot_ends_at_once_on_a_stop_signal_during_a_lookup)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        ASSERT_NO_FATAL_FAILURE(Start({QUIRNEL_BOT_BINARY, "--connect", "gra.example"},
                                      QProcessEnvironment::systemEnvironment()));
        const pid_t lookup = AwaitLookup();
        ASSERT_NE(lookup, 0) << "the bot looked nothing up";
        ::kill(pid_t(m_process.processId()), signal);
        EXPECT_TRUE(m_process.waitForFinished(kAtOnceMs)) << "the bot went on waiting for the name server";
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_FALSE(Exists(lookup)) << "the lookup outlived the bot";
        program::Stop(m_process);
    }
}

TEST_F(ProgramsAndASilentNameServer, the_window_closes_at_once_while_its_lookup_waits)
{
    if (const QString missing = program::MissingTool({"Xvfb", "xdotool"}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString() << " is not installed";
    program::XServer x;
    ASSERT_TRUE(x.Start("1024x768x24", kStepMs, kStepMs)) << "no free display";
    ASSERT_NO_FATAL_FAILURE(Start({QUIRNEL_BINARY}, x.Environment()));
    const program::ToolRun found = program::SearchWindows(x, {"--name", "^Fenrak$"}, kStepMs);
    ASSERT_TRUE(found.bSucceeded) << "no window titled Fenrak";
    const QString window = QString::fromUtf8(found.output.split('\n').front());

    // The host field: a name; Enter there connects.
    constexpr program::Spot kHostField = program::CentreOf(141, 13, 121, 13);
    constexpr program::Spot kCloseButton = program::CentreOf(12, 50, 49, 14);
    ASSERT_TRUE(program::RunTool(x, "xdotool",
                                 {"mousemove", "--window", window, QString::number(kHostField.x),
                                  QString::number(kHostField.y), "click", "1", "key", "ctrl+a", "type",
                                  "gra.example"},
                                 kStepMs)
                    .bSucceeded);
    ASSERT_TRUE(program::RunTool(x, "xdotool", {"key", "Return"}, kStepMs).bSucceeded);
    const pid_t lookup = AwaitLookup();
    ASSERT_NE(lookup, 0) << "the window looked nothing up";

    ASSERT_TRUE(program::RunTool(x, "xdotool",
                                 {"mousemove", "--window", window, QString::number(kCloseButton.x),
                                  QString::number(kCloseButton.y), "click", "1"},
                                 kStepMs)
                    .bSucceeded);
    EXPECT_TRUE(m_process.waitForFinished(kAtOnceMs)) << "the window went on waiting for the name server";
    EXPECT_EQ(m_process.exitCode(), 0);
    EXPECT_FALSE(Exists(lookup)) << "the lookup outlived the window";
    x.Stop();
}

}  // namespace

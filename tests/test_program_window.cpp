// The whole program as a user starts it: its own process on a headless X server without a
// window manager, found by its title, measured, looked at, and closed with Escape.
#include <QImage>
#include <QProcess>
#include <QStringList>
#include <csignal>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "ProgramFixture.h"
#include "TestKit.h"

namespace {

const QColor kBackground(192, 192, 192);
const QColor kBlack(0, 0, 0);

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class ProgramWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing = program::MissingTool({"Xvfb", "xdotool", "xwininfo"}); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        ASSERT_TRUE(m_x.Start("1280x1024x24", 5000, 10000)) << "no free display";
    }

    void TearDown() override
    {
        program::Stop(m_game);
        m_x.Stop();
    }

    // Runs a tool against the server; its output, or nothing when it failed or overran.
    std::optional<QByteArray> Run(const QString& tool, const QStringList& args, int nTimeoutMs = 10000)
    {
        program::ToolRun run = program::RunTool(m_x, tool, args, nTimeoutMs);
        if (!run.bSucceeded)
            return std::nullopt;
        return run.output;
    }

    void StartGame()
    {
        ASSERT_TRUE(program::StartProgram(m_game, m_x, QProcess::MergedChannels, 5000))
            << m_game.errorString().toStdString();
    }

    std::optional<Geometry> GeometryOf(const QString& window)
    {
        const auto info = Run("xwininfo", {"-id", window});
        if (!info)
            return std::nullopt;
        Geometry g;
        for (const QByteArray& raw : info->split('\n')) {
            const QByteArray line = raw.trimmed();
            const int value = line.mid(line.indexOf(':') + 1).trimmed().toInt();
            if (line.startsWith("Absolute upper-left X:"))
                g.x = value;
            else if (line.startsWith("Absolute upper-left Y:"))
                g.y = value;
            else if (line.startsWith("Width:"))
                g.width = value;
            else if (line.startsWith("Height:"))
                g.height = value;
        }
        return g;
    }

    QImage Screen() { return m_x.Grab(); }

    program::XServer m_x;
    QProcess m_game;
};

}  // namespace

TEST_F(ProgramWindow, the_program_opens_fenrak_at_885_by_569_shows_the_boards_and_ends_cleanly_on_escape)
{
    StartGame();
    const program::ToolRun found = program::SearchWindows(m_x, {"--name", "^Fenrak$"}, 20000);
    ASSERT_TRUE(found.bSucceeded) << "no window titled Fenrak";
    const QString window = QString::fromUtf8(found.output.split('\n').front().trimmed());

    const auto geometry = GeometryOf(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 885);
    EXPECT_EQ(geometry->height, 569);

    // The first paint comes a moment after the window maps; until then the window is black.
    QImage screen;
    const bool painted = testkit::WaitFor(
        [&] {
            screen = Screen();
            return program::ShowsPaintedWindow(screen, QPoint(geometry->x, geometry->y)) &&
                   screen.pixelColor(geometry->x + 100, geometry->y + 200) == kBlack;
        },
        15000);
    ASSERT_TRUE(painted) << "the window was never painted: no grid at (100, 200), or not grey at (5, 560)";
    const auto at = [&](int x, int y) { return screen.pixelColor(geometry->x + x, geometry->y + y); };
    EXPECT_EQ(at(500, 200), kBlack);
    EXPECT_EQ(at(880, 300), kBackground);
    const QColor cell = at(265, 305);
    EXPECT_EQ(cell.red(), cell.green());
    EXPECT_EQ(cell.green(), cell.blue());
    EXPECT_NEAR(cell.red(), 192, 3);

    ASSERT_TRUE(Run("xdotool", {"windowfocus", "--sync", window}));
    ASSERT_TRUE(Run("xdotool", {"key", "Escape"}));
    ASSERT_TRUE(m_game.waitForFinished(10000)) << "the program is still running after Escape";
    const std::string output = m_game.readAll().toStdString();
    EXPECT_EQ(m_game.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(m_game.exitCode(), 0) << output;
    EXPECT_FALSE(Run("xdotool", {"search", "--name", "^Fenrak$"}, 5000)) << "a window titled Fenrak is left";
}

// The desktop ending its session, a terminal's Ctrl+C and kill end the program as its Close
// button does: the window is destroyed with everything it holds, and the status is 0.
TEST_F(ProgramWindow, a_stop_signal_closes_the_window_and_ends_the_program_with_status_0)
{
    for (const int nSignal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(nSignal);
        StartGame();
        ASSERT_TRUE(program::SearchWindows(m_x, {"--name", "^Fenrak$"}, 20000).bSucceeded)
            << "no window titled Fenrak";
        ::kill(pid_t(m_game.processId()), nSignal);
        ASSERT_TRUE(m_game.waitForFinished(10000)) << "the program is still running after the signal";
        EXPECT_EQ(m_game.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_game.exitCode(), 0);
    }
}

// The whole program as a user starts it: its own process on a headless X server without a
// window manager, found by its title, measured, looked at, and closed with Escape.
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <optional>
#include <string>

#include <gtest/gtest.h>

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
        for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import"})
            if (QStandardPaths::findExecutable(tool).isEmpty())
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_TRUE(StartServer()) << "no free display in :90..:99";
    }

    void TearDown() override
    {
        Stop(m_game);
        Stop(m_server);
    }

    // The first free display of :90..:99. The server writes its number to the descriptor
    // once it takes connections; a display in use makes it give up at once.
    bool StartServer()
    {
        for (int n = 90; n <= 99; ++n) {
            m_server.start("Xvfb", {QString(":%1").arg(n), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                                    "-displayfd", "1"});
            if (!m_server.waitForStarted(5000))
                return false;
            QByteArray announced;
            while (!announced.contains('\n') && m_server.waitForReadyRead(10000))
                announced += m_server.readAllStandardOutput();
            if (announced.trimmed() == QByteArray::number(n)) {
                m_display = QString(":%1").arg(n);
                return true;
            }
            Stop(m_server);
        }
        return false;
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    // Runs a tool against the server; its output, or nothing when it failed or overran.
    std::optional<QByteArray> Run(const QString& tool, const QStringList& args, int nTimeoutMs = 10000)
    {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(tool, args);
        if (!process.waitForFinished(nTimeoutMs)) {
            Stop(process);
            return std::nullopt;
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return std::nullopt;
        return process.readAllStandardOutput();
    }

    void StartGame()
    {
        m_game.setProcessEnvironment(Environment());
        m_game.setProcessChannelMode(QProcess::MergedChannels);
        m_game.start(QUIRNEL_BINARY, {});
        ASSERT_TRUE(m_game.waitForStarted(5000)) << m_game.errorString().toStdString();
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

    QImage Screen()
    {
        const auto png = Run("import", {"-window", "root", "png:-"});
        return png ? QImage::fromData(*png, "PNG") : QImage();
    }

    static void Stop(QProcess& process)
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QProcess m_server;
    QProcess m_game;
    QString m_display;
};

}  // namespace

TEST_F(ProgramWindow, the_program_opens_fenrak_at_885_by_569_shows_the_boards_and_ends_cleanly_on_escape)
{
    StartGame();
    const auto found = Run("xdotool", {"search", "--sync", "--name", "^Fenrak$"}, 20000);
    ASSERT_TRUE(found) << "no window titled Fenrak";
    const QString window = QString::fromUtf8(found->split('\n').front().trimmed());

    const auto geometry = GeometryOf(window);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, 885);
    EXPECT_EQ(geometry->height, 569);

    // The first paint comes a moment after the window maps.
    QImage screen;
    const bool painted = testkit::WaitFor(
        [&] {
            screen = Screen();
            return !screen.isNull() && screen.pixelColor(geometry->x + 100, geometry->y + 200) == kBlack;
        },
        15000);
    ASSERT_TRUE(painted) << "the grid never showed at (100, 200)";
    const auto at = [&](int x, int y) { return screen.pixelColor(geometry->x + x, geometry->y + y); };
    EXPECT_EQ(at(500, 200), kBlack);
    EXPECT_EQ(at(880, 300), kBackground);
    EXPECT_EQ(at(5, 560), kBackground);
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

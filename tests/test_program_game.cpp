// Two copies of the real program side by side on one virtual X display play a whole game,
// driven only by the pointer and the keys as two users would drive them: connection, both
// fleets, shots until the twentieth hit, both end boxes, and the return to the start. Only the
// screen is looked at. Screenshots of the placed fleets and of the end are kept in artifacts/.
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <functional>

#include "GameFixture.h"
#include "ProgramFixture.h"

using namespace game;

namespace {

// A bound on every single step; the whole game stays well under two minutes.
constexpr int kStepMs = 10000;

// Control centres in pixels, from their places and sizes in dialog units (1.5 x 1.625).
constexpr QPoint CentreOf(int x, int y, int cx, int cy)
{
    return QPoint(int((x + cx / 2.0) * 1.5), int((y + cy / 2.0) * 1.625));
}
constexpr QPoint kServerRadio = CentreOf(15, 31, 38, 10);
constexpr QPoint kPortField = CentreOf(141, 30, 57, 13);
constexpr QPoint kConnectButton = CentreOf(104, 50, 50, 14);
constexpr QPoint kFireButton = CentreOf(387, 322, 50, 14);
// The label "Oddales strzal na pole:": black text while the fire controls are enabled.
constexpr QRect kTargetLabel(int(447 * 1.5), int(322 * 1.625), int(72 * 1.5), int(8 * 1.625));

// The client's window stands to the right of the server's.
constexpr int kClientLeft = 900;

class ProgramGame : public ::testing::Test {
protected:
    struct Player {
        QProcess process;
        QString window;
        QPoint origin;
    };

    void SetUp() override
    {
        if (const QString missing = program::MissingTool({"Xvfb", "xdotool", "import"}); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        ASSERT_TRUE(m_x.Start("1800x700x24", kStepMs, kStepMs)) << "no free display";
        ASSERT_NO_FATAL_FAILURE(StartPlayer(server, QPoint(0, 0)));
        ASSERT_NO_FATAL_FAILURE(StartPlayer(client, QPoint(kClientLeft, 0)));
        QDir().mkpath("artifacts");
    }

    void TearDown() override
    {
        program::Stop(server.process);
        program::Stop(client.process);
        m_x.Stop();
    }

    void StartPlayer(Player& player, QPoint origin)
    {
        player.origin = origin;
        ASSERT_TRUE(program::StartProgram(player.process, m_x, QProcess::MergedChannels, kStepMs));
        player.window = FindWindow(player, "Fenrak");
        ASSERT_FALSE(player.window.isEmpty()) << "no window titled Fenrak appeared";
        if (origin != QPoint(0, 0))
            Xdo({"windowmove", player.window, QString::number(origin.x()), QString::number(origin.y())});
        // The boards' top left corner is black once the first paint has reached the screen.
        ASSERT_TRUE(Until([&] { return qGray(Screenshot().pixel(origin + QPoint(100, 160))) < 64; }));
    }

    // Runs xdotool on the display; returns what it printed.
    QString Xdo(const QStringList& args)
    {
        const program::ToolRun run = program::RunTool(m_x, "xdotool", args, kStepMs);
        if (!run.bFinished)
            ADD_FAILURE() << "xdotool " << args.join(' ').toStdString() << " did not finish";
        return QString::fromUtf8(run.output).trimmed();
    }

    // The first visible window of the player's process with exactly this title.
    QString FindWindow(Player& player, const QString& title)
    {
        const QString found = Xdo({"search", "--all", "--sync", "--onlyvisible", "--pid",
                                   QString::number(player.process.processId()), "--name", "^" + title + "$"});
        return found.section('\n', 0, 0);
    }

    QImage Screenshot()
    {
        const program::ToolRun run =
            program::RunTool(m_x, "import", {"-display", m_x.Display(), "-window", "root", "png:-"}, kStepMs);
        return QImage::fromData(run.output, "PNG");
    }

    static bool Until(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > kStepMs)
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    // Left clicks at points of the player's window, in one run of xdotool.
    void Click(const Player& player, const std::vector<QPoint>& points)
    {
        QStringList args;
        for (const QPoint& p : points)
            args << "mousemove" << "--window" << player.window << QString::number(p.x()) << QString::number(p.y())
                 << "click" << "1";
        Xdo(args);
    }

    // Replaces the text of a field: a click puts the focus in it, then the keys.
    void TypeInto(const Player& player, QPoint field, const QString& text)
    {
        Click(player, {field});
        Xdo({"windowfocus", "--sync", player.window, "key", "ctrl+a", "type", text});
    }

    // Finds the player's box with this caption and presses Return in it.
    void CloseBox(Player& player, const QString& box)
    {
        Xdo({"windowfocus", "--sync", box, "key", "Return"});
        ASSERT_TRUE(Until([&] {
            return Xdo({"search", "--all", "--onlyvisible", "--pid", QString::number(player.process.processId()),
                        "--name", "^(Informacja|Koniec)$"})
                .isEmpty();
        }));
    }

    QColor PixelAt(const QImage& screen, const Player& player, QPoint p)
    {
        return screen.pixelColor(player.origin + p);
    }

    bool FireControlsEnabled(const QImage& screen, const Player& player)
    {
        const QRect label = kTargetLabel.translated(player.origin);
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                if (qGray(screen.pixel(x, y)) < 64)
                    return true;
        return false;
    }

    // The X server keeps six bits of each colour channel, so colours are compared as near.
    static bool Near(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
               std::abs(a.blue() - b.blue()) <= 4;
    }
    static bool IsRed(const QColor& c) { return Near(c, QColor(255, 0, 0)); }
    static bool IsWhite(const QColor& c) { return Near(c, Qt::white); }

    // The mark of a shot at its centre: the X of a hit crosses it, a miss is a white ellipse.
    static bool MarkedOwn(const QColor& c, bool bHit) { return bHit ? Near(c, Qt::black) : IsWhite(c); }
    static bool MarkedEnemy(const QColor& c, bool bHit) { return bHit ? Near(c, Qt::blue) : IsWhite(c); }

    // One shot: a click on the enemy cell, then on the fire button; done when both windows
    // show its mark, the target's own board and the shooter's enemy board.
    void Shoot(Player& shooter, Player& target, const Fleet& targetFleet, int nCell)
    {
        SCOPED_TRACE("shot at " + std::string(CellName(nCell)));
        Click(shooter, {EnemyCentre(nCell), kFireButton});
        const bool bHit = Holds(targetFleet, nCell);
        ASSERT_TRUE(Until([&] {
            const QImage screen = Screenshot();
            return MarkedOwn(PixelAt(screen, target, OwnCentre(nCell)), bHit) &&
                   MarkedEnemy(PixelAt(screen, shooter, EnemyCentre(nCell)), bHit);
        }));
    }

    void PlaceFleet(Player& player, const Fleet& fleet)
    {
        std::vector<QPoint> cells;
        for (int cell : fleet)
            cells.push_back(OwnCentre(cell));
        Click(player, cells);
        const QString box = FindWindow(player, "Informacja");
        ASSERT_FALSE(box.isEmpty()) << "the completion box did not appear";
        ASSERT_NO_FATAL_FAILURE(CloseBox(player, box));
    }

    program::XServer m_x;
    Player server;
    Player client;
};

TEST_F(ProgramGame, two_programs_play_a_whole_game_to_the_twentieth_hit_and_return_to_the_start)
{
    // Connect: the server listens on a free port, the client connects to it on this machine.
    const QString port = QString::number(FreePort());
    Click(server, {kServerRadio});
    TypeInto(server, kPortField, port);
    Click(server, {kConnectButton});
    TypeInto(client, kPortField, port);
    Click(client, {kConnectButton});
    // The connection fields give way to the banner on both sides.
    ASSERT_TRUE(Until([&] {
        const QImage screen = Screenshot();
        return !IsWhite(PixelAt(screen, server, kPortField)) && !IsWhite(PixelAt(screen, client, kPortField));
    })) << "the programs did not connect";
    const QColor water = PixelAt(Screenshot(), server, OwnCentre(0));

    ASSERT_NO_FATAL_FAILURE(PlaceFleet(server, kFleet));
    ASSERT_NO_FATAL_FAILURE(PlaceFleet(client, kMirrorFleet));
    // The server's turn begins when the client's fleet has reached it.
    ASSERT_TRUE(Until([&] { return FireControlsEnabled(Screenshot(), server); }));
    const QImage fleets = Screenshot();
    fleets.save("artifacts/fleets.png");
    for (int cell = 0; cell < 100; ++cell) {
        EXPECT_EQ(IsRed(PixelAt(fleets, server, OwnCentre(cell))), Holds(kFleet, cell)) << cell;
        EXPECT_EQ(IsRed(PixelAt(fleets, client, OwnCentre(cell))), Holds(kMirrorFleet, cell)) << cell;
    }
    EXPECT_FALSE(FireControlsEnabled(fleets, client));

    // The server hits and misses, the client hits and misses, then the server sinks the rest.
    ASSERT_NO_FATAL_FAILURE(Shoot(server, client, kMirrorFleet, kMirrorFleet[0]));
    ASSERT_NO_FATAL_FAILURE(Shoot(server, client, kMirrorFleet, 0));
    ASSERT_TRUE(Until([&] { return FireControlsEnabled(Screenshot(), client); }));
    ASSERT_NO_FATAL_FAILURE(Shoot(client, server, kFleet, kFleet[0]));
    ASSERT_NO_FATAL_FAILURE(Shoot(client, server, kFleet, 99));
    ASSERT_TRUE(Until([&] { return FireControlsEnabled(Screenshot(), server); }));
    for (std::size_t i = 1; i < 19; ++i)
        ASSERT_NO_FATAL_FAILURE(Shoot(server, client, kMirrorFleet, kMirrorFleet[i]));

    // The twentieth hit: the server fired it, so its box is the victory and the client's the defeat.
    Click(server, {EnemyCentre(kMirrorFleet[19]), kFireButton});
    const QString won = FindWindow(server, "Koniec");
    const QString lost = FindWindow(client, "Koniec");
    ASSERT_FALSE(won.isEmpty()) << "the server, which fired the twentieth hit, shows no end box";
    ASSERT_FALSE(lost.isEmpty()) << "the client shows no end box";
    Screenshot().save("artifacts/end.png");
    ASSERT_NO_FATAL_FAILURE(CloseBox(client, lost));
    ASSERT_NO_FATAL_FAILURE(CloseBox(server, won));

    // Both return to the start: connection fields back, boards empty.
    ASSERT_TRUE(Until([&] {
        const QImage screen = Screenshot();
        return IsWhite(PixelAt(screen, server, kPortField)) && IsWhite(PixelAt(screen, client, kPortField));
    })) << "the programs did not return to the start";
    const QImage start = Screenshot();
    start.save("artifacts/start_again.png");
    for (const Player* player : {&server, &client}) {
        for (int cell = 0; cell < 100; ++cell) {
            EXPECT_EQ(PixelAt(start, *player, OwnCentre(cell)), water) << cell;
            EXPECT_EQ(PixelAt(start, *player, EnemyCentre(cell)), water) << cell;
        }
    }
    EXPECT_FALSE(FireControlsEnabled(start, server));
    EXPECT_FALSE(FireControlsEnabled(start, client));

    // Both programs are still running, and end normally when their windows are closed.
    for (Player* player : {&server, &client}) {
        ASSERT_EQ(player->process.state(), QProcess::Running);
        Xdo({"windowfocus", "--sync", player->window, "key", "Escape"});
        ASSERT_TRUE(player->process.waitForFinished(kStepMs));
        const QString output = QString::fromLocal8Bit(player->process.readAll());
        EXPECT_EQ(player->process.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(player->process.exitCode(), 0) << output.toStdString();
    }
}

}  // namespace

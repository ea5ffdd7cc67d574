// What the whole-program tests share: a headless X server of their own, the built program
// started on it, what its screen shows, and the X tools (xdotool, xwininfo) run against it. Every
// wait is bounded by the caller's own limit; these parts do not assert, so each test keeps its own
// checks. Last comes the fixture of two programs side by side, which plays a game's steps as
// two users would and checks that each step reached both screens.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <vector>

#include <xcb/xcb.h>

#include "GameFixture.h"

namespace program {

// Asks politely first, so the process can flush what it prints, and kills it if it lingers.
inline void Stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

// The first of the tools that is not on the path, or an empty string when all are there.
inline QString MissingTool(std::initializer_list<const char*> tools)
{
    for (const char* tool : tools)
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool;
    return {};
}

// Xvfb on a display it picks itself, without a window manager, and a connection of the test's
// own to it through which the test reads what the screen shows.
class XServer {
public:
    XServer() = default;
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    ~XServer() { Stop(); }

    // With -displayfd and no number the server takes the first display that no other server
    // holds, and writes its number once it takes clients; servers started at the same moment,
    // by this test or any other, each get one of their own.
    bool Start(const QString& screen, int nStartMs, int nReadyMs)
    {
        // -noreset: by default the server starts afresh whenever its last client leaves, and a
        // client that connects in that moment (the program, openbox) is turned away and gives up,
        // while the test's own short-lived tools come and go all the time.
        m_process.start("Xvfb", {"-screen", "0", screen, "-nolisten", "tcp", "-noreset", "-displayfd", "1"});
        if (!m_process.waitForStarted(nStartMs))
            return false;
        QByteArray ready;
        while (!ready.contains('\n') && m_process.waitForReadyRead(nReadyMs))
            ready += m_process.readAllStandardOutput();
        bool bNumber = false;
        const int nDisplay = ready.trimmed().toInt(&bNumber);
        if (!bNumber) {
            program::Stop(m_process);
            return false;
        }
        m_strDisplay = QString(":%1").arg(nDisplay);
        m_pConnection = xcb_connect(m_strDisplay.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_pConnection)) {
            Stop();
            return false;
        }
        return true;
    }

    void Stop()
    {
        if (m_pConnection)
            xcb_disconnect(m_pConnection);
        m_pConnection = nullptr;
        program::Stop(m_process);
    }

    const QString& Display() const { return m_strDisplay; }

    // For a client of this server; the test's own offscreen platform must not reach it.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_strDisplay);
        env.insert("QT_QPA_PLATFORM", "xcb");
        return env;
    }

    // What the screen shows: the whole screen, or the inside of one window (its number as
    // xdotool prints it). A null image when the server cannot tell, as when the window is gone.
    // One request to the server: no tool is started, so a test that waits for a picture can look
    // again and again without taking the processor from the programs it watches.
    QImage Grab(const QString& window = {}) const
    {
        if (!m_pConnection)
            return {};
        const xcb_setup_t* setup = xcb_get_setup(m_pConnection);
        const xcb_window_t target =
            window.isEmpty() ? xcb_setup_roots_iterator(setup).data->root : window.toUInt();
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_pConnection, xcb_get_geometry(m_pConnection, target), nullptr);
        if (!geometry)
            return {};
        const int nWidth = geometry->width;
        const int nHeight = geometry->height;
        const int nDepth = geometry->depth;
        std::free(geometry);
        // The screens these tests ask for (depth 24) hold a pixel in 32 bits, blue in the lowest
        // byte, as QImage's RGB32 does; anything else is not read.
        int nBitsPerPixel = 0;
        for (auto format = xcb_setup_pixmap_formats_iterator(setup); format.rem; xcb_format_next(&format))
            if (format.data->depth == nDepth)
                nBitsPerPixel = format.data->bits_per_pixel;
        if (nDepth != 24 || nBitsPerPixel != 32 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST)
            return {};
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            m_pConnection,
            xcb_get_image(m_pConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, target, 0, 0, nWidth, nHeight, ~0u),
            nullptr);
        if (!reply)
            return {};
        QImage image;
        if (xcb_get_image_data_length(reply) == nWidth * nHeight * 4)
            image =
                QImage(xcb_get_image_data(reply), nWidth, nHeight, nWidth * 4, QImage::Format_RGB32).copy();
        std::free(reply);
        return image;
    }

private:
    QProcess m_process;
    QString m_strDisplay;
    xcb_connection_t* m_pConnection = nullptr;
};

// A point in the window, from a control's place and size in dialog units (1.5 x 1.625 pixels).
struct Spot {
    int x;
    int y;
};
constexpr Spot CentreOf(int x, int y, int cx, int cy)
{
    return Spot{int((x + cx / 2.0) * 1.5), int((y + cy / 2.0) * 1.625)};
}
// The controls that put the window in the server role. The radio's own circle, at its left
// end, is what takes the click.
inline constexpr Spot kServerRadio{int(15 * 1.5) + 7, int((31 + 5) * 1.625)};
inline constexpr Spot kPortField = CentreOf(141, 30, 57, 13);
inline constexpr Spot kConnectButton = CentreOf(104, 50, 50, 14);

// Whether the program's window, its top left corner at this point of the screen, has been
// painted: a window that is mapped but not yet painted is black throughout, a painted one shows
// its grey face (bottom left) around the boards' black grid (their top left corner).
inline bool ShowsPaintedWindow(const QImage& screen, QPoint origin)
{
    return !screen.isNull() && qGray(screen.pixel(origin + QPoint(100, 160))) < 64 &&
           screen.pixelColor(origin + QPoint(5, 560)) == QColor(192, 192, 192);
}

// The programs these tests start go back to the start after a game, as the classic game did: a
// player's choice in the settings they read (this test run's own). The evening of games that
// follow one another has tests of its own.
inline void ChooseNotToPlayOn()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/quirnel";
    QDir().mkpath(folder);
    QFile file(folder + "/quirnel.conf");
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.write("[connection]\nplay_again=0\n");
}

// Starts the built program on the server; whether it started within the time. Unless a test
// says otherwise, the program asks no router to open a port: that has tests of its own.
inline bool StartProgram(QProcess& process, const XServer& x, QProcess::ProcessChannelMode mode,
                         int nTimeoutMs, const QStringList& args = {"--no-port-mapping"})
{
    ChooseNotToPlayOn();
    process.setProcessEnvironment(x.Environment());
    process.setProcessChannelMode(mode);
    process.start(QUIRNEL_BINARY, args);
    return process.waitForStarted(nTimeoutMs);
}

struct ToolRun {
    bool bFinished = false;   // within the time allowed; an overrunning tool is stopped
    bool bSucceeded = false;  // finished, ended normally and with status 0
    QByteArray output;        // what it printed on its standard output
};

// Runs a tool against the server and waits for it at most the given time.
inline ToolRun RunTool(const XServer& x, const QString& tool, const QStringList& args, int nTimeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(x.Environment());
    process.start(tool, args);
    ToolRun run;
    run.bFinished = process.waitForFinished(nTimeoutMs);
    if (!run.bFinished)
        Stop(process);
    run.bSucceeded = run.bFinished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    run.output = process.readAllStandardOutput();
    return run;
}

// Runs `xdotool search` with these arguments until it finds a window, and returns that run, or
// the last one when none shows within the time. It looks every few milliseconds: xdotool's own
// --sync waits half a second between looks.
inline ToolRun SearchWindows(const XServer& x, const QStringList& args, int nTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const ToolRun run = RunTool(x, "xdotool", QStringList{"search"} + args, nTimeoutMs);
        if ((run.bSucceeded && !run.output.trimmed().isEmpty()) || timer.elapsed() > nTimeoutMs)
            return run;
        QThread::msleep(10);
    }
}

// ---------------------------------------------------------------------------------------------
// Two programs side by side on one display, driven only by the pointer and the keys as two
// users would drive them, and looked at only through screenshots of the display.

// A control's centre as a point of the window, from its place and size in dialog units.
constexpr QPoint CentrePoint(int x, int y, int cx, int cy)
{
    const Spot spot = CentreOf(x, y, cx, cy);
    return QPoint(spot.x, spot.y);
}

class SideBySide : public ::testing::Test {
protected:
    struct Player {
        const char* name = "";
        QProcess process;
        QString window;
        QPoint origin;
    };

    // A bound on every single step.
    static constexpr int kStepMs = 10000;

    static constexpr QPoint kClientRadio = CentrePoint(15, 16, 33, 10);
    static constexpr QPoint kServerRadio = CentrePoint(15, 31, 38, 10);
    static constexpr QPoint kPortField = CentrePoint(141, 30, 57, 13);
    static constexpr QPoint kConnectButton = CentrePoint(104, 50, 50, 14);
    static constexpr QPoint kDisconnectButton = CentrePoint(186, 50, 50, 14);
    static constexpr QPoint kFireButton = CentrePoint(387, 322, 50, 14);
    // The label "Oddales strzal na pole:": black text while the fire controls are enabled.
    static constexpr QRect kTargetLabel{int(447 * 1.5), int(322 * 1.625), int(72 * 1.5), int(8 * 1.625)};
    // The connect button inside its border, where its caption is drawn.
    static constexpr QRect kConnectFace{int(104 * 1.5) + 4, int(50 * 1.625) + 4, int(50 * 1.5) - 8,
                                        int(14 * 1.625) - 8};
    // The status line inside the Info frame; its text starts at (50, 525).
    static constexpr QRect kStatusLine{45, 515, 500, 35};

    // The right window stands beside the left one.
    static constexpr QPoint kRightOrigin{900, 0};

    void SetUp() override
    {
        if (const QString missing = MissingTool({"Xvfb", "xdotool"}); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        ASSERT_TRUE(m_x.Start("1800x700x24", kStepMs, kStepMs)) << "no free display";
        left.name = "left";
        right.name = "right";
        ASSERT_NO_FATAL_FAILURE(StartPlayer(left, QPoint(0, 0)));
        ASSERT_NO_FATAL_FAILURE(StartPlayer(right, kRightOrigin));
        m_startLine = Part(Screenshot(), left, kStatusLine);
        QDir().mkpath("artifacts");
    }

    void TearDown() override
    {
        program::Stop(left.process);
        program::Stop(right.process);
        m_x.Stop();
    }

    void StartPlayer(Player& player, QPoint origin)
    {
        player.origin = origin;
        ASSERT_TRUE(StartProgram(player.process, m_x, QProcess::MergedChannels, kStepMs));
        player.window = FindWindow(player, "Fenrak");
        ASSERT_FALSE(player.window.isEmpty()) << "no window titled Fenrak appeared";
        if (origin != QPoint(0, 0))
            Xdo({"windowmove", player.window, QString::number(origin.x()), QString::number(origin.y())});
        ASSERT_TRUE(Until([&] { return ShowsPaintedWindow(Screenshot(), origin); }))
            << "the " << player.name << " window was not painted";
    }

    // Runs xdotool on the display; returns what it printed.
    QString Xdo(const QStringList& args)
    {
        const ToolRun run = RunTool(m_x, "xdotool", args, kStepMs);
        if (!run.bFinished)
            ADD_FAILURE() << "xdotool " << args.join(' ').toStdString() << " did not finish";
        return QString::fromUtf8(run.output).trimmed();
    }

    // The first visible window of the player's process with exactly this title, or an empty
    // string when none shows within a step.
    QString FindWindow(Player& player, const QString& title)
    {
        const ToolRun run =
            SearchWindows(m_x,
                          {"--all", "--onlyvisible", "--pid", QString::number(player.process.processId()),
                           "--name", "^" + title + "$"},
                          kStepMs);
        return QString::fromUtf8(run.output).trimmed().section('\n', 0, 0);
    }

    QImage Screenshot() { return m_x.Grab(); }

    static bool Until(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition()) {
            if (timer.elapsed() > kStepMs)
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    // Left clicks at points of the player's window, in one run of xdotool, one after the other
    // without the 100 ms that xdotool otherwise waits after each click.
    void Click(const Player& player, const std::vector<QPoint>& points)
    {
        const QStringList click = {"click", "--delay", "0", "1"};
        QStringList args;
        for (const QPoint& p : points)
            args += QStringList{"mousemove", "--window", player.window, QString::number(p.x()),
                                QString::number(p.y())} +
                    click;
        Xdo(args);
    }

    // Replaces the text of a field: a click puts the focus in it, then the keys.
    void TypeInto(const Player& player, QPoint field, const QString& text)
    {
        Click(player, {field});
        Xdo({"windowfocus", "--sync", player.window, "key", "ctrl+a", "type", text});
    }

    // Presses a key in the player's window, as the user would with the window in front.
    void Press(const Player& player, const QString& key)
    {
        Xdo({"windowfocus", "--sync", player.window, "key", key});
    }

    // Finds the player's box with this caption and presses Return in it.
    void CloseBox(Player& player, const QString& box)
    {
        Xdo({"windowfocus", "--sync", box, "key", "Return"});
        ASSERT_TRUE(Until([&] {
            return Xdo({"search", "--all", "--onlyvisible", "--pid",
                        QString::number(player.process.processId()), "--name", "^(Informacja|Koniec)$"})
                .isEmpty();
        }));
    }

    static QColor PixelAt(const QImage& screen, const Player& player, QPoint p)
    {
        return screen.pixelColor(player.origin + p);
    }

    // A part of the player's window as the screen shows it, for comparing with another.
    static QImage Part(const QImage& screen, const Player& player, const QRect& area)
    {
        return screen.copy(area.translated(player.origin));
    }

    static bool FireControlsEnabled(const QImage& screen, const Player& player)
    {
        const QRect label = kTargetLabel.translated(player.origin);
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                if (qGray(screen.pixel(x, y)) < 64)
                    return true;
        return false;
    }

    // The connection fields are shown (the port field white) only in the start state; once
    // connected the banner takes their place.
    static bool ShowsStart(const QImage& screen, const Player& player)
    {
        return IsWhite(PixelAt(screen, player, kPortField));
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

    // The listener picks Serwer and listens on the port, the other connects to it on this
    // machine in the role it shows; done when the connection stands on both sides: the banner
    // has replaced the connection fields (which an attempt under way only locks) and both status
    // lines tell the same news in place of the start text.
    void Connect(Player& listener, Player& connector, int nPort)
    {
        Click(listener, {kServerRadio});
        TypeInto(listener, kPortField, QString::number(nPort));
        Click(listener, {kConnectButton});
        Click(connector, {kClientRadio});
        TypeInto(connector, kPortField, QString::number(nPort));
        Click(connector, {kConnectButton});
        ASSERT_TRUE(Until([&] {
            const QImage screen = Screenshot();
            const QImage line = Part(screen, listener, kStatusLine);
            return !ShowsStart(screen, listener) && !ShowsStart(screen, connector) && line != m_startLine &&
                   line == Part(screen, connector, kStatusLine);
        })) << "the programs did not connect";
    }

    void PlaceFleet(Player& player, const game::Fleet& fleet)
    {
        std::vector<QPoint> cells;
        for (int cell : fleet)
            cells.push_back(game::OwnCentre(cell));
        Click(player, cells);
        const QString box = FindWindow(player, "Informacja");
        ASSERT_FALSE(box.isEmpty()) << "the completion box did not appear"
                                    << (player.process.state() == QProcess::Running
                                            ? ""
                                            : "; the program has ended");
        ASSERT_NO_FATAL_FAILURE(CloseBox(player, box));
    }

    // A shot's mark on both screens: the target's own board and the shooter's enemy board.
    static bool ShotShown(const QImage& screen, const Player& shooter, const Player& target, int nCell,
                          bool bHit)
    {
        return MarkedOwn(PixelAt(screen, target, game::OwnCentre(nCell)), bHit) &&
               MarkedEnemy(PixelAt(screen, shooter, game::EnemyCentre(nCell)), bHit);
    }

    // Whose turn it is, as both screens show it: only the holder's fire controls are enabled.
    static bool TurnShown(const QImage& screen, const Player& holder, const Player& waiting)
    {
        return FireControlsEnabled(screen, holder) && !FireControlsEnabled(screen, waiting);
    }

    // One shot: a click on the enemy cell, then on the fire button; done when both windows
    // show its mark.
    void Shoot(Player& shooter, Player& target, const game::Fleet& targetFleet, int nCell)
    {
        SCOPED_TRACE("shot at " + CellName(nCell));
        Click(shooter, {game::EnemyCentre(nCell), kFireButton});
        const bool bHit = game::Holds(targetFleet, nCell);
        ASSERT_TRUE(Until([&] { return ShotShown(Screenshot(), shooter, target, nCell, bHit); }));
    }

    void ExpectTurn(const Player& holder, const Player& waiting)
    {
        ASSERT_TRUE(Until([&] { return TurnShown(Screenshot(), holder, waiting); }))
            << "the " << holder.name << " player should hold the turn, the " << waiting.name << " one wait";
    }

    // A shot in a running game and the turn after it, looked for in the same screenshots: a hit
    // keeps the turn, a miss hands it over.
    void ShootInTurn(Player& shooter, Player& target, const game::Fleet& targetFleet, int nCell)
    {
        SCOPED_TRACE("shot at " + CellName(nCell));
        Click(shooter, {game::EnemyCentre(nCell), kFireButton});
        const bool bHit = game::Holds(targetFleet, nCell);
        const Player& holder = bHit ? shooter : target;
        const Player& waiting = bHit ? target : shooter;
        QImage screen;
        const bool bShown = Until([&] {
            screen = Screenshot();
            return ShotShown(screen, shooter, target, nCell, bHit) && TurnShown(screen, holder, waiting);
        });
        ASSERT_TRUE(bShown) << (ShotShown(screen, shooter, target, nCell, bHit) ? "the mark is shown on both"
                                                                                : "the mark is missing")
                            << "; the " << holder.name << " player should hold the turn, the " << waiting.name
                            << " one wait: "
                            << (TurnShown(screen, holder, waiting) ? "so it is" : "it is not");
    }

    // The winning shot: both programs show their end box; the screen with both is kept under
    // the given name, then both boxes are closed and both windows return to the start.
    void FinishGame(Player& winner, Player& loser, int nLastCell, const QString& artifact)
    {
        Click(winner, {game::EnemyCentre(nLastCell), kFireButton});
        const QString won = FindWindow(winner, "Koniec");
        const QString lost = FindWindow(loser, "Koniec");
        ASSERT_FALSE(won.isEmpty()) << "the " << winner.name
                                    << " player, who fired the last hit, shows no end box";
        ASSERT_FALSE(lost.isEmpty()) << "the " << loser.name << " player shows no end box";
        Screenshot().save(artifact);
        ASSERT_NO_FATAL_FAILURE(CloseBox(loser, lost));
        ASSERT_NO_FATAL_FAILURE(CloseBox(winner, won));
        ASSERT_TRUE(Until([&] {
            const QImage screen = Screenshot();
            return ShowsStart(screen, winner) && ShowsStart(screen, loser);
        })) << "the programs did not return to the start";
    }

    XServer m_x;
    Player left;
    Player right;
    // The status line as a program shows it at the start.
    QImage m_startLine;
};

}  // namespace program

// The real program among other windows under a real window manager (openbox on a headless X
// server): its window carries the class and icon its desktop entry names, so a task bar files it
// under that entry, and while another window is active the connection being made, a chat line or
// a shot from a raw peer makes it ask for attention until it is activated; its boxes stand centred
// over it, frame and all. The X server's window properties are looked at, and the window's picture
// to see that the connection stands.
#include "NetFixture.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <cstdio>
#include <signal.h>
#include <string>

#include "DesktopFiles.h"
#include "ProgramFixture.h"

using namespace net;

namespace {

constexpr int kStepMs = 10000;
// A loaded machine may take longer to start a program than to do one step in it.
constexpr int kStartMs = 30000;

using program::kConnectButton;
using program::kPortField;
using program::kServerRadio;
using program::Spot;

// How xprop spells the ICCCM urgency flag of WM_HINTS.
constexpr char kUrgent[] = "urgency hint bit is set";

class ProgramOnDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing =
                program::MissingTool({"Xvfb", "openbox", "xdotool", "xprop", "xmessage", "xwininfo"});
            !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        ASSERT_TRUE(m_x.Start("1280x1024x24", kStepMs, kStepMs)) << "no free display";
        ASSERT_NO_FATAL_FAILURE(StartWindowManager());
        // Once in a long while on a loaded machine the window of a program just started never
        // shows; what was on the display then is told, and the program is started once more.
        for (int nAttempt = 0; nAttempt < 2 && m_strWindow.isEmpty(); ++nAttempt) {
            program::Stop(m_program);
            ASSERT_TRUE(program::StartProgram(m_program, m_x, QProcess::ForwardedErrorChannel, kStepMs));
            m_strWindow = FindWindow("--name", "^Fenrak$", kStartMs);
            if (m_strWindow.isEmpty())
                std::fprintf(stderr,
                             "no window titled Fenrak appeared (program %s); windows titled so: [%s]\n",
                             m_program.state() == QProcess::Running ? "running" : "ended",
                             Run("xdotool", {"search", "--name", "^Fenrak$"}).trimmed().constData());
        }
        ASSERT_FALSE(m_strWindow.isEmpty()) << "no window titled Fenrak appeared";
        // On a loaded machine openbox may still be reading its settings when the window maps.
        ASSERT_TRUE(testkit::WaitFor(
            [&] { return Property(m_strWindow, "_NET_FRAME_EXTENTS").contains("="); }, kStartMs))
            << "openbox did not take the window in hand";
    }

    void TearDown() override
    {
        program::Stop(m_other);
        program::Stop(m_program);
        program::Stop(m_manager);
        m_x.Stop();
    }

    // Ready once it has announced itself on the root window. On a loaded machine openbox now
    // and then ends at once with status 1 and no message; it is started again then.
    void StartWindowManager()
    {
        m_manager.setProcessEnvironment(m_x.Environment());
        m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        const auto announced = [&] {
            return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id") ||
                   m_manager.state() == QProcess::NotRunning;
        };
        for (int nAttempt = 0; nAttempt < 3; ++nAttempt) {
            m_manager.start("openbox", {"--sm-disable"});
            ASSERT_TRUE(m_manager.waitForStarted(kStepMs));
            testkit::WaitFor(announced, kStartMs);
            if (m_manager.state() == QProcess::Running)
                return;
        }
        FAIL() << "openbox did not take the display";
    }

    QByteArray Run(const QString& tool, const QStringList& args)
    {
        const program::ToolRun run = program::RunTool(m_x, tool, args, kStepMs);
        if (!run.bFinished)
            ADD_FAILURE() << tool.toStdString() << " did not finish";
        return run.output;
    }

    // The one visible window that matches, as xdotool names it; empty when none appears in time.
    QString FindWindow(const QString& how, const QString& what, int nTimeoutMs = kStepMs)
    {
        QString found;
        testkit::WaitFor(
            [&] {
                found = QString::fromLatin1(Run("xdotool", {"search", "--onlyvisible", how, what}).trimmed());
                return !found.isEmpty() && !found.contains('\n');
            },
            nTimeoutMs);
        return found.contains('\n') ? QString() : found;
    }

    QByteArray Property(const QString& window, const QString& name)
    {
        return Run("xprop", {"-id", window, name});
    }

    bool Activate(const QString& window)
    {
        Run("xdotool", {"windowactivate", "--sync", window});
        return Until([&] { return Run("xdotool", {"getactivewindow"}).trimmed() == window.toLatin1(); });
    }

    void ClickAt(Spot spot)
    {
        Run("xdotool", {"mousemove", "--window", m_strWindow, QString::number(spot.x),
                        QString::number(spot.y), "click", "1"});
    }

    // Puts the window in the server role on a free port by clicks and keys; returns the port.
    std::uint16_t Listen()
    {
        const std::uint16_t port = FreePort();
        ClickAt(kServerRadio);
        ClickAt(kPortField);
        Run("xdotool", {"key", "--window", m_strWindow, "ctrl+a"});
        Run("xdotool", {"type", "--window", m_strWindow, "--delay", "20", QString::number(port)});
        ClickAt(kConnectButton);
        return port;
    }

    // Whether a socket of this machine listens on the TCP port, as the kernel lists them; asked
    // without connecting, which would be the very event a test waits to make.
    static bool IsListening(std::uint16_t port)
    {
        const QByteArray local = ":" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
        for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
            QFile file(table);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QList<QByteArray> fields = line.simplified().split(' ');
                constexpr char kListen[] = "0A";
                if (fields.size() > 3 && fields[1].endsWith(local) && fields[3] == kListen)
                    return true;
            }
        }
        return false;
    }

    static RawSocket ConnectPeer(std::uint16_t port)
    {
        RawSocket peer;
        Until([&] { return (peer = RawSocket::ConnectTo(port)).Valid(); });
        return peer;
    }

    // The connection controls give way to the banner: the port field's white is gone from the
    // painted window.
    bool ShowsConnected()
    {
        const QImage window = m_x.Grab(m_strWindow);
        return program::ShowsPaintedWindow(window, QPoint(0, 0)) &&
               window.pixel(kPortField.x, kPortField.y) != qRgb(255, 255, 255);
    }

    // Another program's window takes the front.
    bool ActivateOtherWindow()
    {
        m_other.setProcessEnvironment(m_x.Environment());
        m_other.start("xmessage", {"-name", "other", "another window"});
        if (!m_other.waitForStarted(kStepMs))
            return false;
        const QString other = FindWindow("--classname", "^other$");
        return !other.isEmpty() && Activate(other);
    }

    // Where a window stands on the screen with the frame openbox put around it; empty until
    // openbox has framed it.
    QRect Framed(const QString& window)
    {
        const QString info = QString::fromLatin1(Run("xwininfo", {"-id", window}));
        const auto value = [&](const char* pszName) {
            return QRegularExpression(QString(pszName) + ":\\s+(-?\\d+)").match(info).captured(1).toInt();
        };
        const QStringList extents = QString::fromLatin1(Property(window, "_NET_FRAME_EXTENTS"))
                                        .section('=', 1)
                                        .split(',', Qt::SkipEmptyParts);
        if (extents.size() != 4)
            return QRect();
        const int left = extents[0].trimmed().toInt();
        const int right = extents[1].trimmed().toInt();
        const int top = extents[2].trimmed().toInt();
        const int bottom = extents[3].trimmed().toInt();
        return QRect(value("Absolute upper-left X") - left, value("Absolute upper-left Y") - top,
                     value("Width") + left + right, value("Height") + top + bottom);
    }

    // The window's menu, opened by a right click on its bare surface, once it shows: then the
    // program has two windows shown, the main window and the menu.
    bool OpenWindowMenu()
    {
        Run("xdotool", {"mousemove", "--window", m_strWindow, "450", "490", "click", "3"});
        return Until([&] {
            return Run("xdotool", {"search", "--onlyvisible", "--classname", "^quirnel$"})
                       .trimmed()
                       .split('\n')
                       .size() == 2;
        });
    }

    bool Urgent() { return Property(m_strWindow, "WM_HINTS").contains(kUrgent); }
    bool DemandsAttention()
    {
        return Property(m_strWindow, "_NET_WM_STATE").contains("_NET_WM_STATE_DEMANDS_ATTENTION");
    }

    static bool Until(const std::function<bool()>& condition) { return testkit::WaitFor(condition, kStepMs); }

    program::XServer m_x;
    QProcess m_manager;
    QProcess m_program;
    QProcess m_other;
    QString m_strWindow;
};

TEST_F(ProgramOnDesktop, the_window_carries_the_class_and_the_icon_its_desktop_entry_names)
{
    const QString wmClass = desktop::DesktopEntryValue("StartupWMClass");
    ASSERT_FALSE(wmClass.isEmpty()) << desktop::DesktopEntryPath().toStdString();
    // ICCCM: the instance (the program file's name), then the class the entry names.
    EXPECT_EQ(Property(m_strWindow, "WM_CLASS").trimmed(),
              QByteArray("WM_CLASS(STRING) = \"quirnel\", \"") + wmClass.toLatin1() + "\"");

    // The task bar's picture: both sizes of the program's icon.
    const QByteArray icon = Property(m_strWindow, "_NET_WM_ICON");
    EXPECT_TRUE(icon.contains("Icon (32 x 32)")) << icon.left(200).toStdString();
    EXPECT_TRUE(icon.contains("Icon (16 x 16)")) << icon.left(200).toStdString();
}

// What happens while another window is in front: the connection being made, or a message of
// the already connected peer.
struct AttentionCase {
    const char* name;
    const char* message;  // nullptr: the peer connects while the window is behind
};

class Attention : public ProgramOnDesktop, public ::testing::WithParamInterface<AttentionCase> {};

TEST_P(Attention, is_asked_for_from_behind_another_window_until_the_window_is_activated)
{
    const AttentionCase& event = GetParam();
    const std::uint16_t port = Listen();
    ASSERT_TRUE(Until([&] { return IsListening(port); }))
        << "the program does not listen on the port typed into it";
    RawSocket peer;
    if (event.message) {
        peer = ConnectPeer(port);
        ASSERT_TRUE(peer.Valid());
        ASSERT_TRUE(Until([&] { return ShowsConnected(); }));
        // The player clicked the window a moment ago: the connection came to the active window,
        // which asks nothing.
        EXPECT_FALSE(Urgent());
    }
    ASSERT_TRUE(ActivateOtherWindow()) << "no other window took the front";
    EXPECT_FALSE(Urgent()) << "asked for attention with nothing new";

    if (event.message)
        ASSERT_TRUE(peer.Write(event.message));
    else
        ASSERT_TRUE((peer = ConnectPeer(port)).Valid());
    EXPECT_TRUE(Until([&] { return Urgent(); })) << "no urgency hint while behind another window";
    // openbox turns the hint into the EWMH state that pagers read.
    EXPECT_TRUE(Until([&] { return DemandsAttention(); }));

    ASSERT_TRUE(Activate(m_strWindow));
    EXPECT_TRUE(Until([&] { return !Urgent(); })) << "the urgency hint stayed after the window was activated";
    EXPECT_TRUE(Until([&] { return !DemandsAttention(); }));
    EXPECT_EQ(m_program.state(), QProcess::Running);
}

// Qt calls the window inactive only a moment after it loses the focus, and not at all if the
// focus is back by then. The program is held still while another window takes the front and
// the peer writes, so it learns both at once and asks for attention; the window is activated
// again at once, before that moment is over.
TEST_F(ProgramOnDesktop, attention_asked_for_is_taken_back_when_the_window_is_activated_again_at_once)
{
    const std::uint16_t port = Listen();
    ASSERT_TRUE(Until([&] { return IsListening(port); }));
    RawSocket peer = ConnectPeer(port);
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(Until([&] { return ShowsConnected(); }));

    const auto pid = static_cast<pid_t>(m_program.processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    const bool bOtherInFront = ActivateOtherWindow();
    const bool bWritten = peer.Write("kkkkkjestes tam?");
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(bOtherInFront && bWritten);
    ASSERT_TRUE(Until([&] { return Urgent(); })) << "no urgency hint while behind another window";
    ASSERT_TRUE(Activate(m_strWindow));

    EXPECT_TRUE(Until([&] { return !Urgent(); })) << "the urgency hint stayed after the window was activated";
    EXPECT_EQ(m_program.state(), QProcess::Running);
}

// A box stands centred over the window it belongs to, frame and all: the About box opened at the
// screen's corner, over the window's title bar, and message boxes stood half a title bar high.
TEST_F(ProgramOnDesktop, its_boxes_stand_centred_over_the_window_frame_and_all)
{
    Run("xdotool", {"windowmove", m_strWindow, "150", "110"});
    ASSERT_TRUE(Until([&] { return Framed(m_strWindow).topLeft() == QPoint(150, 110); }));
    const QPoint centre = Framed(m_strWindow).center();
    struct Box {
        const char* title;
        std::function<bool()> open;
        const char* closeKey;
    };
    const Box boxes[] = {
        {"^Ostrzezenie$",
         [&] {
             ClickAt(Spot{115, 175});  // the own board, with no connection: the warning box
             return true;
         },
         "Return"},
        {"^About Quirnel$",
         [&] {
             if (!OpenWindowMenu())
                 return false;
             Run("xdotool", {"key", "a"});  // the item's key: &About
             return true;
         },
         "Escape"},
    };
    for (const Box& box : boxes) {
        SCOPED_TRACE(box.title);
        ASSERT_TRUE(box.open());
        const QString window = FindWindow("--name", box.title);
        ASSERT_FALSE(window.isEmpty()) << "no box";
        QPoint boxCentre;
        const bool bCentred = Until([&] {
            const QRect framed = Framed(window);
            boxCentre = framed.center();
            return framed.isValid() && (boxCentre - centre).manhattanLength() <= 3;
        });
        EXPECT_TRUE(bCentred) << "the box's centre (" << boxCentre.x() << ", " << boxCentre.y()
                              << ") is not the window's (" << centre.x() << ", " << centre.y() << ")";
        Run("xdotool", {"windowfocus", "--sync", window, "key", box.closeKey});
        ASSERT_TRUE(Until([&] {
            return Run("xdotool", {"search", "--onlyvisible", "--name", box.title}).isEmpty();
        }));
    }
    EXPECT_EQ(m_program.state(), QProcess::Running);
}

INSTANTIATE_TEST_SUITE_P(Events, Attention,
                         ::testing::Values(AttentionCase{"the_connection_being_made", nullptr},
                                           AttentionCase{"a_chat_line", "kkkkkjestes tam?"},
                                           AttentionCase{"an_opponents_shot", "000B7"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

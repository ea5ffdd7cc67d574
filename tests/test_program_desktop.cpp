// The real program among other windows under a real window manager (openbox on a headless X
// server): its window carries the class and icon its desktop entry names, so a task bar files it
// under that entry, and while another window is active the connection being made, a chat line or
// a shot from a raw peer makes it ask for attention until it is activated. The X server's window
// properties are looked at, and the window's picture to see that the connection stands.
#include "NetFixture.h"

#include <QImage>
#include <QProcess>
#include <string>

#include "DesktopFiles.h"
#include "ProgramFixture.h"

using namespace net;

namespace {

constexpr int kStepMs = 10000;

// Control centres in pixels, from their places and sizes in dialog units (1.5 x 1.625).
struct Spot {
    int x;
    int y;
};
constexpr Spot CentreOf(int x, int y, int cx, int cy)
{
    return Spot{int((x + cx / 2.0) * 1.5), int((y + cy / 2.0) * 1.625)};
}
// The radio's own circle, at its left end, is what takes the click.
constexpr Spot kServerRadio{int(15 * 1.5) + 7, int((31 + 5) * 1.625)};
constexpr Spot kPortField = CentreOf(141, 30, 57, 13);
constexpr Spot kConnectButton = CentreOf(104, 50, 50, 14);

// How xprop spells the ICCCM urgency flag of WM_HINTS.
constexpr char kUrgent[] = "urgency hint bit is set";

class ProgramOnDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QString missing = program::MissingTool({"Xvfb", "openbox", "xdotool", "xprop", "xmessage"});
            !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        ASSERT_TRUE(m_x.Start("1280x1024x24", kStepMs, kStepMs)) << "no free display";
        ASSERT_NO_FATAL_FAILURE(StartWindowManager());
        ASSERT_TRUE(program::StartProgram(m_program, m_x, QProcess::ForwardedErrorChannel, kStepMs));
        m_strWindow = FindWindow("--name", "^Fenrak$");
        ASSERT_FALSE(m_strWindow.isEmpty()) << "no window titled Fenrak appeared";
    }

    void TearDown() override
    {
        program::Stop(m_other);
        program::Stop(m_program);
        program::Stop(m_manager);
        m_x.Stop();
    }

    // Ready once it has announced itself on the root window.
    void StartWindowManager()
    {
        m_manager.setProcessEnvironment(m_x.Environment());
        m_manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_manager.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(m_manager.waitForStarted(kStepMs));
        ASSERT_TRUE(Until([&] {
            return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        })) << "openbox did not take the display";
    }

    QByteArray Run(const QString& tool, const QStringList& args)
    {
        const program::ToolRun run = program::RunTool(m_x, tool, args, kStepMs);
        if (!run.bFinished)
            ADD_FAILURE() << tool.toStdString() << " did not finish";
        return run.output;
    }

    // The one visible window that matches, as xdotool names it; empty when none appears in time.
    QString FindWindow(const QString& how, const QString& what)
    {
        QString found;
        Until([&] {
            found = QString::fromLatin1(Run("xdotool", {"search", "--onlyvisible", how, what}).trimmed());
            return !found.isEmpty() && !found.contains('\n');
        });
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

    static RawSocket ConnectPeer(std::uint16_t port)
    {
        RawSocket peer;
        Until([&] { return (peer = RawSocket::ConnectTo(port)).Valid(); });
        return peer;
    }

    // The connection controls give way to the banner: the port field's white is gone.
    bool ShowsConnected()
    {
        const QImage window = QImage::fromData(Run("import", {"-window", m_strWindow, "png:-"}), "PNG");
        return !window.isNull() && window.pixel(kPortField.x, kPortField.y) != qRgb(255, 255, 255);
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
    RawSocket peer;
    if (event.message) {
        peer = ConnectPeer(port);
        ASSERT_TRUE(peer.Valid()) << "the program does not listen on the port typed into it";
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

INSTANTIATE_TEST_SUITE_P(Events, Attention,
                         ::testing::Values(AttentionCase{"the_connection_being_made", nullptr},
                                           AttentionCase{"a_chat_line", "kkkkkjestes tam?"},
                                           AttentionCase{"an_opponents_shot", "000B7"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

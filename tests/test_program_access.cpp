// The real program read as a screen reader reads it: its own process on an X server of its own,
// with accessibility on, over a private session bus and the accessibility bus that at-spi2-core's
// launcher starts there, read through AT-SPI's client library (tests/ScreenReader.h). Every
// control is named, the role buttons are radio buttons, the boards are 10 x 10 tables; a game
// against a raw peer, played by the keys, is heard: the status line and its changes, the cells'
// names, the fleet's box and a chat line.
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QThread>
#include <set>
#include <string>

#include "GameFixture.h"
#include "ProgramFixture.h"
#include "ScreenReader.h"

using namespace testkit;
using reader::Accessible;
using reader::Bus;

namespace {

constexpr int kStepMs = 10000;

// A session bus of its own and, on it, the accessibility bus as a desktop session starts it.
class AccessibilityBus {
public:
    // Empty when both buses run and the accessibility bus answers; else why they do not.
    QString Start()
    {
        const QString launcher = Launcher();
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() || launcher.isEmpty() ||
            QStandardPaths::findExecutable("dbus-send").isEmpty())
            return "dbus-daemon, dbus-send or at-spi-bus-launcher (at-spi2-core) is not installed";
        m_session.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!m_session.waitForStarted(kStepMs) || !m_session.waitForReadyRead(kStepMs))
            return "the session bus did not start";
        m_strSession = QString::fromUtf8(m_session.readLine()).trimmed();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", m_strSession);
        env.remove("DISPLAY");
        m_launcher.setProcessEnvironment(env);
        m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_launcher.start(launcher, {"--launch-immediately"});
        if (!m_launcher.waitForStarted(kStepMs))
            return "at-spi-bus-launcher did not start";
        if (!testkit::WaitFor([&] { return !(m_strAccessibility = AskAddress()).isEmpty(); }, kStepMs))
            return "the accessibility bus did not answer on the session bus";
        return {};
    }

    void Stop()
    {
        program::Stop(m_launcher);
        program::Stop(m_session);
    }

    const QString& Session() const { return m_strSession; }
    const QString& Accessibility() const { return m_strAccessibility; }

private:
    static QString Launcher()
    {
        for (const char* path :
             {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"})
            if (QFile::exists(path))
                return path;
        return {};
    }

    QString AskAddress()
    {
        QProcess ask;
        ask.start("dbus-send", {"--bus=" + m_strSession, "--print-reply=literal", "--dest=org.a11y.Bus",
                                "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
        if (!ask.waitForFinished(kStepMs) || ask.exitCode() != 0)
            return {};
        return QString::fromUtf8(ask.readAllStandardOutput()).trimmed();
    }

    QProcess m_session;
    QProcess m_launcher;
    QString m_strSession;
    QString m_strAccessibility;
};

// Whether a notification of this line showed: what Orca speaks wherever the keyboard is. Each line
// is a notification of its own; one of an earlier line is gone, and reads as no name.
bool Announced(const std::string& line)
{
    for (const reader::Event& event : Bus::Events())
        if (event.type == "object:state-changed:showing" && event.detail1 == 1 &&
            event.source.Role() == "notification" && event.source.Name() == line)
            return true;
    return false;
}

// The events kept, from one object, of one type.
std::vector<reader::Event> EventsOf(const Accessible& source, const std::string& type)
{
    std::vector<reader::Event> found;
    for (const reader::Event& event : Bus::Events())
        if (event.source == source && event.type == type)
            found.push_back(event);
    return found;
}

class ProgramAccess : public ::testing::Test {
protected:
    // One pair of buses for the suite: AT-SPI's client joins one bus in a process.
    static void SetUpTestSuite()
    {
        s_strNoBus = s_bus.Start();
        if (s_strNoBus.isEmpty() && !Bus::Connect(s_bus.Accessibility().toStdString()))
            s_strNoBus = "AT-SPI's client could not join the accessibility bus";
        // The events a screen reader listens for, asked for before the program starts.
        for (const char* type :
             {"object:state-changed", "object:text-changed", "object:property-change", "focus:"})
            if (s_strNoBus.isEmpty() && !Bus::Listen(type))
                s_strNoBus = QString("no listener for ") + type;
    }
    static void TearDownTestSuite()
    {
        Bus::Disconnect();
        s_bus.Stop();
    }

    void SetUp() override
    {
        if (const QString missing = program::MissingTool({"Xvfb", "xdotool"}); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed";
        if (!s_strNoBus.isEmpty())
            GTEST_SKIP() << s_strNoBus.toStdString();
        ASSERT_TRUE(m_x.Start("1280x800x24", kStepMs, kStepMs)) << "no free display";
        program::ChooseNotToPlayOn();
        QProcessEnvironment env = m_x.Environment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", s_bus.Session());
        env.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        env.remove("AT_SPI_BUS_ADDRESS");
        m_game.setProcessEnvironment(env);
        m_game.setProcessChannelMode(QProcess::ForwardedChannels);
        m_game.start(QUIRNEL_BINARY, {"--no-port-mapping"});
        ASSERT_TRUE(m_game.waitForStarted(kStepMs));
        m_strWindow = program::SearchWindows(m_x, {"--name", "^Fenrak$"}, kStepMs).output.trimmed();
        ASSERT_FALSE(m_strWindow.isEmpty()) << "no window titled Fenrak";
        ASSERT_TRUE(Until([&] {
            m_app = Bus::Application(m_game.processId());
            m_frame = m_app.Find("frame", "Fenrak");
            return m_frame.Valid() && m_frame.Find("status bar").Valid();
        })) << "the window did not join the accessibility bus";
        Bus::ForgetEvents();
    }

    void TearDown() override
    {
        program::Stop(m_game);
        m_x.Stop();
    }

    // Waits, handling the bus's messages and the test's own events, until the condition holds.
    static bool Until(const std::function<bool()>& condition)
    {
        return WaitFor(
            [&] {
                Bus::Pump();
                return condition();
            },
            kStepMs);
    }

    // Keys pressed in a window of the program, as xdotool names them.
    void Keys(const QString& window, const QStringList& keys)
    {
        const program::ToolRun run = program::RunTool(
            m_x, "xdotool", QStringList{"windowfocus", "--sync", window, "key", "--delay", "20"} + keys,
            kStepMs);
        ASSERT_TRUE(run.bSucceeded) << "xdotool key " << keys.join(' ').toStdString();
    }
    void Type(const QString& text)
    {
        ASSERT_TRUE(
            program::RunTool(m_x, "xdotool", {"windowfocus", "--sync", m_strWindow, "type", text}, kStepMs)
                .bSucceeded);
    }

    Accessible Board(bool bOwn) const
    {
        return m_frame.Find("table",
                            bOwn ? "Obszar dzialania twojej floty" : "Obszar dzialania floty przeciwnika");
    }
    Accessible StatusBar() const { return m_frame.Find("status bar"); }
    static std::string CellName(int nCell) { return ::CellName(nCell); }
    static Accessible Cell(const Accessible& board, int nCell)
    {
        return board.CellAt(nCell / 10, nCell % 10);
    }

    static AccessibilityBus s_bus;
    static QString s_strNoBus;
    program::XServer m_x;
    QProcess m_game;
    QString m_strWindow;
    Accessible m_app;
    Accessible m_frame;
};

AccessibilityBus ProgramAccess::s_bus;
QString ProgramAccess::s_strNoBus;

TEST_F(ProgramAccess, every_control_is_named_the_roles_are_radio_buttons_and_the_boards_are_tables)
{
    std::set<std::string> fields;
    for (const Accessible& field : m_frame.FindAll("text"))
        fields.insert(field.Name());
    EXPECT_EQ(fields, (std::set<std::string>{
                          "Nazwa serwera:", "Port serwera:", "Oddales strzal na pole:", "Komunikat:"}));
    EXPECT_TRUE(m_frame.Find("list", "Wyslane:").Valid()) << "the chat list has no name";
    // Qt names a combo box on Linux by its text and tells its label by a relation.
    const std::vector<Accessible> hostLabels = m_frame.Find("combo box").LabelledBy();
    ASSERT_EQ(hostLabels.size(), 1u);
    EXPECT_EQ(hostLabels[0].Name(), "Nazwa serwera:");
    std::set<std::string> buttons;
    for (const Accessible& button : m_frame.FindAll("push button"))
        buttons.insert(button.Name());
    EXPECT_EQ(buttons, (std::set<std::string>{"Polacz", "Rozlacz", "Strzal", "Wyslij", "Zamknij"}));

    const std::vector<Accessible> roles = m_frame.FindAll("radio button");
    ASSERT_EQ(roles.size(), 2u);
    EXPECT_EQ(roles[0].Name(), "Klient");
    EXPECT_TRUE(roles[0].Checked());
    EXPECT_EQ(roles[1].Name(), "Serwer");
    EXPECT_TRUE(m_frame.FindAll("check box").empty());

    for (const bool bOwn : {true, false}) {
        SCOPED_TRACE(bOwn ? "own board" : "opponent's board");
        const Accessible board = Board(bOwn);
        ASSERT_TRUE(board.Valid());
        EXPECT_EQ(board.Rows(), 10);
        EXPECT_EQ(board.Columns(), 10);
        EXPECT_EQ(board.ColumnHeader(0), "A");
        EXPECT_EQ(board.ColumnHeader(9), "J");
        EXPECT_EQ(board.RowHeader(0), "1");
        EXPECT_EQ(board.RowHeader(9), "10");
        EXPECT_EQ(Cell(board, 0).Name(), "A1, woda");
        EXPECT_EQ(Cell(board, 61).Name(), "B7, woda");
        EXPECT_EQ(Cell(board, 61).Role(), "table cell");
    }
    EXPECT_EQ(StatusBar().Text(), kStartInfo);
}

// Connected by the keys to a raw peer, the player places a mast by Space and the rest by Ctrl+L,
// reads the fleet's box, takes the opponent's hit and miss and reads a chat line, all by what a
// screen reader hears: the status line's text and its notification, the cells' names, the box.
TEST_F(ProgramAccess, a_game_is_heard_the_status_line_the_cells_the_box_and_the_chat)
{
    RawPeer listener = RawPeer::ListenOn(0);
    Keys(m_strWindow, {"Tab", "ctrl+a"});
    Type(QString::number(listener.LocalPort()));
    Keys(m_strWindow, {"Return"});
    RawPeer peer = listener.Accept(kStepMs);
    ASSERT_TRUE(peer.Valid()) << "the window did not connect";

    // The status line is read, and its change is told: the text changes, and a notification of the
    // new line shows.
    const Accessible status = StatusBar();
    ASSERT_TRUE(Until([&] { return status.Text() == kConnectedInfo; })) << status.Text();
    ASSERT_TRUE(Until([&] { return Announced(kConnectedInfo); })) << "the new status line was not announced";
    EXPECT_EQ(status.Children().at(0).Role(), "notification");
    EXPECT_EQ(status.Children().at(0).Name(), kConnectedInfo);
    const std::vector<reader::Event> inserted = EventsOf(status, "object:text-changed:insert");
    ASSERT_FALSE(inserted.empty());
    EXPECT_EQ(inserted.back().text, kConnectedInfo);

    // The first Space shows the cursor on A1, the cell the table's focus follows; the second
    // places a mast there.
    const Accessible own = Board(true);
    const Accessible a1 = Cell(own, 0);
    Keys(m_strWindow, {"space"});
    ASSERT_TRUE(Until([&] { return a1.Focused(); })) << "the cursor's cell is not the table's focused cell";
    EXPECT_EQ(a1.Name(), "A1, woda");
    Keys(m_strWindow, {"space"});
    ASSERT_TRUE(Until([&] { return a1.Name() == "A1, maszt"; })) << a1.Name();
    EXPECT_FALSE(EventsOf(a1, "object:property-change:accessible-name").empty())
        << "the cell's change was not told";

    // The rest of the fleet at random; its box is read as a dialog of the program's.
    Keys(m_strWindow, {"ctrl+l"});
    const QString box = program::SearchWindows(m_x, {"--name", "^Informacja$"}, kStepMs).output.trimmed();
    ASSERT_FALSE(box.isEmpty()) << "the fleet's box did not open";
    Accessible boxRead;
    ASSERT_TRUE(Until([&] {
        for (const Accessible& window : m_app.Children())
            if (window.Name() == "Informacja")
                boxRead = window;
        return boxRead.Valid();
    }));
    // A message box is the dialog AT-SPI calls an alert, which Orca reads whole as it opens.
    EXPECT_EQ(boxRead.Role(), "alert");
    EXPECT_TRUE(boxRead.Find("label", "Wszystkie fenrak zostaly postawione").Valid());
    Keys(box, {"Return"});

    // The peer, the server, fires first once the fleets are out: a hit on the window's first mast,
    // then a miss.
    const std::string fleet = peer.Read(FleetMessage(kFleet).size(), kStepMs);
    ASSERT_EQ(fleet.size(), FleetMessage(kFleet).size());
    ASSERT_TRUE(peer.Write(FleetMessage(kMirrorFleet)));
    const int nMast = int(fleet.find('a', 7)) - 7;
    const int nWater = int(fleet.find('b', 7)) - 7;
    ASSERT_TRUE(peer.Write(ShotMessage(nMast)));
    ASSERT_TRUE(peer.Write(ShotMessage(nWater)));
    const std::string afterMiss =
        "Jego strzal w " + CellName(nWater) + ": pudlo, twoj ruch. Trafienia: twoje 0, jego 1";
    ASSERT_TRUE(Until([&] { return status.Text() == afterMiss; })) << status.Text();
    EXPECT_EQ(Cell(own, nMast).Name(), CellName(nMast) + ", trafiony");
    EXPECT_EQ(Cell(own, nWater).Name(), CellName(nWater) + ", pudlo");
    EXPECT_TRUE(Until([&] { return Announced(afterMiss); }))
        << "the line after the opponent's shot was not told";
    bool bInserted = false;
    for (const reader::Event& event : EventsOf(status, "object:text-changed:insert"))
        bInserted = bInserted || event.text == afterMiss;
    EXPECT_TRUE(bInserted) << "the status bar's text did not change to the line after the opponent's shot";

    // A chat line is read with who wrote it.
    ASSERT_TRUE(peer.Write(ChatMessage("Czesc, gramy dalej?")));
    const Accessible chat = m_frame.Find("list", "Wyslane:");
    ASSERT_TRUE(Until([&] { return !chat.Children().empty(); }));
    const Accessible line = chat.Children().back();
    EXPECT_EQ(line.Name(), "Czesc, gramy dalej?");
    EXPECT_EQ(line.Description(), "Przeciwnik");
}

}  // namespace

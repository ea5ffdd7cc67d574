// What the game's tests share: the cells in pixels, a legal fleet in placement order, the texts
// the game shows, a raw socket that plays the opponent byte by byte, and the steps that bring
// real windows to a connection, a placed fleet and a shot. Everything drives the real widgets.
#pragma once

// The system's socket headers come before the game's, which only names SOCK_STREAM where they do not.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Probe.h"
#include "TestKit.h"
#include "resources/resource.h"

namespace game {

using Probe = QuirnelDlgProbe;

// Texts the game shows, spelled as it spells them.
inline constexpr char kStartInfo[] = "Uzyskaj polaczenie sieciowe z przeciwnikiem";
inline constexpr char kConnectedInfo[] = "Nastapilo polaczenie, postaw fenrak na swojej planszy";
inline constexpr char kBattleInfo[] = "No to do dziela 'Wilku Morski";
inline constexpr char kFleetDone[] = "Wszystkie fenrak zostaly postawione";
inline constexpr char kNotConnected[] = "Nie ma polaczenia sieciowego z przeciwnikiem";
inline constexpr char kMastTaken[] = "Tu juz jest maszt";
inline constexpr char kTooClose[] = "Fenrak stoi za blisko";
inline constexpr char kNotNext[] = "Tu nie mozesz postawic masztu";
inline constexpr char kNoConnection[] = "Nie ma utworzonego polaczenia";
inline constexpr char kNoSuchCell[] = "Nie ma takiego pola";
inline constexpr char kAlreadyShot[] = "To pole juz bylo ostrzelane";
inline constexpr char kVictory[] = "Zwyciestwo, gratulacje!!!";
inline constexpr char kDefeat[] = "Wlasnie przegrales te bitwe!";

// The centre of a cell in client pixels: own board on the left, the enemy's 400 pixels right.
inline QPoint OwnCentre(int nCell)
{
    return QPoint(101 + 30 * (nCell % 10) + 14, 161 + 30 * (nCell / 10) + 14);
}
inline QPoint EnemyCentre(int nCell)
{
    return OwnCentre(nCell) + QPoint(400, 0);
}

using Fleet = std::array<int, 20>;

// A legal fleet in placement order: the four-master and a three-master in the top row, the
// second three-master and two two-masters in the third, the last two-master and the four
// one-masters in the fifth.
inline constexpr Fleet kFleet = {0, 1, 2, 3, 5, 6, 7, 20, 21, 22, 24, 25, 27, 28, 40, 41, 43, 45, 47, 49};

// The same fleet turned half round the board: still legal in the same order, on other cells.
inline constexpr Fleet Mirrored(const Fleet& fleet)
{
    Fleet mirrored{};
    for (std::size_t i = 0; i < fleet.size(); ++i)
        mirrored[i] = 99 - fleet[i];
    return mirrored;
}
inline constexpr Fleet kMirrorFleet = Mirrored(kFleet);

inline bool Holds(const Fleet& fleet, int nCell)
{
    for (int cell : fleet)
        if (cell == nCell)
            return true;
    return false;
}

// The status text after the click that places mast n + 1 (the count was n before it).
inline constexpr std::array<const char*, 20> kPromptAfterMast = {
    "Stawiasz 4-masztowca",
    "Stawiasz 4-masztowca",
    "Stawiasz 4-masztowca",
    "Postaw pierwszego 3-masztowca",
    "Stawiasz pierwszego 3-masztowca",
    "Stawiasz pierwszego 3-masztowca",
    "Postaw drugiego 3-masztowca",
    "Stawiasz drugigo 3-masztowca",
    "Stawiasz drugigo 3-masztowca",
    "Postaw pierwszego 2-masztowca",
    "Stawiasz pierwszego 2-masztowca",
    "Postaw drugiego 2-masztowca",
    "Stawiasz drugigo 2-masztowca",
    "Postaw trzeciego 2-masztowca",
    "Stawiasz trzecigo 2-masztowca",
    "Postaw cztery 1-masztowce",
    "Postaw cztery 1-masztowce",
    "Postaw cztery 1-masztowce",
    "Postaw cztery 1-masztowce",
    "Postaw cztery 1-masztowce",
};

// The fleet message the game sends for these masts.
inline std::string FleetMessage(const std::set<int>& masts)
{
    std::string message = "tablica";
    for (int i = 0; i < 100; ++i)
        message += masts.count(i) ? 'a' : 'b';
    return message;
}
inline std::string FleetMessage(const Fleet& fleet)
{
    return FleetMessage(std::set<int>(fleet.begin(), fleet.end()));
}

// ---------------------------------------------------------------------------------------------
// A free TCP port: bound to port 0, read back, released.
inline int FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

// The opponent as a plain socket: it sees every byte the window sends and sends exactly the
// bytes a test gives it, one send per message.
class RawPeer {
public:
    RawPeer() = default;
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;
    ~RawPeer()
    {
        Close();
        if (m_listen >= 0)
            ::close(m_listen);
    }

    // Listens on a free loopback port for a client window; returns the port.
    int Listen()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listen, 1) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

    // Takes the connection that a window made to the port of Listen.
    bool Accept()
    {
        return testkit::WaitFor([this] {
            m_fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK);
            return m_fd >= 0;
        });
    }

    // Connects to a window that listens on the port, at 127.0.0.1 or (AF_INET6) at ::1.
    bool Connect(int nPort, int nFamily = AF_INET)
    {
        m_fd = ::socket(nFamily, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(nPort));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 address6{};
        address6.sin6_family = AF_INET6;
        address6.sin6_port = htons(std::uint16_t(nPort));
        address6.sin6_addr = in6addr_loopback;
        const int result = nFamily == AF_INET6
                               ? ::connect(m_fd, reinterpret_cast<sockaddr*>(&address6), sizeof address6)
                               : ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (result != 0)
            return false;
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        return true;
    }

    // One message in one send.
    bool Send(std::string_view bytes)
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // Lets the event loop run, then takes what the window sent in that time (a test that
    // expects nothing reads an empty result only after the window had every chance to send).
    std::string TakeAfterSettling()
    {
        testkit::Pump(100);
        Drain();
        return std::exchange(m_in, std::string());
    }
    void Forget()
    {
        Drain();
        m_in.clear();
    }

    // A normal close: the window sees the end of the connection. What the window sent is read
    // first, since closing a socket with unread data resets the connection instead.
    void Close()
    {
        Drain();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // An abortive close: the window's next send fails, and no normal close reaches it.
    void Reset()
    {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }

private:
    void Drain()
    {
        char buffer[4096];
        while (m_fd >= 0) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0)
                return;
            m_in.append(buffer, std::size_t(n));
        }
    }

    int m_listen = -1;
    int m_fd = -1;
    std::string m_in;
};

// ---------------------------------------------------------------------------------------------
// Windows and their controls.

inline std::unique_ptr<CQuirnelDlg> OpenWindow()
{
    auto window = std::make_unique<CQuirnelDlg>();
    window->Create();
    testkit::Picture(*window);
    return window;
}

inline QLineEdit* Edit(CQuirnelDlg& window, int nID)
{
    return qobject_cast<QLineEdit*>(testkit::Control(window, nID));
}

inline QString Text(CQuirnelDlg& window, int nID)
{
    return Edit(window, nID)->text();
}

// A click on a button or radio of the window, as the user makes it.
inline void Press(CQuirnelDlg& window, int nID)
{
    QTest::mouseClick(testkit::Control(window, nID), Qt::LeftButton);
}

// Replaces the text of an edit field by typing.
inline void Type(CQuirnelDlg& window, int nID, const QString& text)
{
    QLineEdit* edit = Edit(window, nID);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

inline void ClickOwn(CQuirnelDlg& window, int nCell)
{
    testkit::ClickAt(window, OwnCentre(nCell).x(), OwnCentre(nCell).y());
}

inline void ClickEnemy(CQuirnelDlg& window, int nCell)
{
    testkit::ClickAt(window, EnemyCentre(nCell).x(), EnemyCentre(nCell).y());
}

inline QStringList ChatLines(CQuirnelDlg& window)
{
    QStringList lines;
    auto* list = qobject_cast<QListWidget*>(testkit::Control(window, IDC_SENT));
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

// The turn as the fire controls show it.
enum class Turn { Mine, Theirs, Mixed };

inline Turn TurnOf(CQuirnelDlg& window)
{
    int nEnabled = 0;
    for (int id : {IDC_FIRE_GROUP, IDC_FIRE, IDC_TARGET_LABEL, IDC_TARGET})
        nEnabled += testkit::Control(window, id)->isEnabled() ? 1 : 0;
    return nEnabled == 4 ? Turn::Mine : nEnabled == 0 ? Turn::Theirs : Turn::Mixed;
}

inline void PrintTo(Turn turn, std::ostream* os)
{
    *os << (turn == Turn::Mine ? "Mine" : turn == Turn::Theirs ? "Theirs" : "Mixed");
}

// The window listens on the port in the server role.
inline void Listen(CQuirnelDlg& window, int nPort)
{
    Press(window, IDC_SERVER);
    Type(window, IDC_PORT, QString::number(nPort));
    Press(window, IDC_CONNECT);
}

// The window connects to the port on this machine in the client role.
inline void Connect(CQuirnelDlg& window, int nPort)
{
    Press(window, IDC_CLIENT);
    Type(window, IDC_PORT, QString::number(nPort));
    Press(window, IDC_CONNECT);
}

// Listens on the port and waits until the window does.
inline bool ListenOn(CQuirnelDlg& window, int nPort)
{
    Listen(window, nPort);
    return testkit::WaitFor([&] { return Probe::ListenSocket(window).IsOpen() != FALSE; });
}

inline bool WaitConnected(CQuirnelDlg& window)
{
    return testkit::WaitFor([&] { return Probe::Connected(window) != 0; });
}

// Clicks the masts in order; the paint after the twentieth one announces and sends the fleet.
inline void PlaceMasts(CQuirnelDlg& window, const Fleet& fleet, int nCount = 20)
{
    for (int i = 0; i < nCount; ++i)
        ClickOwn(window, fleet[std::size_t(i)]);
    testkit::Picture(window);
}

// Picks the target with a click on the enemy board and fires with the button.
inline void FireAt(CQuirnelDlg& window, int nCell)
{
    ClickEnemy(window, nCell);
    Press(window, IDC_FIRE);
}

inline bool AllZero(const int (&cells)[kCells])
{
    for (int cell : cells)
        if (cell != 0)
            return false;
    return true;
}

// The idle state every reset leads to: no connection, empty boards, zero counters, the
// default settings in the fields, the connection controls back and the chat controls off.
inline void ExpectStartState(CQuirnelDlg& window)
{
    EXPECT_EQ(Probe::Connected(window), 0);
    EXPECT_EQ(Probe::Banner(window), 0);
    EXPECT_EQ(Probe::FleetReady(window), 0);
    EXPECT_EQ(Probe::EnemyFleetArrived(window), 0);
    EXPECT_EQ(Probe::Masts(window), 0);
    EXPECT_EQ(Probe::MyHits(window), 0);
    EXPECT_EQ(Probe::EnemyHits(window), 0);
    EXPECT_TRUE(AllZero(Probe::OwnBoard(window)));
    EXPECT_TRUE(AllZero(Probe::EnemyFleet(window)));
    EXPECT_TRUE(AllZero(Probe::MyShots(window)));
    EXPECT_TRUE(AllZero(Probe::EnemyShots(window)));
    EXPECT_EQ(Probe::Info(window), kStartInfo);
    EXPECT_EQ(Text(window, IDC_PORT), "4000");
    EXPECT_EQ(Text(window, IDC_SERVER_NAME), "loopback");
    EXPECT_FALSE(Probe::ConnectSocket(window).IsOpen());
    EXPECT_FALSE(Probe::ListenSocket(window).IsOpen());
    for (int id : {IDC_ROLE_GROUP, IDC_CLIENT, IDC_SERVER, IDC_SERVER_NAME, IDC_PORT, IDC_CONNECTION_GROUP}) {
        EXPECT_TRUE(testkit::Control(window, id)->isVisible()) << "control " << id;
        EXPECT_TRUE(testkit::Control(window, id)->isEnabled()) << "control " << id;
    }
    for (int id : {IDC_MESSAGE_LABEL, IDC_MESSAGE, IDC_SEND})
        EXPECT_FALSE(testkit::Control(window, id)->isEnabled()) << "control " << id;
}

// Tells whether the window painted since it was made. It stages a hit on the enemy's J10
// that only a new paint would show, and takes it back when it goes.
class PaintSpy {
public:
    explicit PaintSpy(CQuirnelDlg& window) : m_window(window)
    {
        testkit::Picture(window);
        m_nOld = std::exchange(Probe::MyShots(window)[99], 2);
    }
    ~PaintSpy() { Probe::MyShots(m_window)[99] = m_nOld; }
    PaintSpy(const PaintSpy&) = delete;
    PaintSpy& operator=(const PaintSpy&) = delete;

    bool Painted() { return testkit::Picture(m_window).pixelColor(EnemyCentre(99)) == QColor(0, 0, 255); }

private:
    CQuirnelDlg& m_window;
    int m_nOld;
};

// ---------------------------------------------------------------------------------------------
// One window whose opponent is a raw socket.
class WindowAndPeer : public ::testing::Test {
protected:
    // The window listens; the peer connects as an old client would.
    void ConnectAsServer()
    {
        const int nPort = FreePort();
        ASSERT_TRUE(ListenOn(*window, nPort));
        ASSERT_TRUE(peer.Connect(nPort));
        ASSERT_TRUE(WaitConnected(*window));
    }
    // The peer listens; the window connects to it.
    void ConnectAsClient()
    {
        const int nPort = peer.Listen();
        ASSERT_NE(nPort, 0);
        Connect(*window, nPort);
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(WaitConnected(*window));
    }
    // The peer's fleet reaches the window.
    void SendPeerFleet(const Fleet& fleet)
    {
        ASSERT_TRUE(peer.Send(FleetMessage(fleet)));
        ASSERT_TRUE(testkit::WaitFor([&] { return Probe::EnemyFleetArrived(*window) != 0; }));
    }
    // The peer fires; returns once the window has judged the shot (it notes the cell first,
    // and judges it in the same call).
    void PeerFires(int nCell)
    {
        Probe::LastShot(*window) = -1;
        ASSERT_TRUE(peer.Send("000" + std::string(CellName(nCell))));
        ASSERT_TRUE(testkit::WaitFor([&] { return Probe::LastShot(*window) == nCell; }));
    }

    testkit::BoxWatcher boxes;
    std::unique_ptr<CQuirnelDlg> window = OpenWindow();
    RawPeer peer;
};

// Two windows of the game in one process, server and client, over loopback.
class TwoWindows : public ::testing::Test {
protected:
    void ConnectBoth()
    {
        const int nPort = FreePort();
        ASSERT_TRUE(ListenOn(*server, nPort));
        Connect(*client, nPort);
        ASSERT_TRUE(WaitConnected(*server));
        ASSERT_TRUE(WaitConnected(*client));
    }
    // Both fleets placed by clicks, both sent and arrived; the server holds the first turn.
    void PlaceBoth()
    {
        PlaceMasts(*server, kFleet);
        PlaceMasts(*client, kMirrorFleet);
        ASSERT_TRUE(testkit::WaitFor(
            [&] { return Probe::EnemyFleetArrived(*server) && Probe::EnemyFleetArrived(*client); }));
        testkit::Pump();
    }

    testkit::BoxWatcher boxes;
    std::unique_ptr<CQuirnelDlg> server = OpenWindow();
    std::unique_ptr<CQuirnelDlg> client = OpenWindow();
};

}  // namespace game

// The fixtures of the window tests: one main window holding the keyboard, one window whose
// opponent is a raw socket, and two windows of the game in this process over loopback.
// Everything runs on the test's one thread; every wait runs the Qt loop and is bounded, and
// none of them waits for a fixed time: a test that must show that nothing happened waits for
// a marker chat line sent behind the bytes under test.
#pragma once

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "RawPeer.h"
#include "WindowDriver.h"
#include "platform/TestSeams.h"

namespace testkit {

// ---- One main window, opened as the program opens it (shown and holding the keyboard) ----------

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(ReopenWindow()); }

    // A fresh window in place of the one before, for a table whose rows each need one.
    void ReopenWindow()
    {
        m_pDlg.reset();
        m_pDlg = std::make_unique<CQuirnelDlg>();
        ASSERT_TRUE(m_pDlg->Create());
        ASSERT_TRUE(Reactivate());
    }

    // Connects the window as a client to a raw listener on loopback, by its own controls; the
    // peer's end of the connection is returned.
    RawPeer ConnectToPeer()
    {
        RawPeer listener = RawPeer::ListenOn(0);
        ConnectTo(*m_pDlg, "loopback", listener.LocalPort());
        RawPeer peer = listener.Accept();
        if (!peer.Valid() || !WaitConnected(*m_pDlg))
            ADD_FAILURE() << "the window did not connect to the listener";
        return peer;
    }

    CQuirnelDlg& Dlg() { return *m_pDlg; }
    QWidget* Surface() { return m_pDlg->GetWidget(); }
    QWidget* Widget(int nID) { return Control(*m_pDlg, nID); }
    template <class W> W* As(int nID) { return qobject_cast<W*>(Widget(nID)); }
    QLineEdit* Edit(int nID) { return testkit::Edit(*m_pDlg, nID); }
    bool IsOpen() { return Surface()->isVisible(); }
    // The number of the control with the keyboard focus, 0 when it is elsewhere.
    int FocusID()
    {
        Reactivate();
        return m_pDlg->GetFocusID();
    }
    // A key pressed where the keyboard focus is.
    void Key(Qt::Key key)
    {
        ASSERT_TRUE(Reactivate());
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    // Without a window manager nobody gives the window the keyboard back when a box closes;
    // a user would click it.
    bool Reactivate()
    {
        if (QApplication::activeWindow() != Surface())
            Surface()->activateWindow();
        return WaitFor([this] { return QApplication::activeWindow() == Surface(); }, 2000);
    }

private:
    std::unique_ptr<CQuirnelDlg> m_pDlg;
};

// ---- One window whose opponent is a raw socket ------------------------------------------------

// The window's own end of the connection to this peer, found among the process's descriptors
// by its addresses, or -1. Tests only look at it (how much is still unread), never read or
// write it.
inline int WindowEndOf(const RawPeer& peer)
{
    sockaddr_storage local{};
    socklen_t n = sizeof local;
    if (::getsockname(peer.Fd(), reinterpret_cast<sockaddr*>(&local), &n) != 0)
        return -1;
    const auto* local4 = reinterpret_cast<const sockaddr_in*>(&local);
    const auto* local6 = reinterpret_cast<const sockaddr_in6*>(&local);
    // A window that listens takes IPv4 peers as mapped IPv6 addresses.
    in6_addr address6 = local6->sin6_addr;
    if (local.ss_family == AF_INET) {
        address6 = in6_addr{};
        address6.s6_addr[10] = address6.s6_addr[11] = 0xFF;
        std::memcpy(&address6.s6_addr[12], &local4->sin_addr, 4);
    }
    // The port sits at the same place in IPv4 and IPv6 addresses.
    const in_port_t localPort = local6->sin6_port;
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_storage remote{};
        socklen_t nRemote = sizeof remote;
        if (fd == peer.Fd() || ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &nRemote) != 0)
            continue;
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&remote);
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&remote);
        if (remote.ss_family == AF_INET && local.ss_family == AF_INET && v4->sin_port == localPort &&
            v4->sin_addr.s_addr == local4->sin_addr.s_addr)
            return fd;
        if (remote.ss_family == AF_INET6 && v6->sin6_port == localPort &&
            std::memcmp(&v6->sin6_addr, &address6, sizeof address6) == 0)
            return fd;
    }
    return -1;
}

inline int QueuedBytes(int fd, unsigned long request)
{
    int n = -1;
    return ::ioctl(fd, request, &n) == 0 ? n : -1;
}

class WindowWithPeer : public ::testing::Test {
protected:
    // The window listens; the peer connects as a client would, over IPv4 or IPv6.
    void ConnectAsServer(int nFamily = AF_INET)
    {
        port = ListenOnAnyPort(*window);
        ASSERT_NE(port, 0) << "the window does not listen";
        fields = ServerFields(0);
        peer = RawPeer::ConnectTo(port, nFamily);
        ASSERT_TRUE(peer.Valid()) << "the window does not take a peer on " << port;
        ASSERT_TRUE(WaitConnected(*window));
    }

    // The peer listens; the window connects to it.
    void ConnectAsClient()
    {
        RawPeer listener = RawPeer::ListenOn(0);
        ASSERT_TRUE(listener.Valid());
        port = listener.LocalPort();
        ConnectTo(*window, "loopback", port);
        fields = ClientFields("loopback", port);
        peer = listener.Accept();
        ASSERT_TRUE(peer.Valid()) << "the window did not connect to " << port;
        ASSERT_TRUE(WaitConnected(*window));
    }

    // True once every byte the peer wrote has reached the window and the window has read it.
    // The window reads and handles a receive in one go on this thread, so then every byte has
    // been through the game's receive handling, even bytes that leave a message unfinished
    // (which a marker behind them would only complete).
    bool WindowHasRead(int nTimeoutMs = 20000)
    {
        const int nWindowFd = WindowEndOf(peer);
        return nWindowFd >= 0 && WaitFor(
                                     [&] {
                                         return QueuedBytes(peer.Fd(), SIOCOUTQ) == 0 &&
                                                QueuedBytes(nWindowFd, SIOCINQ) == 0;
                                     },
                                     nTimeoutMs);
    }

    // Sends bytes from the peer and returns once the window has read and handled them.
    void PeerSends(std::string_view bytes)
    {
        ASSERT_TRUE(peer.Write(bytes));
        ASSERT_TRUE(WindowHasRead()) << "the window did not read what the peer sent";
    }

    // Sends whole messages from the peer, then a marker line; returns once the window lists the
    // marker, so it has handled everything before it.
    void PeerSendsThenMarker(std::string_view bytes)
    {
        const std::string marker = NextMarker();
        // The marker goes in a receive of its own, so bytes that do not frame as the test
        // expects cannot swallow it.
        ASSERT_NO_FATAL_FAILURE(PeerSends(bytes));
        ASSERT_TRUE(peer.Write(ChatMessage(marker)));
        ASSERT_TRUE(WaitFor([&] { return Lines(*window).contains(QString::fromStdString(marker)); }))
            << "the marker behind the bytes did not show";
    }

    // Sends a chat line from the peer and waits until the window lists it.
    ::testing::AssertionResult ChatArrives(const std::string& text)
    {
        const int nBefore = int(Lines(*window).size());
        if (!peer.Write(ChatMessage(text)))
            return ::testing::AssertionFailure() << "the peer could not send";
        const bool arrived = WaitFor([&] {
            return int(Lines(*window).size()) > nBefore && LastLine(*window) == QString::fromStdString(text);
        });
        if (arrived)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\"" << text << "\" did not arrive; last line is \""
                                             << LastLine(*window).toStdString() << "\"";
    }

    // The peer's fleet reaches the window.
    void SendPeerFleet(const Fleet& fleet)
    {
        ASSERT_TRUE(peer.Write(FleetMessage(fleet)));
        ASSERT_TRUE(WaitFor([&] { return Probe::EnemyFleetArrived(*window) != 0; }));
    }

    // The peer fires; returns once the window has judged the shot.
    void PeerFires(int nCell) { ASSERT_NO_FATAL_FAILURE(PeerSendsThenMarker(ShotMessage(nCell))); }

    // What the window has sent since the peer last read: the window sends a marker line of its
    // own behind it, and the peer reads up to the marker. The chat controls must be enabled.
    std::string WindowSent()
    {
        const std::string marker = NextMarker();
        Say(*window, QString::fromStdString(marker));
        return peer.ReadUntil(ChatMessage(marker));
    }

    // The connected peer and the window play a whole game, every byte the window sends checked:
    // each side misses once, then the window sinks the peer's fleet; the end of the game closes
    // the connection and leaves the window at the start.
    void PlayToTheWindowsVictory()
    {
        ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
        PlaceMasts(*window, kFleet);
        EXPECT_EQ(WindowSent(), FleetMessage(kFleet));
        boxes.Clear();
        int nTheirWater = 0;
        while (Holds(kMirrorFleet, nTheirWater))
            ++nTheirWater;
        int nOurWater = 0;
        while (Holds(kFleet, nOurWater))
            ++nOurWater;
        FireAt(*window, nTheirWater);
        EXPECT_EQ(WindowSent(), ShotMessage(nTheirWater));
        ASSERT_NO_FATAL_FAILURE(PeerFires(nOurWater));
        ASSERT_EQ(Probe::EnemyShots(*window)[nOurWater], 1);
        std::string shots;
        for (int nCell : kMirrorFleet) {
            FireAt(*window, nCell);
            shots += ShotMessage(nCell);
        }
        EXPECT_EQ(peer.ReadToEnd(), shots);
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].text, kVictory);
        EXPECT_TRUE(IsAtStart(*window, fields));
    }

    BoxWatcher boxes;  // any box that opens is recorded and closed, never left hanging
    std::unique_ptr<CQuirnelDlg> window = OpenWindow();
    RawPeer peer;
    std::uint16_t port = 0;
    Fields fields;  // what the window's connection fields show once it is back at the start
};

// The window serves and a raw peer is connected to it from the start.
class ServerWithPeer : public WindowWithPeer {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(ConnectAsServer()); }
};

// Windows made while this stands play on after each game, as on a player's first run; the tests
// otherwise have them go back to the start, as the classic game did.
struct PlayingOn {
    PlayingOn() { TestSeams::SetSettingByDefault("connection", "play_again", 1); }
    ~PlayingOn() { TestSeams::SetSettingByDefault("connection", "play_again", 0); }
    PlayingOn(const PlayingOn&) = delete;
    PlayingOn& operator=(const PlayingOn&) = delete;
};

// ---- Two windows of the game in this process, server and client, over loopback ---------------

class TwoWindows : public ::testing::Test {
protected:
    // The server listens on a free port; the client connects to it.
    void ConnectBoth()
    {
        port = ListenOnAnyPort(*server);
        ASSERT_NE(port, 0) << "the window does not listen";
        ConnectTo(*client, "127.0.0.1", port);
        ASSERT_TRUE(WaitFor([&] { return IsConnected(*server) && IsConnected(*client); }));
    }

    // Both fleets placed by clicks, both sent and arrived; the server holds the first turn.
    void PlaceBoth()
    {
        PlaceMasts(*server, kFleet);
        PlaceMasts(*client, kMirrorFleet);
        ASSERT_TRUE(WaitFor([&] {
            return Probe::EnemyFleetArrived(*server) && Probe::EnemyFleetArrived(*client) &&
                   TurnOf(*server) == Turn::Mine;
        }));
    }

    // What each window's connection fields show once it is back at the start.
    Fields FieldsOf(const CQuirnelDlg& window) const
    {
        return &window == server.get() ? ServerFields(0) : ClientFields("127.0.0.1", port);
    }

    // True once both windows have left the connection.
    bool BothAtStart()
    {
        return WaitFor([&] { return !IsConnected(*server) && !IsConnected(*client); });
    }

    BoxWatcher boxes;
    std::uint16_t port = 0;
    std::unique_ptr<CQuirnelDlg> server = OpenWindow();
    std::unique_ptr<CQuirnelDlg> client = OpenWindow();
};

// Two windows connected from the start.
class ConnectedWindows : public TwoWindows {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(ConnectBoth()); }
};

}  // namespace testkit

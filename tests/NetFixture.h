// What the network tests share: main windows driven through their real controls, a raw POSIX
// peer that plays the far side byte by byte, and fixtures that connect them on 127.0.0.1.
// Everything runs on the test's one thread; every wait pumps the Qt loop and is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Probe.h"
#include "TestKit.h"
#include "dialog/QuirnelDlg.h"
#include "resources/resource.h"

namespace net {

using Probe = QuirnelDlgProbe;

inline constexpr const char* kStartInfo = "Uzyskaj polaczenie sieciowe z przeciwnikiem";
inline constexpr const char* kConnectedInfo = "Nastapilo polaczenie, postaw fenrak na swojej planszy";
inline constexpr const char* kCannotConnectInfo = "Nie mozna polaczyc z serwerem, nacisnij Rozlacz";
inline constexpr const char* kBrokenInfo = "Polaczenie zostalo zerwane, nacisnij Rozlacz";
// Long enough for anything on loopback to have arrived and been handled.
inline constexpr int kSettleMs = 150;

// ---- The raw peer ----------------------------------------------------------------------------

inline sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline sockaddr_in6 Loopback6(std::uint16_t port)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_addr = in6addr_loopback;
    return address;
}

// A plain blocking TCP socket. Waits poll with short timeouts and pump the Qt loop in between,
// so the window on the other end keeps running in the same thread.
class RawSocket {
public:
    explicit RawSocket(int fd = -1) : m_fd(fd) {}
    ~RawSocket() { Close(); }
    RawSocket(RawSocket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    RawSocket& operator=(RawSocket&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    // A client of 127.0.0.1:port; invalid when the connection is refused.
    static RawSocket ConnectTo(std::uint16_t port)
    {
        RawSocket raw(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = Loopback(port);
        if (::connect(raw.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            raw.Close();
        return raw;
    }

    // A client of [::1]:port; invalid when the connection is refused.
    static RawSocket ConnectTo6(std::uint16_t port)
    {
        RawSocket raw(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in6 address = Loopback6(port);
        if (::connect(raw.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            raw.Close();
        return raw;
    }

    // A listener on [::1] alone (IPv6 only); port 0 lets the system choose.
    static RawSocket ListenOn6(std::uint16_t port)
    {
        RawSocket raw(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const int one = 1;
        ::setsockopt(raw.m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        const sockaddr_in6 address = Loopback6(port);
        if (::bind(raw.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(raw.m_fd, 5) != 0)
            raw.Close();
        return raw;
    }

    // A listener on any local address; port 0 lets the system choose.
    static RawSocket ListenOn(std::uint16_t port)
    {
        RawSocket raw(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address = Loopback(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(raw.m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(raw.m_fd, 5) != 0)
            raw.Close();
        return raw;
    }

    bool Valid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }

    std::uint16_t LocalPort() const
    {
        // The port sits at the same place in IPv4 and IPv6 addresses.
        sockaddr_in6 address{};
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin6_port);
    }

    // True once the socket is readable (data, end of stream, a pending connection or an error).
    bool WaitReadable(int nTimeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0)
                return true;
            if (timer.elapsed() > nTimeoutMs)
                return false;
            testkit::Pump(5);
        }
    }

    RawSocket Accept(int nTimeoutMs = 5000) const
    {
        if (!WaitReadable(nTimeoutMs))
            return RawSocket();
        return RawSocket(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
    }

    bool Write(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            const ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            bytes.remove_prefix(size_t(n));
        }
        return true;
    }

    // Reads until nCount bytes have come, the stream ends or the time is up.
    std::string Read(size_t nCount, int nTimeoutMs = 5000) const
    {
        std::string got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < nCount) {
            const int nLeft = int(nTimeoutMs - timer.elapsed());
            if (nLeft < 0 || !WaitReadable(nLeft))
                break;
            char buffer[4096];
            const ssize_t n =
                ::recv(m_fd, buffer, std::min(sizeof buffer, nCount - got.size()), MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                break;
            if (n > 0)
                got.append(buffer, size_t(n));
        }
        return got;
    }

    // Whatever arrives while the window runs for nMs.
    std::string ReadFor(int nMs) const
    {
        std::string got;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < nMs) {
            testkit::Pump(5);
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                got.append(buffer, size_t(n));
        }
        return got;
    }

    // True when the peer closed the stream (normally or by a reset) within the time.
    bool SeesEnd(int nTimeoutMs = 5000) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() <= nTimeoutMs) {
            if (!WaitReadable(int(nTimeoutMs - timer.elapsed())))
                return false;
            char buffer[256];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return true;
        }
        return false;
    }

    // Closes so that the other end sees a reset (RST), not a normal end of the stream.
    void ResetAndClose()
    {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }

    void Close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// A port nobody listens on right now: bound once by the system's choice, then released.
inline std::uint16_t FreePort()
{
    RawSocket raw(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address = Loopback(0);
    ::bind(raw.Fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return raw.LocalPort();
}

// ---- The window, driven through its controls -------------------------------------------------

inline std::unique_ptr<CQuirnelDlg> OpenWindow()
{
    auto dlg = std::make_unique<CQuirnelDlg>();
    dlg->Create();
    return dlg;
}

inline QLineEdit* Edit(CQuirnelDlg& dlg, int nID)
{
    return qobject_cast<QLineEdit*>(testkit::Control(dlg, nID));
}
inline QAbstractButton* Button(CQuirnelDlg& dlg, int nID)
{
    return qobject_cast<QAbstractButton*>(testkit::Control(dlg, nID));
}

inline void Click(CQuirnelDlg& dlg, int nID)
{
    QTest::mouseClick(testkit::Control(dlg, nID), Qt::LeftButton);
}

// Key presses for each character. QTest knows only ASCII keys, so any other character comes
// as a press that carries just its text, as an input method delivers it.
inline void KeyIn(QWidget* pWidget, const QString& text)
{
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype n = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, n);
        i += n;
        if (character.at(0).unicode() < 0x80) {
            QTest::keyClick(pWidget, character.at(0).toLatin1());
            continue;
        }
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
        QApplication::sendEvent(pWidget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
        QApplication::sendEvent(pWidget, &release);
    }
}

// Replaces the field's text as a user would: select everything, then type.
inline void Type(CQuirnelDlg& dlg, int nID, const QString& text)
{
    QLineEdit* edit = Edit(dlg, nID);
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        KeyIn(edit, text);
}

inline QString Text(CQuirnelDlg& dlg, int nID)
{
    return Edit(dlg, nID)->text();
}

inline QStringList Lines(CQuirnelDlg& dlg)
{
    auto* list = qobject_cast<QListWidget*>(testkit::Control(dlg, IDC_SENT));
    QStringList lines;
    for (int i = 0; i < list->count(); ++i)
        lines << list->item(i)->text();
    return lines;
}

inline QString LastLine(CQuirnelDlg& dlg)
{
    const QStringList lines = Lines(dlg);
    return lines.isEmpty() ? QString() : lines.back();
}

inline void Listen(CQuirnelDlg& dlg, std::uint16_t port)
{
    Click(dlg, IDC_SERVER);
    Type(dlg, IDC_PORT, QString::number(port));
    Click(dlg, IDC_CONNECT);
}

inline void ConnectTo(CQuirnelDlg& dlg, const QString& host, std::uint16_t port)
{
    Type(dlg, IDC_SERVER_NAME, host);
    Type(dlg, IDC_PORT, QString::number(port));
    Click(dlg, IDC_CONNECT);
}

inline void Say(CQuirnelDlg& dlg, const QString& text)
{
    Type(dlg, IDC_MESSAGE, text);
    Click(dlg, IDC_SEND);
}

// The cell indexes of a board array that hold the value.
inline std::vector<int> CellsHolding(const int (&cells)[kCells], int nValue)
{
    std::vector<int> found;
    for (int i = 0; i < kCells; ++i)
        if (cells[i] == nValue)
            found.push_back(i);
    return found;
}

// ---- What the window shows -------------------------------------------------------------------

inline constexpr int kConnectionControls[] = {IDC_ROLE_GROUP,  IDC_CLIENT,     IDC_SERVER, IDC_SERVER_LABEL,
                                              IDC_SERVER_NAME, IDC_PORT_LABEL, IDC_PORT};
inline constexpr int kChatControls[] = {IDC_MESSAGE_LABEL, IDC_MESSAGE, IDC_SEND};
inline constexpr int kFireControls[] = {IDC_FIRE, IDC_TARGET, IDC_TARGET_LABEL, IDC_FIRE_GROUP};

// The state of the controls in one phase of the connection.
struct Look {
    const char* name;
    bool connectionShown;
    bool connectionEnabled;  // 1000..1006, when shown
    bool connectEnabled;
    bool chatEnabled;
    std::optional<bool> fireEnabled;  // none: whatever the shots so far have made of the turn
};

inline constexpr Look kIdle{"idle", true, true, true, false, false};
inline constexpr Look kLocked{"listening or connecting", true, false, false, false, false};
inline constexpr Look kConnected{"connected", false, false, false, true, false};

inline ::testing::AssertionResult HasLook(CQuirnelDlg& dlg, const Look& look)
{
    QStringList wrong;
    auto expect = [&](int nID, const char* what, bool actual, bool wanted) {
        if (actual != wanted)
            wrong << QString("%1 %2 is %3").arg(nID).arg(what).arg(actual ? "true" : "false");
    };
    for (int nID : kConnectionControls) {
        QWidget* w = testkit::Control(dlg, nID);
        expect(nID, "shown", w->isVisible(), look.connectionShown);
        if (look.connectionShown)
            expect(nID, "enabled", w->isEnabled(), look.connectionEnabled);
    }
    // The frame of the connection settings is hidden with them, but never disabled.
    expect(IDC_CONNECTION_GROUP, "shown", testkit::Control(dlg, IDC_CONNECTION_GROUP)->isVisible(),
           look.connectionShown);
    expect(IDC_CONNECTION_GROUP, "enabled", testkit::Control(dlg, IDC_CONNECTION_GROUP)->isEnabled(), true);
    expect(IDC_CONNECT, "shown", testkit::Control(dlg, IDC_CONNECT)->isVisible(), true);
    expect(IDC_CONNECT, "enabled", testkit::Control(dlg, IDC_CONNECT)->isEnabled(), look.connectEnabled);
    for (int nID : {IDC_DISCONNECT, IDC_SENT, IDC_CLOSE}) {
        expect(nID, "shown", testkit::Control(dlg, nID)->isVisible(), true);
        expect(nID, "enabled", testkit::Control(dlg, nID)->isEnabled(), true);
    }
    for (int nID : kChatControls) {
        expect(nID, "shown", testkit::Control(dlg, nID)->isVisible(), true);
        expect(nID, "enabled", testkit::Control(dlg, nID)->isEnabled(), look.chatEnabled);
    }
    for (int nID : kFireControls) {
        expect(nID, "shown", testkit::Control(dlg, nID)->isVisible(), true);
        if (look.fireEnabled)
            expect(nID, "enabled", testkit::Control(dlg, nID)->isEnabled(), *look.fireEnabled);
    }
    if (wrong.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not " << look.name << ": " << wrong.join(", ").toStdString();
}

// Dark pixels where the banner stands; the painted surface is plain background there otherwise.
inline int BannerInk(CQuirnelDlg& dlg)
{
    const QImage picture = testkit::Picture(dlg);
    int nDark = 0;
    for (int y = 5; y <= 100; ++y)
        for (int x = 110; x <= 400; ++x)
            nDark += qGray(picture.pixel(x, y)) < 96;
    return nDark;
}

// The "Fenrak" banner in 55 points leaves thousands of dark pixels.
inline constexpr int kBannerInk = 1000;

// The start state: idle controls, default settings in the fields, no banner, the start text.
inline ::testing::AssertionResult IsAtStart(CQuirnelDlg& dlg)
{
    ::testing::AssertionResult look = HasLook(dlg, kIdle);
    if (!look)
        return look;
    QStringList wrong;
    if (!Button(dlg, IDC_CLIENT)->isChecked() || Button(dlg, IDC_SERVER)->isChecked())
        wrong << "the client radio is not the one selected";
    if (Text(dlg, IDC_SERVER_NAME) != "loopback")
        wrong << "host is " + Text(dlg, IDC_SERVER_NAME);
    if (Text(dlg, IDC_PORT) != "4000")
        wrong << "port is " + Text(dlg, IDC_PORT);
    if (!Text(dlg, IDC_MESSAGE).isEmpty())
        wrong << "message is " + Text(dlg, IDC_MESSAGE);
    if (Probe::Info(dlg) != kStartInfo)
        wrong << QString("status is ") + static_cast<const char*>(Probe::Info(dlg));
    if (Probe::Connected(dlg) != 0)
        wrong << "still marked connected";
    if (Probe::ConnectSocket(dlg).IsOpen() || Probe::ListenSocket(dlg).IsOpen())
        wrong << "an endpoint still holds a socket";
    if (const int ink = BannerInk(dlg); ink != 0)
        wrong << QString("%1 dark pixels in the banner area").arg(ink);
    if (wrong.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not at start: " << wrong.join("; ").toStdString();
}

// ---- Fixtures --------------------------------------------------------------------------------

// A window in the server role with a raw peer connected to it.
class WindowWithPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        window = OpenWindow();
        Listen(*window, port);
        peer = RawSocket::ConnectTo(port);
        ASSERT_TRUE(peer.Valid()) << "the window does not listen on " << port;
        ASSERT_TRUE(testkit::WaitFor([&] { return Probe::Connected(*window) != 0; }));
    }

    // Sends bytes from the peer and lets the window handle them.
    void PeerSends(std::string_view bytes)
    {
        ASSERT_TRUE(peer.Write(bytes));
        testkit::Pump(kSettleMs);
    }

    // Sends a chat line from the peer and waits until the window lists it.
    ::testing::AssertionResult ChatArrives(const std::string& text)
    {
        const int nBefore = int(Lines(*window).size());
        if (!peer.Write("kkkkk" + text))
            return ::testing::AssertionFailure() << "the peer could not send";
        const bool arrived = testkit::WaitFor([&] {
            return int(Lines(*window).size()) > nBefore && LastLine(*window) == QString::fromStdString(text);
        });
        if (arrived)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "\"" << text << "\" did not arrive; last line is \""
                                             << LastLine(*window).toStdString() << "\"";
    }

    testkit::BoxWatcher boxes;  // any box that opens is recorded and closed, never left hanging
    std::uint16_t port = 0;
    std::unique_ptr<CQuirnelDlg> window;
    RawSocket peer;
};

// Two windows of the game in this process: one listens, the other connects to it.
class TwoWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = FreePort();
        server = OpenWindow();
        client = OpenWindow();
        Listen(*server, port);
        ConnectTo(*client, "127.0.0.1", port);
        ASSERT_TRUE(testkit::WaitFor(
            [&] { return Probe::Connected(*server) != 0 && Probe::Connected(*client) != 0; }));
    }

    bool BothAtStart()
    {
        return testkit::WaitFor(
            [&] { return Probe::Connected(*server) == 0 && Probe::Connected(*client) == 0; });
    }

    testkit::BoxWatcher boxes;
    std::uint16_t port = 0;
    std::unique_ptr<CQuirnelDlg> server;
    std::unique_ptr<CQuirnelDlg> client;
};

}  // namespace net

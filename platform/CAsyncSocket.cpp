// Offers non-blocking TCP endpoints (IPv6 and IPv4) that report readiness, connection outcomes
// and closes as virtual calls on the UI thread. Maps onto the POSIX sockets of posix/ watched by
// QSocketNotifier, with host names looked up by a process of their own, watched the same way.
// Leaves out datagrams, out-of-band data and event masks.
#include "CAsyncSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "posix/HostLookup.h"
#include "posix/Sockets.h"

namespace {

// Everything here runs on the UI thread.
// The endpoint whose next receive fails once, and with which error (set by the tests only).
const CAsyncSocket* g_pFailReceiveOf = nullptr;
int g_failReceiveErrno = 0;
// What looks host names up; the tests put a command of their own in.
HostLookup::Command g_lookupCommand = HostLookup::SystemCommand();
// The lookup processes of all endpoints that are still running.
int g_lookupsRunning = 0;

// How many notification handlers are running right now. While one runs, Qt may still be inside
// the emission that led to it, so objects taking part in that emission are deleted later instead.
int g_handlerDepth = 0;

constexpr int kNoSocket = EBADF;

bool WouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

class HandlerScope {
public:
    HandlerScope() { ++g_handlerDepth; }
    ~HandlerScope() { --g_handlerDepth; }
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
};

}  // namespace

// Owns the socket of one endpoint and the Qt objects that watch it. The context object, its two
// notifiers and the attempt's timer live exactly as long as one socket; queued work is posted to
// the context, so tearing the context down also drops whatever was still waiting for that socket.
class CAsyncSocket::Watcher {
public:
    enum class State {
        Empty,       // no socket
        Bound,       // created, neither listening nor connecting
        Listening,   // announces pending connections
        Resolving,   // waiting for a host name's addresses
        Connecting,  // connect() under way to one of the addresses
        Connected,   // reports data, room to send and the close
        Failed,      // the connect failed; may connect again
        Ended,       // the connection closed; silent until Close
    };

    explicit Watcher(CAsyncSocket& owner) : m_owner(owner) {}
    ~Watcher() { Release(); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    int Fd() const { return m_fd; }
    State GetState() const { return m_state; }

    // Reading is watched again only in a state that reports it.
    void WatchReading(bool bWatch)
    {
        m_bReadWatched = bWatch;
        if (m_read && (m_state == State::Listening || m_state == State::Connected))
            m_read->setEnabled(bWatch);
    }

    void Adopt(int fd, State state, std::uint16_t bindPort)
    {
        m_fd = fd;
        m_state = state;
        m_bindPort = bindPort;
        m_bReadWatched = true;
        m_ctx = new QObject;
        // Made without a descriptor, so they start disabled and watch nothing until asked to.
        m_read = new QSocketNotifier(QSocketNotifier::Read, m_ctx);
        m_write = new QSocketNotifier(QSocketNotifier::Write, m_ctx);
        m_read->setSocket(fd);
        m_write->setSocket(fd);
        m_timer = new QTimer(m_ctx);
        m_timer->setSingleShot(true);
        m_timer->setInterval(std::chrono::milliseconds(kConnectLimit));
        const unsigned generation = m_generation;
        QObject::connect(m_read, &QSocketNotifier::activated, m_ctx, [this, generation] {
            if (generation == m_generation)
                OnReadable();
        });
        QObject::connect(m_write, &QSocketNotifier::activated, m_ctx, [this, generation] {
            if (generation == m_generation)
                OnWritable();
        });
        QObject::connect(m_timer, &QTimer::timeout, m_ctx, [this, generation] {
            if (generation != m_generation)
                return;
            if (m_state == State::Connecting)
                TryNextAddress(ETIMEDOUT);
            else if (m_state == State::Resolving)
                GiveUpLookup();
        });
        if (state == State::Connected) {
            TuneConnection(fd);
            StartConnected();
        }
    }

    void Release()
    {
        ++m_generation;
        EndLookup();
        if (m_ctx) {
            // Disable before the descriptor goes, and cut the connections so that an activation
            // Qt has already collected for this socket reaches nobody.
            for (QSocketNotifier* notifier : {m_read, m_write}) {
                notifier->setEnabled(false);
                QObject::disconnect(notifier, nullptr, nullptr, nullptr);
            }
            m_timer->stop();
            QCoreApplication::removePostedEvents(m_ctx);
            if (g_handlerDepth > 0)
                m_ctx->deleteLater();
            else
                delete m_ctx;
            m_ctx = nullptr;
            m_read = nullptr;
            m_write = nullptr;
            m_timer = nullptr;
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_state = State::Empty;
        m_addresses.clear();
    }

    void StartListening()
    {
        m_state = State::Listening;
        m_read->setEnabled(true);
    }

    // Returns 0 when the attempt is under way (its outcome comes as OnConnect), else the error.
    int Connect(const char* host, std::uint16_t port)
    {
        switch (m_state) {
        case State::Bound:
        case State::Failed:
            break;
        case State::Resolving:
        case State::Connecting:
            return EALREADY;
        case State::Connected:
        case State::Ended:
            return EISCONN;
        default:
            return EINVAL;
        }
        m_port = port;
        if (std::optional<SocketAddress> address = NumericAddress(host, port)) {
            StartAttempts({*address});
            return 0;
        }
        StartLookup(host);
        return 0;
    }

    void WatchWritable()
    {
        if (m_state == State::Connected)
            m_write->setEnabled(true);
    }

private:
    // The lookup counts within the connect limit. Given up (Close, the limit), its process is
    // killed at once: nothing of it waits on, and nothing of it delays a later lookup.
    void StartLookup(const std::string& host)
    {
        m_lookup = std::make_unique<HostLookup>(host, g_lookupCommand);
        m_state = State::Resolving;
        m_timer->start();
        m_bLookupCounted = m_lookup->Running();
        g_lookupsRunning += m_bLookupCounted ? 1 : 0;
        if (m_lookup->Done()) {
            // Told from the event loop, as every other outcome is.
            const unsigned generation = m_generation;
            QMetaObject::invokeMethod(
                m_ctx,
                [this, generation] {
                    if (generation == m_generation && m_state == State::Resolving)
                        OnLookupDone();
                },
                Qt::QueuedConnection);
            return;
        }
        m_lookupNotifier = new QSocketNotifier(m_lookup->Fd(), QSocketNotifier::Read, m_ctx);
        const unsigned generation = m_generation;
        QObject::connect(m_lookupNotifier, &QSocketNotifier::activated, m_ctx, [this, generation] {
            if (generation == m_generation && m_state == State::Resolving && m_lookup->Read())
                OnLookupDone();
        });
    }

    void EndLookup()
    {
        if (m_lookupNotifier) {
            m_lookupNotifier->setEnabled(false);
            QObject::disconnect(m_lookupNotifier, nullptr, nullptr, nullptr);
            m_lookupNotifier->deleteLater();
            m_lookupNotifier = nullptr;
        }
        g_lookupsRunning -= m_bLookupCounted ? 1 : 0;
        m_bLookupCounted = false;
        m_lookup.reset();
    }

    void OnLookupDone()
    {
        std::vector<SocketAddress> addresses;
        for (const std::string& text : m_lookup->Addresses())
            if (std::optional<SocketAddress> address = NumericAddress(text, m_port))
                addresses.push_back(*address);
        EndLookup();
        m_timer->stop();
        if (addresses.empty()) {
            m_state = State::Failed;
            Notify(&CAsyncSocket::OnConnect, WSAHOST_NOT_FOUND);
            return;
        }
        StartAttempts(std::move(addresses));
    }

    // The name server did not answer within the limit: the attempt has timed out.
    void GiveUpLookup()
    {
        EndLookup();
        FinishConnect(ETIMEDOUT);
    }

    void StartAttempts(std::vector<SocketAddress> addresses)
    {
        m_addresses = std::move(addresses);
        m_nextAddress = 0;
        m_state = State::Connecting;
        TryNextAddress(0);
    }

    // Starts the attempt at the next address that gets as far as being under way; when none is
    // left, the attempt has failed with the last address's error. Even a failure found inside
    // Connect itself is reported later, as a single OnConnect, like any other outcome.
    void TryNextAddress(int lastError)
    {
        m_timer->stop();
        while (m_nextAddress < m_addresses.size()) {
            const int err = StartAttempt(m_addresses[m_nextAddress++]);
            if (err == 0)
                return;
            lastError = err;
        }
        const unsigned generation = m_generation;
        QMetaObject::invokeMethod(
            m_ctx,
            [this, generation, lastError] {
                if (generation == m_generation && m_state == State::Connecting)
                    FinishConnect(lastError);
            },
            Qt::QueuedConnection);
    }

    // Each address gets a socket of its own family: a socket whose attempt failed is spent.
    int StartAttempt(const SocketAddress& address)
    {
        m_read->setEnabled(false);
        m_write->setEnabled(false);
        const int fd = OpenBound(address.Family(), m_bindPort);
        if (fd < 0)
            return errno;
        ::close(m_fd);
        m_fd = fd;
        m_read->setSocket(fd);
        m_write->setSocket(fd);
        TuneConnection(fd);
        if (::connect(fd, address.Get(), address.length) != 0 && errno != EINPROGRESS && errno != EINTR)
            return errno;
        // Writability marks the end of the attempt, whichever way it went.
        m_write->setEnabled(true);
        m_timer->start();
        return 0;
    }

    void FinishConnect(int err)
    {
        m_timer->stop();
        m_addresses.clear();
        if (err == 0) {
            StartConnected();
        } else {
            m_state = State::Failed;
            m_read->setEnabled(false);
            m_write->setEnabled(false);
        }
        Notify(&CAsyncSocket::OnConnect, err);
    }

    // A standing connection reports incoming data and, once, that it can take data to send.
    void StartConnected()
    {
        m_state = State::Connected;
        m_read->setEnabled(true);
        m_write->setEnabled(true);
    }

    void OnReadable()
    {
        if (!m_bReadWatched) {
            m_read->setEnabled(false);
            return;
        }
        if (m_state == State::Listening) {
            Notify(&CAsyncSocket::OnAccept, 0);
            return;
        }
        if (m_state != State::Connected) {
            m_read->setEnabled(false);
            return;
        }
        // Peek rather than trust readiness: data still waiting comes first, and only once it is
        // all read does an end of stream or an error show, which then closes the connection.
        char byte = 0;
        const ssize_t n = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0) {
            Notify(&CAsyncSocket::OnReceive, 0);
            return;
        }
        const int err = n == 0 ? 0 : errno;
        if (n < 0 && (WouldBlock(err) || err == EINTR))
            return;
        m_state = State::Ended;
        m_read->setEnabled(false);
        m_write->setEnabled(false);
        Notify(&CAsyncSocket::OnClose, err);
    }

    void OnWritable()
    {
        if (m_state == State::Connecting) {
            int err = 0;
            socklen_t length = sizeof err;
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
                err = errno;
            if (err == 0)
                FinishConnect(0);
            else
                TryNextAddress(err);
            return;
        }
        // Writability is watched only until it is reported; a writable socket would fire forever.
        m_write->setEnabled(false);
        if (m_state == State::Connected)
            Notify(&CAsyncSocket::OnSend, 0);
    }

    // The handler may close or even destroy the endpoint: nothing of this object is touched after.
    void Notify(void (CAsyncSocket::*handler)(int), int code)
    {
        HandlerScope scope;
        (m_owner.*handler)(code);
    }

    CAsyncSocket& m_owner;
    int m_fd = -1;
    State m_state = State::Empty;
    unsigned m_generation = 0;
    QObject* m_ctx = nullptr;
    QSocketNotifier* m_read = nullptr;
    QSocketNotifier* m_write = nullptr;
    QTimer* m_timer = nullptr;
    std::unique_ptr<HostLookup> m_lookup;
    QSocketNotifier* m_lookupNotifier = nullptr;
    bool m_bLookupCounted = false;  // in g_lookupsRunning
    std::uint16_t m_bindPort = 0;
    std::uint16_t m_port = 0;
    bool m_bReadWatched = true;
    std::vector<SocketAddress> m_addresses;
    std::size_t m_nextAddress = 0;
};

CAsyncSocket::CAsyncSocket() : m_pWatcher(std::make_unique<Watcher>(*this))
{
}

CAsyncSocket::~CAsyncSocket()
{
    if (g_pFailReceiveOf == this)
        g_pFailReceiveOf = nullptr;
    CAsyncSocket::Close();
}

BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long /*lEvent*/,
                          const char* /*lpszSocketAddress*/)
{
    if (IsOpen()) {
        m_nLastError = EISCONN;
        return FALSE;
    }
    if (nSocketType != SOCK_STREAM) {
        m_nLastError = ESOCKTNOSUPPORT;
        return FALSE;
    }
    const auto port = std::uint16_t(nSocketPort & 0xFFFF);
    const int fd = OpenBoundAnyFamily(port);
    if (fd < 0) {
        m_nLastError = errno;
        return FALSE;
    }
    m_pWatcher->Adopt(fd, Watcher::State::Bound, port);
    return TRUE;
}

BOOL CAsyncSocket::Listen(int nConnectionBacklog)
{
    if (!IsOpen()) {
        m_nLastError = kNoSocket;
        return FALSE;
    }
    const Watcher::State state = m_pWatcher->GetState();
    if (state != Watcher::State::Bound && state != Watcher::State::Listening) {
        m_nLastError = EINVAL;
        return FALSE;
    }
    if (::listen(m_pWatcher->Fd(), nConnectionBacklog) != 0) {
        m_nLastError = errno;
        return FALSE;
    }
    m_pWatcher->StartListening();
    return TRUE;
}

BOOL CAsyncSocket::AsyncSelect(long lEvent)
{
    if (!IsOpen()) {
        m_nLastError = kNoSocket;
        return FALSE;
    }
    m_pWatcher->WatchReading((lEvent & (FD_ACCEPT | FD_READ | FD_CLOSE)) != 0);
    return TRUE;
}

BOOL CAsyncSocket::Connect(const char* lpszHostAddress, UINT nHostPort)
{
    if (!IsOpen()) {
        m_nLastError = kNoSocket;
        return FALSE;
    }
    if (!lpszHostAddress) {
        m_nLastError = EINVAL;
        return FALSE;
    }
    const int err = m_pWatcher->Connect(lpszHostAddress, std::uint16_t(nHostPort & 0xFFFF));
    // Even a good start answers "would block": the outcome is reported by OnConnect.
    m_nLastError = err ? err : EWOULDBLOCK;
    return FALSE;
}

BOOL CAsyncSocket::Accept(CAsyncSocket& rConnectedSocket)
{
    if (!IsOpen()) {
        m_nLastError = kNoSocket;
        return FALSE;
    }
    if (rConnectedSocket.IsOpen()) {
        m_nLastError = EISCONN;
        return FALSE;
    }
    const int fd = ::accept4(m_pWatcher->Fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        m_nLastError = errno;
        return FALSE;
    }
    rConnectedSocket.m_pWatcher->Adopt(fd, Watcher::State::Connected, 0);
    return TRUE;
}

int CAsyncSocket::Receive(void* lpBuf, int nBufLen, int nFlags)
{
    if (g_pFailReceiveOf == this) {
        g_pFailReceiveOf = nullptr;
        m_nLastError = g_failReceiveErrno;
        return SOCKET_ERROR;
    }
    if (!IsOpen()) {
        m_nLastError = kNoSocket;
        return SOCKET_ERROR;
    }
    if (nBufLen < 0 || (!lpBuf && nBufLen > 0)) {
        m_nLastError = EINVAL;
        return SOCKET_ERROR;
    }
    const ssize_t n =
        ::recv(m_pWatcher->Fd(), lpBuf, std::size_t(nBufLen), (nFlags & (MSG_OOB | MSG_PEEK)) | MSG_DONTWAIT);
    if (n < 0) {
        m_nLastError = errno;
        return SOCKET_ERROR;
    }
    return int(n);
}

int CAsyncSocket::Send(const void* lpBuf, int nBufLen, int nFlags)
{
    if (!IsOpen()) {
        m_nLastError = kNoSocket;
        return SOCKET_ERROR;
    }
    if (nBufLen < 0 || (!lpBuf && nBufLen > 0)) {
        m_nLastError = EINVAL;
        return SOCKET_ERROR;
    }
    // A peer that has gone must show as an error here, never as a signal that ends the program.
    const ssize_t n = ::send(m_pWatcher->Fd(), lpBuf, std::size_t(nBufLen),
                             (nFlags & MSG_OOB) | MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
        m_nLastError = errno;
        if (WouldBlock(m_nLastError))
            m_pWatcher->WatchWritable();
        return SOCKET_ERROR;
    }
    return int(n);
}

void CAsyncSocket::Close()
{
    if (IsOpen())
        m_pWatcher->Release();
}

BOOL CAsyncSocket::IsOpen() const
{
    return m_pWatcher->Fd() >= 0 ? TRUE : FALSE;
}

BOOL CAsyncSocket::GetPeerName(CString& rPeerAddress, UINT& rPeerPort) const
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (!IsOpen() || ::getpeername(m_pWatcher->Fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return FALSE;
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(peer);
        if (IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr))
            ::inet_ntop(AF_INET, &in6.sin6_addr.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        rPeerPort = ntohs(in6.sin6_port);
    } else {
        const auto& in = reinterpret_cast<const sockaddr_in&>(peer);
        ::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        rPeerPort = ntohs(in.sin_port);
    }
    rPeerAddress = text;
    return TRUE;
}

UINT CAsyncSocket::GetLocalPort() const
{
    if (!IsOpen())
        return 0;
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_pWatcher->Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    // The port sits at the same place in both families' addresses.
    return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
}

BOOL CAsyncSocket::GetSockOpt(int nOptionName, void* lpOptionValue, int* lpOptionLen, int nLevel) const
{
    if (!IsOpen() || !lpOptionLen || *lpOptionLen < 0)
        return FALSE;
    auto length = socklen_t(*lpOptionLen);
    if (::getsockopt(m_pWatcher->Fd(), nLevel, nOptionName, lpOptionValue, &length) != 0)
        return FALSE;
    *lpOptionLen = int(length);
    return TRUE;
}

void CAsyncSocket::FailNextReceive(const CAsyncSocket* pEndpoint, int nErrno)
{
    g_pFailReceiveOf = pEndpoint;
    g_failReceiveErrno = nErrno;
}

void CAsyncSocket::SetHostLookupCommand(std::vector<std::string> command)
{
    g_lookupCommand = command.empty() ? HostLookup::SystemCommand() : std::move(command);
}

int CAsyncSocket::LookupsRunning()
{
    return g_lookupsRunning;
}

void CAsyncSocket::OnReceive(int)
{
}
void CAsyncSocket::OnSend(int)
{
}
void CAsyncSocket::OnOutOfBandData(int)
{
}
void CAsyncSocket::OnAccept(int)
{
}
void CAsyncSocket::OnConnect(int)
{
}
void CAsyncSocket::OnClose(int)
{
}

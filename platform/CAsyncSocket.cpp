// Offers non-blocking TCP endpoints (IPv6 and IPv4) that report readiness, connection outcomes
// and closes as virtual calls on the UI thread. Maps onto POSIX sockets watched by QSocketNotifier,
// with host names looked up on Qt's bounded thread pool. Leaves out datagrams, out-of-band data and
// event masks.
#include "CAsyncSocket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>

namespace {

// Everything below except the lookup itself runs on the UI thread.
// The endpoint whose next receive fails once, and with which error (set by the tests only).
const CAsyncSocket* g_pFailReceiveOf = nullptr;
int g_failReceiveErrno = 0;
std::function<std::vector<std::string>(const std::string&)> g_hostLookup;

// How many notification handlers are running right now. While one runs, Qt may still be inside
// the emission that led to it, so objects taking part in that emission are deleted later instead.
int g_handlerDepth = 0;

std::atomic<int> g_lookupsInFlight{0};

constexpr int kNoSocket = EBADF;

// One address to connect to, as the system takes it.
struct PeerAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int Family() const { return storage.ss_family; }
};

// One host name lookup. The lookup thread and the endpoint share it; the thread hands its answer
// to target only while the endpoint still waits for it, and the endpoint stops waiting under
// the same mutex, so nothing is posted to a context object that is about to go.
struct Lookup {
    std::mutex mutex;
    QObject* target = nullptr;
};

std::optional<PeerAddress> NumericAddress(const std::string& text, std::uint16_t port)
{
    PeerAddress address;
    in_addr v4{};
    in6_addr v6{};
    if (::strcasecmp(text.c_str(), "loopback") == 0 || ::inet_aton(text.c_str(), &v4) != 0) {
        if (::strcasecmp(text.c_str(), "loopback") == 0)
            v4.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_port = htons(port);
        in.sin_addr = v4;
        std::memcpy(&address.storage, &in, sizeof in);
        address.length = sizeof in;
        return address;
    }
    // An IPv6 address may come in brackets, as it is written before a port.
    std::string bare = text;
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    if (::inet_pton(AF_INET6, bare.c_str(), &v6) == 1) {
        sockaddr_in6 in6{};
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        in6.sin6_addr = v6;
        std::memcpy(&address.storage, &in6, sizeof in6);
        address.length = sizeof in6;
        return address;
    }
    return std::nullopt;
}

// Every address of a name, in the resolver's order, IPv6 and IPv4 alike.
std::vector<std::string> SystemLookup(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<std::string> addresses;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0)
        return addresses;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(ai->ai_addr, ai->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0)
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

void SetNoDelay(int fd)
{
    // The game exchanges short moves; waiting to coalesce them only adds latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A peer that vanishes without a word (machine off, cable out) is found within about a minute:
// probes after 30 s of silence, three of them 10 s apart, and the same limit on data that is
// never acknowledged.
void SetKeepAlive(int fd)
{
    const int on = 1, idle = 30, interval = 10, count = 3;
    const unsigned userTimeoutMs = 60000;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

// A socket of the family bound to the port on any local address; -1 with errno set on failure.
int OpenBound(int family, std::uint16_t port)
{
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A server must be able to listen on its port again right after a game, while the old
    // connection lingers; a port another listener holds is still refused.
    const int one = 1, zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    int result;
    if (family == AF_INET6) {
        // One socket for both families: IPv4 peers arrive as mapped addresses.
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_port = htons(port);
        local.sin6_addr = in6addr_any;
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    } else {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        result = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    }
    if (result != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// IPv6 and IPv4 on one socket, or IPv4 alone where the system has no IPv6.
int OpenBoundAnyFamily(std::uint16_t port)
{
    const int fd = OpenBound(AF_INET6, port);
    if (fd >= 0 || (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL && errno != EPROTONOSUPPORT))
        return fd;
    return OpenBound(AF_INET, port);
}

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

    void Adopt(int fd, State state, std::uint16_t bindPort)
    {
        m_fd = fd;
        m_state = state;
        m_bindPort = bindPort;
        m_ctx = new QObject;
        // Made without a descriptor, so they start disabled and watch nothing until asked to.
        m_read = new QSocketNotifier(QSocketNotifier::Read, m_ctx);
        m_write = new QSocketNotifier(QSocketNotifier::Write, m_ctx);
        m_read->setSocket(fd);
        m_write->setSocket(fd);
        m_timer = new QTimer(m_ctx);
        m_timer->setSingleShot(true);
        m_timer->setInterval(kConnectTimeoutMs);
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
            if (generation == m_generation && m_state == State::Connecting)
                TryNextAddress(ETIMEDOUT);
        });
        if (state == State::Connected) {
            SetKeepAlive(fd);
            StartConnected();
        }
    }

    void Release()
    {
        ++m_generation;
        if (m_lookup) {
            std::lock_guard lock(m_lookup->mutex);
            m_lookup->target = nullptr;
        }
        m_lookup.reset();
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
        if (std::optional<PeerAddress> address = NumericAddress(host, port)) {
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
    void StartLookup(const std::string& host)
    {
        auto lookup = std::make_shared<Lookup>();
        lookup->target = m_ctx;
        HostLookup resolve = g_hostLookup;
        Watcher* self = this;
        ++g_lookupsInFlight;
        // Qt's pool bounds the lookup threads and waits for them before the application ends.
        QThreadPool::globalInstance()->start([lookup, host, self, resolve = std::move(resolve)] {
            std::vector<std::string> found = resolve ? resolve(host) : SystemLookup(host);
            {
                std::lock_guard lock(lookup->mutex);
                // The target still existing means the endpoint still waits, and since the
                // context is torn down before the watcher, self is alive when this runs.
                if (lookup->target)
                    QMetaObject::invokeMethod(
                        lookup->target,
                        [lookup, self, found = std::move(found)] { self->OnLookupDone(lookup, found); },
                        Qt::QueuedConnection);
            }
            --g_lookupsInFlight;
        });
        m_lookup = std::move(lookup);
        m_state = State::Resolving;
    }

    void OnLookupDone(const std::shared_ptr<Lookup>& lookup, const std::vector<std::string>& found)
    {
        if (lookup != m_lookup || m_state != State::Resolving)
            return;
        m_lookup.reset();
        std::vector<PeerAddress> addresses;
        for (const std::string& text : found)
            if (std::optional<PeerAddress> address = NumericAddress(text, m_port))
                addresses.push_back(*address);
        if (addresses.empty()) {
            m_state = State::Failed;
            Notify(&CAsyncSocket::OnConnect, WSAHOST_NOT_FOUND);
            return;
        }
        StartAttempts(std::move(addresses));
    }

    void StartAttempts(std::vector<PeerAddress> addresses)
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
    int StartAttempt(const PeerAddress& address)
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
        SetNoDelay(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0 &&
            errno != EINPROGRESS && errno != EINTR)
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
            SetKeepAlive(m_fd);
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
    std::shared_ptr<Lookup> m_lookup;
    std::uint16_t m_bindPort = 0;
    std::uint16_t m_port = 0;
    std::vector<PeerAddress> m_addresses;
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
    SetNoDelay(fd);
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

void CAsyncSocket::SetHostLookup(HostLookup fn)
{
    g_hostLookup = std::move(fn);
}

int CAsyncSocket::LookupsInFlight()
{
    return g_lookupsInFlight.load();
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

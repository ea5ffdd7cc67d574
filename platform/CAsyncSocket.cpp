// Offers non-blocking IPv4 TCP endpoints that report readiness, connection outcomes and closes
// as virtual calls on the UI thread. Maps onto POSIX sockets watched by QSocketNotifier, with host
// names looked up on a short-lived thread. Leaves out datagrams, out-of-band data and event masks.

// The system's socket headers come before the layer's: they name SOCK_STREAM themselves, and the
// layer's types only supply it where they are absent.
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
#include <system_error>
#include <thread>
#include <utility>

#include "CAsyncSocket.h"

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>

namespace {

// Everything below except the lookup hand-back runs on the UI thread.
int g_failNextReceive = 0;
CAsyncSocket::HostLookup g_hostLookup;

// How many notification handlers are running right now. While one runs, Qt may still be inside
// the emission that led to it, so objects taking part in that emission are deleted later instead.
int g_handlerDepth = 0;

// Trivially destructible, so a lookup thread still running at process exit can decrement it safely.
std::atomic<int> g_lookupsInFlight{0};

constexpr int kNoSocket = EBADF;

// One host name lookup. The lookup thread and the endpoint share it; the thread hands its answer
// to target only while the endpoint still waits for it, and the endpoint stops waiting under
// the same mutex, so nothing is posted to a context object that is about to go.
struct Lookup {
    std::mutex mutex;
    QObject* target = nullptr;
};

std::optional<std::uint32_t> SystemLookup(const std::string& name)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<std::uint32_t> address;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr && ai->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in{};
            std::memcpy(&in, ai->ai_addr, sizeof in);
            address = ntohl(in.sin_addr.s_addr);
            break;
        }
    }
    ::freeaddrinfo(found);
    return address;
}

void SetNoDelay(int fd)
{
    // The game exchanges short moves; waiting to coalesce them only adds latency.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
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

// Owns the socket of one endpoint and the Qt objects that watch it. The context object and its
// two notifiers live exactly as long as one socket; queued work is posted to the context, so
// tearing the context down also drops whatever was still waiting for that socket.
class CAsyncSocket::Watcher {
public:
    enum class State {
        Empty,       // no socket
        Bound,       // created, neither listening nor connecting
        Listening,   // announces pending connections
        Resolving,   // waiting for a host name's address
        Connecting,  // connect() under way
        Connected,   // reports data, room to send and the close
        Failed,      // the connect failed; silent, but may connect again
        Ended,       // the connection closed; silent until Close
    };

    explicit Watcher(CAsyncSocket& owner) : m_owner(owner) {}
    ~Watcher() { Release(); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    int Fd() const { return m_fd; }
    State GetState() const { return m_state; }

    void Adopt(int fd, State state)
    {
        m_fd = fd;
        m_state = state;
        m_ctx = new QObject;
        // Made without a descriptor, so they start disabled and watch nothing until asked to.
        m_read = new QSocketNotifier(QSocketNotifier::Read, m_ctx);
        m_write = new QSocketNotifier(QSocketNotifier::Write, m_ctx);
        m_read->setSocket(fd);
        m_write->setSocket(fd);
        const unsigned generation = m_generation;
        QObject::connect(m_read, &QSocketNotifier::activated, m_ctx, [this, generation] {
            if (generation == m_generation)
                OnReadable();
        });
        QObject::connect(m_write, &QSocketNotifier::activated, m_ctx, [this, generation] {
            if (generation == m_generation)
                OnWritable();
        });
        if (state == State::Connected)
            StartConnected();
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
            QCoreApplication::removePostedEvents(m_ctx);
            if (g_handlerDepth > 0)
                m_ctx->deleteLater();
            else
                delete m_ctx;
            m_ctx = nullptr;
            m_read = nullptr;
            m_write = nullptr;
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_state = State::Empty;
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
        in_addr address{};
        if (::strcasecmp(host, "loopback") == 0) {
            StartConnect(INADDR_LOOPBACK, port);
        } else if (::inet_aton(host, &address) != 0) {
            StartConnect(ntohl(address.s_addr), port);
        } else {
            return StartLookup(host, port);
        }
        return 0;
    }

    void WatchWritable()
    {
        if (m_state == State::Connected)
            m_write->setEnabled(true);
    }

private:
    int StartLookup(const std::string& host, std::uint16_t port)
    {
        auto lookup = std::make_shared<Lookup>();
        lookup->target = m_ctx;
        HostLookup resolve = g_hostLookup;
        Watcher* self = this;
        ++g_lookupsInFlight;
        try {
            std::thread([lookup, host, port, self, resolve = std::move(resolve)] {
                const std::optional<std::uint32_t> address = resolve ? resolve(host) : SystemLookup(host);
                {
                    std::lock_guard lock(lookup->mutex);
                    // The target still existing means the endpoint still waits, and since the
                    // context is torn down before the watcher, self is alive when this runs.
                    if (lookup->target)
                        QMetaObject::invokeMethod(
                            lookup->target,
                            [lookup, self, address, port] { self->OnLookupDone(lookup, address, port); },
                            Qt::QueuedConnection);
                }
                --g_lookupsInFlight;
            }).detach();
        } catch (const std::system_error& e) {
            --g_lookupsInFlight;
            return e.code().value() ? e.code().value() : EAGAIN;
        }
        m_lookup = std::move(lookup);
        m_state = State::Resolving;
        return 0;
    }

    void OnLookupDone(const std::shared_ptr<Lookup>& lookup, std::optional<std::uint32_t> address,
                      std::uint16_t port)
    {
        if (lookup != m_lookup || m_state != State::Resolving)
            return;
        m_lookup.reset();
        if (!address) {
            // An unknown host ends the attempt without a word, and the endpoint may try again.
            m_state = State::Bound;
            return;
        }
        StartConnect(*address, port);
    }

    void StartConnect(std::uint32_t address, std::uint16_t port)
    {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(port);
        peer.sin_addr.s_addr = htonl(address);
        SetNoDelay(m_fd);
        m_state = State::Connecting;
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0 ||
            errno == EINPROGRESS || errno == EINTR) {
            // Writability marks the end of the attempt, whichever way it went.
            m_write->setEnabled(true);
            return;
        }
        // Failed at once: still report it later, as a single OnConnect, like any other outcome.
        const int err = errno;
        const unsigned generation = m_generation;
        QMetaObject::invokeMethod(
            m_ctx,
            [this, generation, err] {
                if (generation == m_generation && m_state == State::Connecting)
                    FinishConnect(err);
            },
            Qt::QueuedConnection);
    }

    void FinishConnect(int err)
    {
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
            FinishConnect(err);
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
    std::shared_ptr<Lookup> m_lookup;
};

CAsyncSocket::CAsyncSocket() : m_pWatcher(std::make_unique<Watcher>(*this))
{
}

CAsyncSocket::~CAsyncSocket()
{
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
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_nLastError = errno;
        return FALSE;
    }
    // A server must be able to listen on its port again right after a game, while the old
    // connection lingers; a port another listener holds is still refused.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(std::uint16_t(nSocketPort & 0xFFFF));
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        m_nLastError = errno;
        ::close(fd);
        return FALSE;
    }
    m_pWatcher->Adopt(fd, Watcher::State::Bound);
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
    rConnectedSocket.m_pWatcher->Adopt(fd, Watcher::State::Connected);
    return TRUE;
}

int CAsyncSocket::Receive(void* lpBuf, int nBufLen, int nFlags)
{
    if (g_failNextReceive != 0) {
        m_nLastError = std::exchange(g_failNextReceive, 0);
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
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(m_pWatcher->Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    return ntohs(local.sin_port);
}

void CAsyncSocket::FailNextReceiveForTest(int nErrno)
{
    g_failNextReceive = nErrno;
}

void CAsyncSocket::SetHostLookupForTest(HostLookup fn)
{
    g_hostLookup = std::move(fn);
}

int CAsyncSocket::LookupsInFlightForTest()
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

/*
 * Turns host texts and ports into socket addresses, opens listening and connecting TCP sockets on
 * them, and sends over and closes the connections. Addresses of both families travel as one
 * SocketAddress, whose length tells the kernel how much of the storage counts. The functions that
 * open a socket hand it to the caller on success; on failure they close it and leave the first
 * error in errno, so it is saved around close(). Waits go through a Deadline, so a silent peer
 * cannot hold a caller beyond its bound.
 */
#include "Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The result is dropped: an option the system refuses leaves the socket usable, just without that
// option.
void SetInt(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// The storage starts zeroed and takes either family's structure; length records the size of the
// one copied in, which bind() and connect() need, not the size of the storage.
template <typename Address> SocketAddress Wrap(const Address& address)
{
    SocketAddress wrapped;
    std::memcpy(&wrapped.storage, &address, sizeof address);
    wrapped.length = sizeof address;
    return wrapped;
}

SocketAddress Ipv4(in_addr address, std::uint16_t port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr = address;
    return Wrap(in);
}

SocketAddress Ipv6(const in6_addr& address, std::uint16_t port, std::uint32_t scope = 0)
{
    sockaddr_in6 in6{};
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(port);
    in6.sin6_addr = address;
    in6.sin6_scope_id = scope;
    return Wrap(in6);
}

// The interface after the '%' of a link-local address, by name or by number; nothing for an
// interface this machine does not have.
std::optional<std::uint32_t> ScopeOf(const std::string& interface)
{
    // A text that ends in '%', such as "fe80::1%", names no interface.
    if (interface.empty())
        return std::nullopt;
    if (const unsigned index = ::if_nametoindex(interface.c_str()))
        return index;
    // Names come first, so digits are read as an index only when no interface bears them as its
    // name.
    char* end = nullptr;
    const unsigned long number = std::strtoul(interface.c_str(), &end, 10);
    // "3" passes; "3x" stops before the end of the text, and 0 is the system's value for no
    // interface.
    if (*end != '\0' || number == 0 || number > UINT32_MAX)
        return std::nullopt;
    return std::uint32_t(number);
}

// Takes over fd: the caller gets it back bound, or gets -1 and must not close it again.
int BindOrClose(int fd, const SocketAddress& address)
{
    if (::bind(fd, address.Get(), address.length) == 0)
        return fd;
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
}

}  // namespace

std::optional<SocketAddress> NumericAddress(std::string_view host, std::uint16_t port)
{
    // The C functions below need a terminated text, which a string_view does not promise.
    const std::string text(host);
    if (::strcasecmp(text.c_str(), "loopback") == 0)
        return Ipv4(in_addr{htonl(INADDR_LOOPBACK)}, port);
    in_addr v4{};
    // inet_aton also takes shortened forms: "10.1" becomes 10.0.0.1.
    if (::inet_aton(text.c_str(), &v4) != 0)
        return Ipv4(v4, port);
    std::string bare = text;
    // "[::1]" has five characters and becomes "::1"; "[]" is left as it is and fails to parse
    // below.
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    // A link-local address means nothing without the interface it is reached through.
    std::uint32_t scope = 0;
    if (const std::size_t percent = bare.find('%'); percent != std::string::npos) {
        const std::optional<std::uint32_t> interface = ScopeOf(bare.substr(percent + 1));
        if (!interface)
            return std::nullopt;
        scope = *interface;
        // inet_pton knows no '%', so the interface is cut off once it has been read:
        // "fe80::1%eth0" leaves "fe80::1".
        bare.resize(percent);
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, bare.c_str(), &v6) == 1)
        return Ipv6(v6, port, scope);
    return std::nullopt;
}

// A server must be able to listen on its port again right after a game, while the old
// connection lingers; a port another listener holds is still refused.
int OpenBound(int family, std::uint16_t port)
{
    // Setting both flags in the call itself leaves no moment in which another thread could fork
    // and pass the descriptor on to a new program.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (family == AF_INET6) {
        // The system's default may limit an IPv6 socket to IPv6 peers, and the choice must be made
        // before bind().
        SetInt(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
        return BindOrClose(fd, Ipv6(in6addr_any, port));
    }
    return BindOrClose(fd, Ipv4(in_addr{htonl(INADDR_ANY)}, port));
}

int OpenBoundAnyFamily(std::uint16_t port)
{
    const int fd = OpenBound(AF_INET6, port);
    // Only errors that mean IPv6 is unavailable lead to IPv4. A port already in use is reported as
    // it is, since an IPv4 socket would not cure it.
    if (fd >= 0 || (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL && errno != EPROTONOSUPPORT))
        return fd;
    return OpenBound(AF_INET, port);
}

int OpenListener(std::uint16_t port, bool bLoopbackOnly, int nBacklog)
{
    int fd = -1;
    if (bLoopbackOnly) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;
        SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
        // A failed bind has closed the socket already and makes fd -1, which the common check
        // below catches.
        fd = BindOrClose(fd, Ipv4(in_addr{htonl(INADDR_LOOPBACK)}, port));
    } else {
        fd = OpenBoundAnyFamily(port);
    }
    if (fd < 0)
        return -1;
    if (::listen(fd, nBacklog) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

std::uint16_t LocalPort(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return 0;
    // The port sits at the same place in both families' addresses.
    return ntohs(reinterpret_cast<const sockaddr_in*>(&local)->sin_port);
}

std::string PeerAddressText(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (fd < 0 || ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void* pAddress =
        peer.ss_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr);
    return ::inet_ntop(peer.ss_family, pAddress, text, sizeof text) ? text : std::string();
}

// Starts the connection without blocking, waits until the socket is writable, then asks for the
// outcome, because a refused connection makes a socket writable too.
int ConnectBounded(const SocketAddress& address, const Deadline& deadline)
{
    const int fd = ::socket(address.Family(), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int error = 0;
    if (::connect(fd, address.Get(), address.length) != 0) {
        error = errno;
        socklen_t length = sizeof error;
        // The branches share one variable: getsockopt overwrites EINPROGRESS with the outcome, 0
        // for success, so an error still set afterwards means there is no connection.
        if (error == EINPROGRESS && !deadline.WaitFor(fd, POLLOUT))
            error = deadline.Interrupted() ? ECANCELED : ETIMEDOUT;
        else if (error == EINPROGRESS && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            error = errno;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int ConnectWithin(const SocketAddress& address, std::chrono::milliseconds timeout)
{
    // The connection is made non-blocking to keep the time limit; only a finished one is switched
    // to blocking.
    const int fd = ConnectBounded(address, Deadline(timeout));
    if (fd < 0)
        return -1;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    TuneConnection(fd);
    return fd;
}

void TuneConnection(int fd)
{
    SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    // An idle connection is given up after about 30 + 3 * 10 = 60 seconds, the same as
    // kUserTimeout.
    SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, int(kKeepAliveIdle.count()));
    SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, int(kKeepAliveInterval.count()));
    SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
    // The same limit for data that is never acknowledged.
    const unsigned userTimeoutMs = unsigned(std::chrono::milliseconds(kUserTimeout).count());
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

bool SendAll(int fd, std::string_view bytes, const Deadline& deadline)
{
    while (!bytes.empty()) {
        // MSG_DONTWAIT keeps the deadline in charge on blocking sockets too, such as those from
        // ConnectWithin.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!deadline.WaitFor(fd, POLLOUT))
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        // send() may take only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// Reads only what has already arrived, without waiting for more, and closes fd, which the caller
// must not use afterwards.
void CloseNormally(int fd)
{
    char buffer[1024];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}

// The far end of a connection as a plain POSIX socket: it connects or listens on loopback
// (IPv4 or IPv6), sends exactly the bytes a test gives it and sees every byte the other side
// sends. Every wait polls with short timeouts and runs the Qt loop in between, so a window or
// an endpoint on the other end keeps running on the same thread; every wait is bounded. Its
// connections carry the options of every game connection (posix/Sockets.h), as a window's do.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "TestKit.h"
#include "posix/Sockets.h"

namespace testkit {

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

class RawPeer {
public:
    explicit RawPeer(int fd = -1) : m_fd(fd) {}
    ~RawPeer() { Close(); }
    RawPeer(RawPeer&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    RawPeer& operator=(RawPeer&& other) noexcept
    {
        if (this != &other) {
            Close();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    // A fresh blocking socket of the family, neither bound nor connected.
    static RawPeer Open(int nFamily = AF_INET)
    {
        return RawPeer(::socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }

    // A client of 127.0.0.1:port, or of [::1]:port for AF_INET6; invalid when refused.
    static RawPeer ConnectTo(std::uint16_t port, int nFamily = AF_INET)
    {
        RawPeer raw = Open(nFamily);
        if (!raw.Connect(port))
            raw.Close();
        return raw;
    }
    static RawPeer ConnectTo6(std::uint16_t port) { return ConnectTo(port, AF_INET6); }

    // A listener on every IPv4 address; port 0 lets the system choose.
    static RawPeer ListenOn(std::uint16_t port, int nBacklog = 5)
    {
        RawPeer raw = Open(AF_INET);
        sockaddr_in address = Loopback(port);
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (!raw.Bind(reinterpret_cast<const sockaddr*>(&address), sizeof address) || !raw.Listen(nBacklog))
            raw.Close();
        return raw;
    }

    // A listener on [::1] alone (IPv6 only); port 0 lets the system choose.
    static RawPeer ListenOn6(std::uint16_t port)
    {
        RawPeer raw = Open(AF_INET6);
        const int one = 1;
        ::setsockopt(raw.m_fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        const sockaddr_in6 address = Loopback6(port);
        if (!raw.Bind(reinterpret_cast<const sockaddr*>(&address), sizeof address) || !raw.Listen(5))
            raw.Close();
        return raw;
    }

    // Connects an open socket to the loopback address of its family. Shots and chat lines are
    // small: without Nagle each send leaves at once, as one segment.
    bool Connect(std::uint16_t port)
    {
        sockaddr_storage own{};
        socklen_t length = sizeof own;
        if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&own), &length) != 0)
            return false;
        const sockaddr_in address = Loopback(port);
        const sockaddr_in6 address6 = Loopback6(port);
        const int result =
            own.ss_family == AF_INET6
                ? ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address6), sizeof address6)
                : ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        if (result != 0)
            return false;
        TuneConnection(m_fd);
        return true;
    }
    bool Bind(const sockaddr* pAddress, socklen_t nLength) { return ::bind(m_fd, pAddress, nLength) == 0; }
    bool Listen(int nBacklog) { return ::listen(m_fd, nBacklog) == 0; }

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
    bool WaitReadable(int nTimeoutMs = 5000) const
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0)
                return true;
            if (timer.elapsed() > nTimeoutMs)
                return false;
            Pump(5);
        }
    }

    // The next connection that reaches this listener; invalid when none comes in time.
    RawPeer Accept(int nTimeoutMs = 5000) const
    {
        if (!WaitReadable(nTimeoutMs))
            return RawPeer();
        RawPeer accepted(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
        TuneConnection(accepted.m_fd);
        return accepted;
    }

    // All the bytes, however many sends that takes.
    bool Write(std::string_view bytes) const { return SendAll(m_fd, bytes, std::chrono::seconds(5)); }
    bool Send(std::string_view bytes) const { return Write(bytes); }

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

    // Reads until the bytes end with the marker, the stream ends or the time is up; returns
    // what came before the marker, or everything read with "(no marker)" behind it. A marker
    // that the other side sends after an action proves that whatever the action sent has come.
    std::string ReadUntil(std::string_view marker, int nTimeoutMs = 5000) const
    {
        std::string got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < marker.size() ||
               std::string_view(got).substr(got.size() - marker.size()) != marker) {
            const int nLeft = int(nTimeoutMs - timer.elapsed());
            if (nLeft < 0 || !WaitReadable(nLeft))
                return got + "(no marker)";
            // One byte at a time, so nothing behind the marker is taken.
            char byte = 0;
            const ssize_t n = ::recv(m_fd, &byte, 1, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return got + "(no marker)";
            if (n > 0)
                got += byte;
        }
        got.resize(got.size() - marker.size());
        return got;
    }

    // Everything until the other side ends the stream; "(no end)" behind it when it does not
    // end in time.
    std::string ReadToEnd(int nTimeoutMs = 5000) const
    {
        std::string got;
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            const int nLeft = int(nTimeoutMs - timer.elapsed());
            if (nLeft < 0 || !WaitReadable(nLeft))
                return got + "(no end)";
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
                return got;
            if (n > 0)
                got.append(buffer, size_t(n));
        }
    }

    // Whatever arrives while the other side runs for nMs. Only for the whole-program tests,
    // which watch another process and have no marker to wait for; tests in this process wait
    // for a marker instead.
    std::string ReadFor(int nMs) const
    {
        std::string got;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < nMs) {
            Pump(5);
            char buffer[4096];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                got.append(buffer, size_t(n));
        }
        return got;
    }

    // Reads whatever has arrived without waiting; returns how many bytes that was.
    long long Drain() const
    {
        char buffer[65536];
        long long nTotal = 0;
        ssize_t n;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            nTotal += n;
        return nTotal;
    }

    // True when the other side closed the stream (normally or by a reset) within the time.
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

    // Closes so that the other end sees a reset (RST), not a normal end of the stream: its
    // next send fails.
    void ResetAndClose()
    {
        const linger abort{1, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        Close();
    }

    // A normal close. What the other side sent is read first, since closing a socket with
    // unread bytes resets the connection instead.
    void Close()
    {
        if (m_fd < 0)
            return;
        Drain();
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The first port the system hands out as the local end of connections (ports below it are
// never taken that way).
inline std::uint16_t FirstEphemeralPort()
{
    unsigned first = 32768;
    if (std::FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(range, "%u", &first) != 1)
            first = 32768;
        std::fclose(range);
    }
    return std::uint16_t(std::clamp(first, 2048u, 65535u));
}

// Whether a listener could bind this port on every address (IPv6 and IPv4 on one socket, as
// the window binds, or IPv4 alone where the system has no IPv6).
inline bool BindsAnyAddress(std::uint16_t port)
{
    const RawPeer bound(OpenBoundAnyFamily(port));
    return bound.Valid();
}

// A port nobody listens on right now, for a test that must type a port before anything listens
// on it. It lies below the ports the system gives connections, so no test's connection can take
// it before the window listens; drawn at random, so parallel tests rarely draw the same one, and
// bound once (IPv6 and IPv4, as the window binds) to check it is free.
inline std::uint16_t FreePort()
{
    static std::mt19937 random{std::random_device{}()};
    // Well below them too, clear of the usual service ports (the game's own 4000 among them).
    const int first = FirstEphemeralPort();
    std::uniform_int_distribution<int> below(std::min(10000, first / 2), first - 1);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const auto port = std::uint16_t(below(random));
        if (BindsAnyAddress(port))
            return port;
    }
    return 0;
}

}  // namespace testkit

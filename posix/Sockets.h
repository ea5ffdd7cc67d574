// Sockets: the TCP plumbing the window, the computer opponent, the tests' raw peers and the
// benchmarks share, written once: the host texts a player types, sockets bound and listening on
// both families, the options every game connection carries, and sending without a signal.
// Maps onto POSIX sockets. Leaves out host names, which HostLookup looks up.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Deadline.h"

struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    int Family() const { return storage.ss_family; }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// The address a host text names without a lookup: "loopback" (any case) is 127.0.0.1, then a
// dotted IPv4 address, then an IPv6 address with or without the brackets it is written in before
// a port, a link-local one followed by its interface (fe80::1%eth0, by name or number). Nothing for
// a host name, or for an interface this machine does not have.
std::optional<SocketAddress> NumericAddress(std::string_view host, std::uint16_t port);

// A non-blocking socket of the family, bound to the port on any address (IPv6 sockets take IPv4
// peers too); -1 with errno set when it cannot be.
int OpenBound(int family, std::uint16_t port);
// IPv6 and IPv4 on one socket, or IPv4 alone where the system has no IPv6.
int OpenBoundAnyFamily(std::uint16_t port);
// A listening socket on the port: on every address of both families, or on 127.0.0.1 alone;
// -1 with errno set when it cannot listen.
int OpenListener(std::uint16_t port, bool bLoopbackOnly, int nBacklog = 5);
// The local port a socket is bound to, or 0.
std::uint16_t LocalPort(int fd);
// The numeric address of a connection's other end, as inet_ntop writes it (an IPv4 peer of an
// IPv6 socket as ::ffff:a.b.c.d); empty when there is none.
std::string PeerAddressText(int fd);
// How long any attempt to reach a peer may take, its host name lookup included.
inline constexpr std::chrono::seconds kConnectLimit{10};

// A non-blocking socket connected to the address within the deadline; -1 with errno set when
// none could be made (ETIMEDOUT when the time ran out, ECANCELED when the deadline's owner cut
// it short).
int ConnectBounded(const SocketAddress& address, const Deadline& deadline);
// A connection to the address, made within the time and carrying the options of every game
// connection (TuneConnection); the socket blocks. -1 with errno set when none could be made.
int ConnectWithin(const SocketAddress& address, std::chrono::milliseconds timeout);

// The options of every game connection: moves go out at once, and a peer that vanishes without
// a word (machine off, cable out) is noticed within about a minute, also while nothing is sent.
void TuneConnection(int fd);
inline constexpr std::chrono::seconds kKeepAliveIdle{30};
inline constexpr std::chrono::seconds kKeepAliveInterval{10};
inline constexpr int kKeepAliveProbes = 3;
inline constexpr std::chrono::seconds kUserTimeout{60};

// Sends every byte before the deadline, waiting for room whenever the socket is full; never
// raises SIGPIPE. False when the connection failed or stayed full.
bool SendAll(int fd, std::string_view bytes, const Deadline& deadline);
inline bool SendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout)
{
    return SendAll(fd, bytes, Deadline(timeout));
}
// Ends a connection normally: what the peer sent is read first, since closing with unread bytes
// would reset the connection instead.
void CloseNormally(int fd);

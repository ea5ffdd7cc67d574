// Offers bounded HTTP exchanges with a router's UPnP server. Every wait goes through a Deadline,
// because a device may answer slowly on purpose or trickle its bytes for as long as it likes.
#include "HttpExchange.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "posix/Sockets.h"
#include "posix/UniqueFd.h"

namespace {

// HttpUrl keeps host and port in host byte order while a sockaddr wants network order, so both are
// swapped here. SocketAddress is generic storage plus a length, and the length must be that of the
// IPv4 structure copied in.
SocketAddress AddressOf(const HttpUrl& url)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(url.port);
    in.sin_addr.s_addr = htonl(url.host);
    SocketAddress address;
    std::memcpy(&address.storage, &in, sizeof in);
    address.length = sizeof in;
    return address;
}

// Meaningful only on a connected socket, because connecting is what makes the kernel choose the
// source address. A result of 0 means it could not be read or is not IPv4.
std::uint32_t LocalAddress(int fd)
{
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return 0;
    return ntohl(local.sin_addr.s_addr);
}

using State = HttpReplyRead::State;

// Gathers bytes until ReadHttpReply calls them complete or malformed, parsing the whole buffer
// again after each read. It reads first and waits on the deadline only when the socket has nothing
// to give.
std::optional<HttpReply> Receive(int fd, const Deadline& deadline, std::string& why)
{
    std::string received;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            why = std::string("the router's answer broke off: ") + std::strerror(errno);
            return std::nullopt;
        }
        if (n > 0)
            received.append(buffer, std::size_t(n));
        // A read of 0 bytes means the router has closed. The parser must know, since a body sent
        // without a length ends only there.
        HttpReplyRead read = ReadHttpReply(received, n == 0);
        if (read.state == State::Malformed) {
            why = "the router's answer is not readable HTTP";
            return std::nullopt;
        }
        if (read.state == State::Complete)
            return std::move(read.reply);
        if (n == 0 || (n < 0 && !deadline.WaitFor(fd, POLLIN))) {
            why = n == 0 ? "the router closed before it answered" : "the router did not answer in time";
            return std::nullopt;
        }
    }
}

}  // namespace

std::optional<HttpExchange::Reply> HttpExchange::Send(const HttpUrl& url, const HttpRequest& request,
                                                      const Deadline& deadline, std::string& why)
{
    const UniqueFd fd(ConnectBounded(AddressOf(url), deadline));
    if (!fd.IsOpen()) {
        why = errno == ETIMEDOUT ? "no connection to " + url.HostAndPort() + " in time"
                                 : "cannot connect to " + url.HostAndPort() + ": " + std::strerror(errno);
        return std::nullopt;
    }
    if (!SendAll(fd.Get(), HttpRequestText(url, request), deadline)) {
        why = "the request to the router could not be sent in time";
        return std::nullopt;
    }
    auto http = Receive(fd.Get(), deadline, why);
    if (!http)
        return std::nullopt;
    // The local address is asked for while fd is still open; the socket closes when this function
    // returns.
    return Reply{std::move(*http), LocalAddress(fd.Get())};
}

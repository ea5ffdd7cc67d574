// Offers bounded HTTP exchanges with a router's UPnP server. Maps onto a non-blocking socket
// whose every wait goes through a Deadline, because the UPnP library's own transport waits up
// to 5 s for each read and keeps reading for as long as a server trickles bytes. Leaves out
// host names, redirects and persistent connections.
#include "HttpExchange.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "UniqueFd.h"

namespace {

struct Url {
    std::string host;
    std::string port = "80";
    std::string path = "/";
};

// Splits off the path at the first slash, then the port at a colon in what is left. Gives nothing
// for another scheme, an unclosed bracket, or an empty host or port.
std::optional<Url> ParseUrl(const std::string& text)
{
    constexpr std::string_view kScheme = "http://";
    if (text.size() <= kScheme.size() || ::strncasecmp(text.c_str(), kScheme.data(), kScheme.size()) != 0)
        return std::nullopt;
    const std::string rest = text.substr(kScheme.size());
    // Without a slash, find() gives npos, which min() turns into the whole length, so everything
    // is authority and the default path stays.
    const std::size_t pathStart = std::min(rest.find('/'), rest.size());
    std::string authority = rest.substr(0, pathStart);
    Url url;
    if (pathStart < rest.size())
        url.path = rest.substr(pathStart);
    std::size_t portColon = authority.rfind(':');
    // An IPv6 address has colons of its own, so the port's colon is sought only after the closing
    // bracket. "[fe80::1]:5000" has its bracket at 8 and the colon at 9, giving "fe80::1" and
    // "5000"; in "[fe80::1]" the earlier rfind() would have hit a colon of the address.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        url.host = authority.substr(1, close - 1);
        portColon = authority.find(':', close);
    } else {
        url.host = authority.substr(0, portColon);
    }
    if (portColon != std::string::npos)
        url.port = authority.substr(portColon + 1);
    if (url.host.empty() || url.port.empty())
        return std::nullopt;
    return url;
}

std::string HostHeader(const Url& url)
{
    // ParseUrl took the brackets off, and without them the address would run into the port. A
    // colon in the host can only mean IPv6 here.
    const bool v6 = url.host.find(':') != std::string::npos;
    return (v6 ? "[" + url.host + "]" : url.host) + ":" + url.port;
}

std::string RequestText(const HttpExchange::Request& request, const Url& url)
{
    const bool post = !request.soapAction.empty();
    std::string text = (post ? "POST " : "GET ") + url.path + " HTTP/1.1\r\n";
    text += "Host: " + HostHeader(url) + "\r\n";
    // Asks the server to close after its answer, because Parse takes the end of the connection as
    // the end of a body that has neither a length nor chunks.
    text += "Connection: close\r\n";
    if (post) {
        text += "Content-Type: text/xml; charset=\"utf-8\"\r\n";
        text += "SOAPAction: \"" + request.soapAction + "\"\r\n";
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    }
    return text + "\r\n" + request.body;
}

// An address of any other family, such as a zeroed one, gives empty text.
std::string AddressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

// Returns a connected, non-blocking socket, or one that is not open, with why filled in.
UniqueFd Connect(const Url& url, const Deadline& deadline, std::string& why)
{
    addrinfo hints{};
    // Numeric only: a host name fails here at once instead of starting a name lookup that no
    // deadline could cut short.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found) != 0) {
        why = "the router gave no numeric address: " + url.host;
        return {};
    }
    UniqueFd fd(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int started = fd.IsOpen() ? ::connect(fd.Get(), found->ai_addr, found->ai_addrlen) : -1;
    // Saved at once, since freeaddrinfo() may change errno. It also covers a failed socket(),
    // which leaves started at -1.
    const int error = started == 0 ? 0 : errno;
    ::freeaddrinfo(found);
    if (started != 0 && error != EINPROGRESS) {
        why = "cannot connect to " + HostHeader(url) + ": " + std::strerror(error);
        return {};
    }
    if (started != 0 && !deadline.WaitFor(fd.Get(), POLLOUT)) {
        why = "no connection to " + HostHeader(url) + " in time";
        return {};
    }
    // Becoming writable only means that the attempt is over, refused or not; SO_ERROR tells which.
    int soError = 0;
    socklen_t length = sizeof soError;
    ::getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &length);
    if (soError != 0) {
        why = "cannot connect to " + HostHeader(url) + ": " + std::strerror(soError);
        return {};
    }
    return fd;
}

// Sends first and waits only when the socket's buffer is full, so the deadline is consulted only
// then. False means a socket error or no time left.
bool SendAll(int fd, const std::string& text, const Deadline& deadline)
{
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL makes a connection closed by the other side an EPIPE error here, where
        // SIGPIPE would by default end the process.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += std::size_t(n);
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else if (n < 0 && errno == EAGAIN && !deadline.WaitFor(fd, POLLOUT))
            return false;
    }
    return true;
}

// The reply as far as it can be read so far: complete once its body is whole.
struct Parsed {
    // With both flags false more bytes are needed, and the reply may be only partly filled.
    bool bComplete = false;
    bool bMalformed = false;
    HttpExchange::Reply reply;
};

// The value of the first header with this name, in any letter case, or empty text when there is
// none. The search starts at the first line break, which skips the status line.
std::string HeaderValue(std::string_view headers, std::string_view name)
{
    std::size_t lineStart = headers.find("\r\n");
    while (lineStart != std::string_view::npos && lineStart + 2 < headers.size()) {
        const std::size_t from = lineStart + 2;
        const std::size_t lineEnd = std::min(headers.find("\r\n", from), headers.size());
        const std::string_view line = headers.substr(from, lineEnd - from);
        // The length test comes first, so that the colon is never looked for past the end of the
        // line.
        if (line.size() > name.size() && line[name.size()] == ':' &&
            ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            return std::string(value);
        }
        lineStart = lineEnd < headers.size() ? lineEnd : std::string_view::npos;
    }
    return {};
}

// Undoes the chunked transfer coding; nothing until the last chunk has arrived.
std::optional<std::string> Unchunk(std::string_view coded, bool& bMalformed)
{
    std::string body;
    std::size_t at = 0;
    // Each turn takes one chunk. In "4\r\nWiki\r\n0\r\n" the size 4 ends at 1, the data starts at
    // 3, and the next chunk is at 3 + 4 + 2 = 9, where size 0 ends the body.
    for (;;) {
        const std::size_t lineEnd = coded.find("\r\n", at);
        if (lineEnd == std::string_view::npos)
            return std::nullopt;
        std::size_t size = 0;
        // The size is hexadecimal and reading stops at the first other character, so "1a;x" is 26
        // and the extension is ignored.
        const auto [end, error] = std::from_chars(coded.data() + at, coded.data() + lineEnd, size, 16);
        // Bounding the size here also keeps the sums below from overflowing.
        if (error != std::errc() || end == coded.data() + at || size > HttpExchange::kMaxReplyBytes) {
            bMalformed = true;
            return std::nullopt;
        }
        if (size == 0)
            return body;
        const std::size_t dataStart = lineEnd + 2;
        if (coded.size() < dataStart + size + 2)
            return std::nullopt;
        if (coded.substr(dataStart + size, 2) != "\r\n") {
            bMalformed = true;
            return std::nullopt;
        }
        body.append(coded.substr(dataStart, size));
        at = dataStart + size + 2;
    }
}

// Reads everything received from the start on each call, so no state is carried between reads.
// bEnded says that the server has closed.
Parsed Parse(const std::string& received, bool bEnded)
{
    Parsed parsed;
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        parsed.bMalformed = bEnded;
        return parsed;
    }
    // Keeps the line break of the last header, so that each header line ends in one.
    const std::string_view head(received.data(), headEnd + 2);
    const std::string_view rest = std::string_view(received).substr(headEnd + 4);
    const std::size_t space = head.find(' ');
    if (head.rfind("HTTP/", 0) != 0 || space == std::string_view::npos ||
        std::from_chars(head.data() + space + 1, head.data() + head.size(), parsed.reply.nStatus).ec !=
            std::errc()) {
        parsed.bMalformed = true;
        return parsed;
    }
    // Chunked coding is tested first, so a Content-Length beside it is ignored.
    if (::strcasecmp(HeaderValue(head, "Transfer-Encoding").c_str(), "chunked") == 0) {
        auto body = Unchunk(rest, parsed.bMalformed);
        parsed.bComplete = body.has_value();
        parsed.reply.body = body.value_or(std::string());
        return parsed;
    }
    const std::string length = HeaderValue(head, "Content-Length");
    std::size_t expected = 0;
    // A missing or unreadable length counts as unknown, and the body then runs until the server
    // closes.
    const bool bKnownLength =
        !length.empty() &&
        std::from_chars(length.data(), length.data() + length.size(), expected).ec == std::errc();
    parsed.bComplete = bEnded || (bKnownLength && rest.size() >= expected);
    parsed.reply.body = std::string(rest.substr(0, bKnownLength ? expected : rest.size()));
    return parsed;
}

// Alternates reading and parsing until the reply is whole, unreadable, too large or late.
std::optional<HttpExchange::Reply> Receive(int fd, const Deadline& deadline, std::string& why)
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
        // When nothing was waiting (EAGAIN), this parses the same bytes again and goes on to the
        // wait below.
        const Parsed parsed = Parse(received, n == 0);
        // The limit counts headers and chunk framing too, not just the body.
        if (parsed.bMalformed || received.size() > HttpExchange::kMaxReplyBytes) {
            why = "the router's answer is not readable HTTP";
            return std::nullopt;
        }
        // Tested before the end of the connection, because for a body of unknown length that end
        // is what completes it.
        if (parsed.bComplete)
            return parsed.reply;
        // A close gets this far only when a chunked body was cut short; Parse settles the other
        // cases.
        if (n == 0 || (n < 0 && !deadline.WaitFor(fd, POLLIN))) {
            why = n == 0 ? "the router closed before it answered" : "the router did not answer in time";
            return std::nullopt;
        }
    }
}

}  // namespace

// Connecting, sending and receiving share one deadline, so their waits together are bounded by it.
// The step that fails sets why.
std::optional<HttpExchange::Reply> HttpExchange::Send(const Request& request, const Deadline& deadline,
                                                      std::string& why)
{
    const auto url = ParseUrl(request.url);
    if (!url) {
        why = "the router gave an address that is not plain HTTP: " + request.url;
        return std::nullopt;
    }
    const UniqueFd fd = Connect(*url, deadline, why);
    if (!fd.IsOpen())
        return std::nullopt;
    if (!SendAll(fd.Get(), RequestText(request, *url), deadline)) {
        why = "the request to the router could not be sent in time";
        return std::nullopt;
    }
    auto reply = Receive(fd.Get(), deadline, why);
    if (reply) {
        // Asked while the socket is still open: the system chose this local address for the route
        // to the router. Zeroed first, so a failed query gives empty text.
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&local), &length);
        reply->localAddress = AddressText(local);
    }
    return reply;
}

/*
 * Builds requests and judges replies for one HTTP exchange without touching a socket. Addresses
 * enter through ParseHttpUrl or ResolveHttpReference, and HttpRequestText writes the resulting
 * HttpUrl into the request. On the way back, ReadHttpReply splits head from body, takes the status
 * through StatusOf and picks one of three ways to find the body's end: chunks, an announced length
 * or the close of the connection. It keeps nothing between calls, so the caller passes all bytes
 * received so far each time, until the state is no longer Incomplete.
 */
#include "HttpMessage.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

#include "AddressReach.h"

namespace {

bool IsPrintableWithoutSpace(std::string_view text)
{
    // Bytes from 0x80 up are refused whether char is signed or not: they are negative and fail the
    // first test, or stay large and fail the second.
    return std::all_of(text.begin(), text.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

bool StartsWithCaseless(std::string_view text, std::string_view prefix)
{
    // The size is tested first because a string_view has no terminating zero to stop strncasecmp
    // at its end.
    return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualsCaseless(std::string_view text, std::string_view other)
{
    return text.size() == other.size() && StartsWithCaseless(text, other);
}

// Only what a path may hold: a fragment, a backslash or a quote has no business in a router's
// control address.
bool IsPlainPath(std::string_view path)
{
    // A '?' is let through, so a control address may carry a query.
    return !path.empty() && path.front() == '/' &&
           path.find_first_of("#\\\"<>{}|^`") == std::string_view::npos;
}

std::optional<std::uint16_t> ParsePort(std::string_view text)
{
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops at the first non-digit, so comparing end refuses text such as "80x". The
    // limit of five characters also refuses padded numbers such as "000080".
    if (text.empty() || text.size() > 5 || error != std::errc() || end != text.data() + text.size() ||
        port == 0 || port > 65535)
        return std::nullopt;
    return std::uint16_t(port);
}

// Finds a header in a head whose status line comes first; the search starts after the first line
// break and so skips that line. The first match wins. A missing header and an empty one both give
// an empty view, and the view points into head, so it must not outlive those bytes.
std::string_view HeaderValue(std::string_view head, std::string_view name)
{
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
        const std::size_t from = at + 2;
        at = head.find("\r\n", from);
        const std::string_view line = head.substr(from, at == std::string_view::npos ? at : at - from);
        // The colon must follow the name directly, so looking for "Content-Length" does not match
        // a longer name that begins with it.
        if (line.size() > name.size() && line[name.size()] == ':' && StartsWithCaseless(line, name)) {
            std::string_view value = line.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.remove_suffix(1);
            return value;
        }
    }
    return {};
}

using State = HttpReplyRead::State;

// Undoes the chunked transfer coding; Incomplete until the last chunk's size line has arrived.
// Chunk extensions and trailers are skipped.
State Unchunk(std::string_view coded, std::string& body)
{
    constexpr std::size_t kMaxSizeLine = 1024;
    std::size_t at = 0;
    for (;;) {
        const std::size_t lineEnd = coded.find("\r\n", at);
        // A size line still without its end may wait for more bytes, but only up to this limit;
        // otherwise an endless line would stay Incomplete.
        if (lineEnd == std::string_view::npos)
            return coded.size() - at > kMaxSizeLine ? State::Malformed : State::Incomplete;
        const std::string_view line = coded.substr(at, lineEnd - at);
        std::size_t size = 0;
        const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
        // Only the leading hex digits are read, so "1a;x" gives 26. Each accepted chunk fits the
        // room left, which keeps the body within kMaxHttpReplyBytes, the subtraction from wrapping
        // and size + 2 below from overflowing.
        if (error != std::errc() || end == line.data() || size > kMaxHttpReplyBytes - body.size())
            return State::Malformed;
        const std::size_t dataStart = lineEnd + 2;
        if (size == 0)
            return State::Complete;
        // The chunk is taken only once its data and closing line break are both here. For "5", a
        // line break and "hello", dataStart is 3, seven bytes are needed, and the next size line
        // begins at 10.
        if (coded.size() - dataStart < size + 2)
            return State::Incomplete;
        if (coded.substr(dataStart + size, 2) != "\r\n")
            return State::Malformed;
        body.append(coded.substr(dataStart, size));
        at = dataStart + size + 2;
    }
}

std::optional<int> StatusOf(std::string_view head)
{
    // "HTTP/1.x NNN reason"
    if (!StartsWithCaseless(head, "HTTP/1.") || head.size() < 12 || head[8] != ' ')
        return std::nullopt;
    int status = 0;
    const auto [end, error] = std::from_chars(head.data() + 9, head.data() + 12, status);
    // All three characters must be used up, so "20x" is refused; a value below 100, such as "099",
    // is refused too.
    if (error != std::errc() || end != head.data() + 12 || status < 100)
        return std::nullopt;
    return status;
}

}  // namespace

std::string HttpUrl::HostAndPort() const
{
    // The port is written even when it is the default 80.
    return Ipv4Text(host) + ":" + std::to_string(port);
}

std::string HttpUrl::Text() const
{
    return "http://" + HostAndPort() + path;
}

std::optional<HttpUrl> ParseHttpUrl(std::string_view text)
{
    constexpr std::string_view kScheme = "http://";
    if (!IsPrintableWithoutSpace(text) || !StartsWithCaseless(text, kScheme))
        return std::nullopt;
    const std::string_view rest = text.substr(kScheme.size());
    // Without a slash the whole rest is the authority, and path keeps its default "/".
    const std::size_t pathStart = std::min(rest.find('/'), rest.size());
    const std::string_view authority = rest.substr(0, pathStart);
    const std::size_t colon = authority.find(':');
    HttpUrl url;
    const auto host = ParseIpv4(authority.substr(0, colon));
    if (!host)
        return std::nullopt;
    url.host = *host;
    if (colon != std::string_view::npos) {
        const auto port = ParsePort(authority.substr(colon + 1));
        if (!port)
            return std::nullopt;
        url.port = *port;
    }
    if (pathStart < rest.size())
        url.path = std::string(rest.substr(pathStart));
    if (!IsPlainPath(url.path))
        return std::nullopt;
    return url;
}

std::optional<HttpUrl> ResolveHttpReference(const HttpUrl& base, std::string_view reference)
{
    if (StartsWithCaseless(reference, "http://"))
        return ParseHttpUrl(reference);
    if (reference.empty() || !IsPrintableWithoutSpace(reference))
        return std::nullopt;
    // Host and port carry over from the base and only the path is replaced. With the base path
    // "/igd/desc.xml", the reference "ctl" keeps everything through the last slash and becomes
    // "/igd/ctl".
    HttpUrl url = base;
    if (reference.front() == '/')
        url.path = std::string(reference);
    else
        url.path = base.path.substr(0, base.path.rfind('/') + 1) + std::string(reference);
    // A scheme of another kind ("https:", "file:") is not a path.
    if (reference.front() != '/' && reference.find(':') < reference.find('/'))
        return std::nullopt;
    if (!IsPlainPath(url.path))
        return std::nullopt;
    return url;
}

std::string HttpRequestText(const HttpUrl& url, const HttpRequest& request)
{
    // The action alone decides the method. The body is appended either way, but its length is
    // announced only for a POST, so a GET must leave it empty.
    const bool bPost = !request.soapAction.empty();
    std::string text = (bPost ? "POST " : "GET ") + url.path + " HTTP/1.1\r\n";
    text += "Host: " + url.HostAndPort() + "\r\n";
    // Asking the server to close lets a reply without a length or chunks come to an end.
    text += "Connection: close\r\n";
    if (bPost) {
        text += "Content-Type: text/xml; charset=\"utf-8\"\r\n";
        text += "SOAPAction: \"" + request.soapAction + "\"\r\n";
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    }
    return text + "\r\n" + request.body;
}

HttpReplyRead ReadHttpReply(std::string_view received, bool bEnded)
{
    HttpReplyRead read;
    const std::size_t headEnd = received.find("\r\n\r\n");
    if (headEnd == std::string_view::npos || headEnd + 4 > kMaxHttpHeadBytes) {
        const bool bHeadTooLong = std::min(headEnd, received.size()) > kMaxHttpHeadBytes;
        read.state = bEnded || bHeadTooLong ? State::Malformed : State::Incomplete;
        return read;
    }
    // One line break stays with the head, so its last header line ends like the others; the body
    // starts after all four bytes.
    const std::string_view head = received.substr(0, headEnd + 2);
    const std::string_view rest = received.substr(headEnd + 4);
    const auto status = StatusOf(head);
    if (!status) {
        read.state = State::Malformed;
        return read;
    }
    read.reply.nStatus = *status;
    // Chunked coding takes precedence: a Content-Length sent beside it is not looked at.
    if (EqualsCaseless(HeaderValue(head, "Transfer-Encoding"), "chunked")) {
        read.state = Unchunk(rest, read.reply.body);
        // No more bytes can come after the close, so an unfinished body is a failure here, not a
        // reason to wait.
        if (read.state == State::Incomplete && bEnded)
            read.state = State::Malformed;
        // Unchunk appends as it goes, so chunks decoded before a gap or an error are dropped here.
        if (read.state != State::Complete)
            read.reply.body.clear();
        return read;
    }
    const std::string_view length = HeaderValue(head, "Content-Length");
    std::size_t expected = 0;
    if (!length.empty()) {
        const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), expected);
        // The whole value must be one number: a sign, a unit or a list such as "12, 12" is
        // refused.
        if (error != std::errc() || end != length.data() + length.size() || expected > kMaxHttpReplyBytes) {
            read.state = State::Malformed;
            return read;
        }
    }
    // This also bounds a body with no announced length, which would otherwise grow until the
    // server closes.
    if (rest.size() > kMaxHttpReplyBytes) {
        read.state = State::Malformed;
        return read;
    }
    // With an announced length of 5 and 8 bytes here, the reply is complete and the last 3 are cut
    // off below; without a length, only the close completes it.
    const bool bWhole = length.empty() ? bEnded : rest.size() >= expected;
    if (!bWhole) {
        read.state = bEnded ? State::Malformed : State::Incomplete;
        return read;
    }
    read.state = State::Complete;
    read.reply.body = std::string(rest.substr(0, length.empty() ? rest.size() : expected));
    return read;
}

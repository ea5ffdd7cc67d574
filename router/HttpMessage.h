// HttpMessage: the little HTTP/1.1 a home router's UPnP server speaks, as pure functions: the
// addresses it gives (checked before any request is built from them), the request text, and
// the reply read from bytes that may be hostile. Maps onto nothing but the standard library, so
// that it can be fuzzed. Leaves out host names, IPv6, redirects and kept-alive connections.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct HttpUrl {
    std::uint32_t host = 0;  // IPv4, host byte order
    std::uint16_t port = 80;
    std::string path = "/";  // printable ASCII without spaces, beginning with '/'

    std::string HostAndPort() const;
    std::string Text() const;
    bool operator==(const HttpUrl&) const = default;
};

// A URL that a device named: "http://" (any case), a dotted IPv4 address, an optional port of 1
// to 65535 and a path. A space, a control character or any byte outside printable ASCII
// anywhere refuses it, and so does anything else (a host name, user information, a fragment).
std::optional<HttpUrl> ParseHttpUrl(std::string_view text);
// A reference inside a description (absolute, from the root, or relative to the base's folder)
// resolved against the URL it came from; refused as ParseHttpUrl refuses.
std::optional<HttpUrl> ResolveHttpReference(const HttpUrl& base, std::string_view reference);

struct HttpRequest {
    std::string soapAction;  // empty for a GET; else a POST of body as XML with this action
    std::string body;
};
// The request's bytes, built from the checked URL and the caller's own parts only.
std::string HttpRequestText(const HttpUrl& url, const HttpRequest& request);

struct HttpReply {
    int nStatus = 0;
    std::string body;  // without any chunked transfer coding
};

inline constexpr std::size_t kMaxHttpHeadBytes = 16 * 1024;
inline constexpr std::size_t kMaxHttpReplyBytes = 256 * 1024;

struct HttpReplyRead {
    enum class State { Incomplete, Complete, Malformed };
    State state = State::Incomplete;
    HttpReply reply;
};
// The reply as far as `received` holds it; `bEnded` when the server has closed. A head longer
// than kMaxHttpHeadBytes, a body announced or coded longer than kMaxHttpReplyBytes, a status
// line that is not HTTP, or a broken chunk is Malformed at once.
HttpReplyRead ReadHttpReply(std::string_view received, bool bEnded);

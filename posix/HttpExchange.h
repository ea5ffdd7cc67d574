// HttpExchange: one HTTP/1.1 request to a device on the home network and its whole answer, all
// within a Deadline. Maps onto a non-blocking TCP socket. Leaves out host names (a router gives
// numeric addresses, and a name lookup could not be bounded), redirects, kept-alive connections
// and answers larger than kMaxReplyBytes.
#pragma once

#include <optional>
#include <string>

#include "Deadline.h"

class HttpExchange {
public:
    static constexpr std::size_t kMaxReplyBytes = 256 * 1024;

    struct Request {
        std::string url;         // http://address[:port]/path
        std::string soapAction;  // empty for a GET; else a POST of body as XML with this action
        std::string body;
    };
    struct Reply {
        int nStatus = 0;
        std::string body;          // without any chunked transfer coding
        std::string localAddress;  // the address this machine spoke from
    };

    // The reply, or nothing with why when there was none in time or it could not be read.
    static std::optional<Reply> Send(const Request& request, const Deadline& deadline, std::string& why);
};

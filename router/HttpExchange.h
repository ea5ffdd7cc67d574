// HttpExchange: one HTTP/1.1 request to the home router and its whole answer, all within a
// Deadline. Maps onto a non-blocking TCP socket and HttpMessage; leaves out everything
// HttpMessage leaves out, and answers larger than kMaxHttpReplyBytes.
#pragma once

#include <optional>
#include <string>

#include "HttpMessage.h"
#include "posix/Deadline.h"

class HttpExchange {
public:
    struct Reply {
        HttpReply http;
        std::uint32_t localAddress = 0;  // the address this machine spoke from, host byte order
    };

    // The reply, or nothing with why when there was none in time or it could not be read.
    static std::optional<Reply> Send(const HttpUrl& url, const HttpRequest& request, const Deadline& deadline,
                                     std::string& why);
};

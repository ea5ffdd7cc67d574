// UpnpGateway: the home router's UPnP Internet Gateway Device, found by an SSDP search whose
// answers count only from the default route's gateway, and asked through SOAP to forward one TCP
// port. Every address it follows is plain HTTP to that same gateway. Maps onto a UDP socket
// and HttpExchange under Deadlines; leaves out UDP mappings, IPv6 pinholes and devices that are
// not the gateway (a UPnP server elsewhere at home cannot forward anything to the internet).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "DefaultRoute.h"
#include "HttpMessage.h"
#include "UpnpMessages.h"
#include "posix/Deadline.h"

class UpnpGateway {
public:
    struct Answer {
        bool bOk = false;
        bool bAnswered = false;  // the router replied, even if to refuse
        int nError = 0;          // the UPnP error code of a refusal
        std::string value;       // what the call asked for, when it asked for something
        std::string why;         // what went wrong, as plain text
    };

    // The gateway of `route` when it answers a search within `search` and describes a WAN
    // connection within `describe`; nothing, with why, otherwise.
    static std::optional<UpnpGateway> Find(const DefaultRoute& route, const Deadline& search,
                                           const Deadline& describe, std::string& why);

    // The router's address on the internet side, as it says it.
    Answer ExternalAddress(const Deadline& deadline) const;
    // Forwards the same port on the outside to this machine, for `lease`; repeating it renews.
    Answer AddMapping(std::uint16_t port, const std::string& description, std::chrono::seconds lease,
                      const Deadline& deadline) const;
    Answer DeleteMapping(std::uint16_t port, const Deadline& deadline) const;

private:
    UpnpGateway(UpnpService service, std::uint32_t lanAddress);
    static std::optional<UpnpGateway> Describe(const HttpUrl& location, const Deadline& deadline,
                                               std::string& why);
    Answer Call(const char* action, const SoapArguments& arguments, const char* wanted,
                const Deadline& deadline) const;

    UpnpService m_service;
    std::uint32_t m_lanAddress;  // this machine on the link to the gateway, host byte order
};

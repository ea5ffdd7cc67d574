// UpnpGateway: the home router's UPnP Internet Gateway Device, found by an SSDP search and asked
// through SOAP to forward one TCP port. Maps onto miniupnpc's parsers of descriptions and replies;
// the search and every HTTP exchange run here, under Deadlines. Leaves out UDP, IPv6 pinholes,
// devices found by other means than a search on the default multicast route, and host names.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Deadline.h"

class UpnpGateway {
public:
    struct Answer {
        bool bOk = false;
        bool bPortTaken = false;  // the router refused because another mapping holds the port
        std::string value;        // what the call asked for, when it asked for something
        std::string why;          // what went wrong, when it did
    };

    // The first gateway that answers the search within `search` and describes a WAN connection
    // within `describe`; nothing, with why, when there is none.
    static std::optional<UpnpGateway> Find(const Deadline& search, const Deadline& describe,
                                           std::string& why);

    // The address of this machine on the link that reaches the gateway.
    const std::string& LanAddress() const { return m_lanAddress; }
    // The router's address on the internet side.
    Answer ExternalAddress(const Deadline& deadline) const;
    // Forwards the same port on the outside to this machine, for `lease`; repeating it renews.
    Answer AddMapping(std::uint16_t port, const std::string& description, std::chrono::seconds lease,
                      const Deadline& deadline) const;
    Answer DeleteMapping(std::uint16_t port, const Deadline& deadline) const;

private:
    using Arguments = std::vector<std::pair<std::string, std::string>>;

    UpnpGateway(std::string controlUrl, std::string serviceType, std::string lanAddress);
    static std::optional<UpnpGateway> Describe(const std::string& location, const Deadline& deadline,
                                               std::string& why);
    Answer Call(const std::string& action, const Arguments& arguments, const char* wanted,
                const Deadline& deadline) const;

    std::string m_controlUrl;
    std::string m_serviceType;
    std::string m_lanAddress;
};

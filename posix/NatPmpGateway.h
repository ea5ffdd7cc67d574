// NatPmpGateway: the home router's NAT-PMP service (RFC 6886), asked to forward one TCP port.
// Maps onto libnatpmp, with its retry schedule of up to 9 resends (over two minutes) cut short
// by a Deadline. Leaves out UDP mappings and gateways other than the default route's.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "Deadline.h"

class NatPmpGateway {
public:
    struct Mapping {
        bool bOk = false;
        std::string externalAddress;
        int nExternalPort = 0;
        std::chrono::seconds lifetime{0};  // as granted, which may be shorter than asked
        bool bAnswered = false;            // a router answered, even if only to refuse
        std::string why;
    };

    // Asks for the same port outside for `lease`; the router may grant another port.
    static Mapping Map(std::uint16_t port, std::chrono::seconds lease, const Deadline& deadline);
    // Ends the mapping of `port`; true when the router confirmed it.
    static bool Unmap(std::uint16_t port, const Deadline& deadline, std::string& why);
};

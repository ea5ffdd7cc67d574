// Gateway: what the port mapper asks of the home router, behind an interface so that the
// mapper's bookkeeping can be tried against a scripted router in-process. HomeGateway is the
// real one (UPnP IGD, then NAT-PMP). Leaves out everything but one TCP port forwarded to the
// same port of this machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "posix/Deadline.h"

// A mapping the router granted.
struct Grant {
    std::string via;                  // "UPnP" or "NAT-PMP"
    std::uint16_t nInternalPort = 0;  // the port here
    std::uint16_t nExternalPort = 0;  // the port friends connect to on the router's outside
    // The router's address on the internet side, host byte order, when it named one.
    std::optional<std::uint32_t> externalAddress;
    std::chrono::seconds lifetime{0};  // as granted, which may differ from the lease asked

    bool operator==(const Grant&) const = default;
};

struct GatewayAnswer {
    enum class Kind {
        Done,       // granted (Add) or removed (Remove)
        Refused,    // the router answered no
        PortTaken,  // Add: another mapping holds the port on the router
        Silent,     // no router answered in time, or an answer could not be read
        Cut,        // the owner cut the wait short before anything was asked that changes the router
    };
    Kind kind = Kind::Silent;
    std::optional<Grant> grant;  // Add, Done
    std::string why;             // plain text, bounded; empty when Done

    bool RouterAnswered() const { return kind == Kind::Refused || kind == Kind::PortTaken; }
};

class Gateway {
public:
    virtual ~Gateway() = default;

    // Asks for `port` outside forwarded to `port` here for `lease`; asking again for a port held
    // renews it. `asking` bounds the questions that change nothing (finding the router, its
    // address); `changing` bounds the request that may create the mapping, which only the end of
    // the program should cut short: cut short, nobody knows whether the router made it.
    virtual GatewayAnswer Add(std::uint16_t port, std::chrono::seconds lease, const Deadline& asking,
                              const Deadline& changing) = 0;
    // Takes back what the router granted; Done also when the router no longer holds it.
    virtual GatewayAnswer Remove(const Grant& grant, const Deadline& deadline) = 0;
    // Forgets where the router was found, so that the next call searches for it again (its
    // UPnP server may have restarted on another port).
    virtual void Forget() = 0;
};

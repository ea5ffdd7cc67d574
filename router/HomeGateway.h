// HomeGateway: the real home router behind the Gateway interface: UPnP IGD first, NAT-PMP when
// the router has no UPnP, always the default route's gateway and no other device. Maps onto
// UpnpGateway and NatPmpGateway, keeping the UPnP control address found until told to forget it.
// Leaves out a router that speaks both and grants over one what it refused over the other.
#pragma once

#include <chrono>
#include <optional>

#include "Gateway.h"
#include "UpnpGateway.h"

class HomeGateway : public Gateway {
public:
    // The search for a UPnP router; the whole UPnP attempt (search, description, external
    // address and mapping); the whole NAT-PMP attempt.
    static constexpr std::chrono::milliseconds kDiscoveryBound{2000};
    static constexpr std::chrono::milliseconds kUpnpBound{5000};
    static constexpr std::chrono::milliseconds kNatPmpBound{2000};
    static constexpr const char* kViaUpnp = "UPnP";
    static constexpr const char* kViaNatPmp = "NAT-PMP";
    static constexpr const char* kDescription = "Quirnel";

    GatewayAnswer Add(std::uint16_t port, std::chrono::seconds lease, const Deadline& asking,
                      const Deadline& changing) override;
    GatewayAnswer Remove(const Grant& grant, const Deadline& deadline) override;
    void Forget() override { m_upnp.reset(); }

private:
    GatewayAnswer AddOverUpnp(const DefaultRoute& route, std::uint16_t port, std::chrono::seconds lease,
                              const Deadline& asking, const Deadline& changing);
    GatewayAnswer AddOverNatPmp(const DefaultRoute& route, std::uint16_t port, std::chrono::seconds lease,
                                const Deadline& asking, const Deadline& changing);
    GatewayAnswer RemoveOverUpnp(const DefaultRoute& route, const Grant& grant, const Deadline& deadline);
    GatewayAnswer RemoveOverNatPmp(const DefaultRoute& route, const Grant& grant, const Deadline& deadline);
    // The UPnP router, found again when it is not known.
    const UpnpGateway* Upnp(const DefaultRoute& route, const Deadline& search, const Deadline& describe,
                            std::string& why);

    std::optional<UpnpGateway> m_upnp;
};

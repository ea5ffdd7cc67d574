/*
 * Gets one TCP port forwarded by the router on the default route, over UPnP first and NAT-PMP when
 * UPnP is refused or stays silent. Add and Remove read the route afresh, and Remove returns to the
 * protocol recorded in the grant. The UPnP gateway found by a search is kept in m_upnp for later
 * calls, while NAT-PMP goes straight to the route's gateway address. Within an Add, questions that
 * change nothing come before the request that creates the mapping, each under its own deadline.
 */
#include "HomeGateway.h"

#include "AddressReach.h"
#include "NatPmpGateway.h"

namespace {

using Kind = GatewayAnswer::Kind;

GatewayAnswer Failure(Kind kind, std::string why)
{
    return {kind, std::nullopt, std::move(why)};
}

// The outcome of a request that went out: cut short, it may have been carried out all the same.
Kind NoAnswer(const Deadline& deadline)
{
    // Called only with the `asking` deadline, while nothing on the router has been changed, which
    // is what Cut tells the owner. An unanswered request that changes the router is reported as
    // Silent instead.
    return deadline.Interrupted() ? Kind::Cut : Kind::Silent;
}

std::string NatPmpRefusal(std::uint16_t nResult)
{
    switch (nResult) {
    case kNatPmpNotAuthorized:
        return "the router refused the NAT-PMP mapping (not authorized)";
    case kNatPmpNetworkFailure:
        return "the router has no internet connection (NAT-PMP)";
    case kNatPmpOutOfResources:
        return "the router has no room for another mapping (NAT-PMP)";
    default:
        return "the router refused over NAT-PMP (result " + std::to_string(nResult) + ")";
    }
}

}  // namespace

GatewayAnswer HomeGateway::Add(std::uint16_t port, std::chrono::seconds lease, const Deadline& asking,
                               const Deadline& changing)
{
    const auto route = FindDefaultRoute();
    if (!route)
        return Failure(Kind::Silent, "this machine has no default gateway to ask");
    GatewayAnswer upnp =
        AddOverUpnp(*route, port, lease, asking.Within(kUpnpBound), changing.Within(kUpnpBound));
    // A taken port is final and is not tried over NAT-PMP, and a cut wait must not start another
    // round of questions. Refused and Silent go on to the second protocol.
    if (upnp.kind == Kind::Done || upnp.kind == Kind::PortTaken || upnp.kind == Kind::Cut)
        return upnp;
    GatewayAnswer natpmp =
        AddOverNatPmp(*route, port, lease, asking.Within(kNatPmpBound), changing.Within(kNatPmpBound));
    if (natpmp.kind != Kind::Done && natpmp.kind != Kind::Cut) {
        natpmp.why = "UPnP: " + upnp.why + "; NAT-PMP: " + natpmp.why;
        // Keeps the more telling outcome: UPnP Refused followed by NAT-PMP Silent is reported as
        // Refused, so the caller still learns that a router answered.
        if (upnp.RouterAnswered() && !natpmp.RouterAnswered())
            natpmp.kind = upnp.kind;
    }
    return natpmp;
}

GatewayAnswer HomeGateway::Remove(const Grant& grant, const Deadline& deadline)
{
    const auto route = FindDefaultRoute();
    if (!route)
        return Failure(Kind::Silent, "this machine has no default gateway to ask");
    return grant.via == kViaUpnp ? RemoveOverUpnp(*route, grant, deadline)
                                 : RemoveOverNatPmp(*route, grant, deadline);
}

// The pointer leads into m_upnp, so it must not be used after Forget. When a gateway is already
// held, no search is made and both deadlines go unused.
const UpnpGateway* HomeGateway::Upnp(const DefaultRoute& route, const Deadline& search,
                                     const Deadline& describe, std::string& why)
{
    if (!m_upnp)
        m_upnp = UpnpGateway::Find(route, search, describe, why);
    return m_upnp ? &*m_upnp : nullptr;
}

GatewayAnswer HomeGateway::AddOverUpnp(const DefaultRoute& route, std::uint16_t port,
                                       std::chrono::seconds lease, const Deadline& asking,
                                       const Deadline& changing)
{
    std::string why;
    // Has to be read before Upnp(), which fills m_upnp; read later, a gateway found just now would
    // pass for one known from before and be searched for again.
    const bool bKnown = m_upnp.has_value();
    const UpnpGateway* upnp = Upnp(route, asking.Within(kDiscoveryBound), asking, why);
    if (!upnp)
        return Failure(NoAnswer(asking), why);
    UpnpGateway::Answer external = upnp->ExternalAddress(asking);
    // A router known from before may have restarted its server elsewhere: look once more.
    if (!external.bAnswered && bKnown && !asking.Passed()) {
        Forget();
        // Recurses at most once: with m_upnp emptied, bKnown is false in the inner call. The
        // deadlines are passed on as they are, so the second look gets only the time that remains.
        return AddOverUpnp(route, port, lease, asking, changing);
    }
    if (!external.bOk)
        return Failure(external.bAnswered ? Kind::Refused : NoAnswer(asking), external.why);
    const UpnpGateway::Answer added = upnp->AddMapping(port, kDescription, lease, changing);
    if (!added.bOk) {
        const bool bTaken =
            added.nError == kUpnpConflictInMappingEntry || added.nError == kUpnpConflictWithOtherMechanisms;
        if (bTaken)
            return Failure(Kind::PortTaken,
                           "port " + std::to_string(port) + " is taken on the router: " + added.why);
        // Silent even if the wait was interrupted, because the router may have made the mapping
        // already.
        return Failure(added.bAnswered ? Kind::Refused : Kind::Silent, added.why);
    }
    // An external address that is not a plain dotted quad leaves that field empty, but the mapping
    // still counts as granted. The lifetime recorded is the lease that was asked for.
    Grant grant{kViaUpnp, port, port, ParseIpv4(external.value), lease};
    return {Kind::Done, grant, ""};
}

GatewayAnswer HomeGateway::AddOverNatPmp(const DefaultRoute& route, std::uint16_t port,
                                         std::chrono::seconds lease, const Deadline& asking,
                                         const Deadline& changing)
{
    // Asked before the mapping, so that a router without NAT-PMP, or one that refuses, is found
    // out before anything is changed.
    const auto address = NatPmpGateway::Ask(route.gateway, {NatPmpRequest::Kind::ExternalAddress}, asking);
    if (!address.answer)
        return Failure(NoAnswer(asking), address.why);
    if (address.answer->nResult != 0)
        return Failure(Kind::Refused, NatPmpRefusal(address.answer->nResult));
    // The lease must be above zero, since a lifetime of 0 asks for removal, and must fit 32 bits
    // in seconds.
    const NatPmpRequest request{NatPmpRequest::Kind::TcpMapping, port, port, std::uint32_t(lease.count())};
    const auto mapping = NatPmpGateway::Ask(route.gateway, request, changing);
    if (!mapping.answer)
        return Failure(Kind::Silent, mapping.why);
    if (mapping.answer->nResult != 0)
        return Failure(Kind::Refused, NatPmpRefusal(mapping.answer->nResult));
    if (mapping.answer->nExternalPort == 0)
        return Failure(Kind::Refused, "the router granted no port over NAT-PMP");
    // The router may grant another outside port or a shorter lifetime than asked, so both come
    // from its reply: asked for 5000, it may grant 5001. An address of 0 is recorded as none
    // named.
    const std::uint32_t external = address.answer->externalAddress;
    Grant grant{kViaNatPmp, port, mapping.answer->nExternalPort,
                external ? std::optional(external) : std::nullopt,
                std::chrono::seconds(mapping.answer->nLifetime)};
    return {Kind::Done, grant, ""};
}

GatewayAnswer HomeGateway::RemoveOverUpnp(const DefaultRoute& route, const Grant& grant,
                                          const Deadline& deadline)
{
    std::string why;
    // May have to search first, when no gateway is held; search, description and removal then all
    // share the one deadline.
    const UpnpGateway* upnp = Upnp(route, deadline, deadline, why);
    if (!upnp)
        return Failure(Kind::Silent, why);
    // UPnP identifies a mapping by its outside port, whereas the NAT-PMP removal names the inside
    // port.
    const UpnpGateway::Answer removed = upnp->DeleteMapping(grant.nExternalPort, deadline);
    // A router that no longer holds the mapping has done what was asked.
    if (removed.bOk || removed.nError == kUpnpNoSuchEntry)
        return {Kind::Done, std::nullopt, ""};
    return Failure(removed.bAnswered ? Kind::Refused : Kind::Silent, removed.why);
}

GatewayAnswer HomeGateway::RemoveOverNatPmp(const DefaultRoute& route, const Grant& grant,
                                            const Deadline& deadline)
{
    // A lifetime of 0 with no suggested outside port removes the mapping of this inside port.
    const NatPmpRequest request{NatPmpRequest::Kind::TcpMapping, grant.nInternalPort, 0, 0};
    const auto removed = NatPmpGateway::Ask(route.gateway, request, deadline);
    if (!removed.answer)
        return Failure(Kind::Silent, removed.why);
    if (removed.answer->nResult != 0)
        return Failure(Kind::Refused, NatPmpRefusal(removed.answer->nResult));
    // The reply is checked only for its result code; Done carries no grant, as nothing is held any
    // more.
    return {Kind::Done, std::nullopt, ""};
}

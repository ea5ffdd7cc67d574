// Offers NAT-PMP mapping and unmapping of one TCP port with bounded waits. Maps onto libnatpmp's
// requests and replies; its sockets are waited on here, so that no request outlives its Deadline.
// Leaves out the library's blocking use, which would retry for over two minutes.
#include "NatPmpGateway.h"

#include <arpa/inet.h>
#include <natpmp.h>
#include <poll.h>

#include <cstring>

namespace {

std::string NatPmpErrorText(int code)
{
    switch (code) {
    case NATPMP_ERR_CANNOTGETGATEWAY:
        return "no default gateway to ask over NAT-PMP";
    case NATPMP_ERR_NOGATEWAYSUPPORT:
        return "the router does not speak NAT-PMP";
    case NATPMP_ERR_RECVFROM:
        return std::string("no NAT-PMP on the router: ") + std::strerror(errno);
    case NATPMP_ERR_NOTAUTHORIZED:
        return "the router refused the NAT-PMP mapping (not authorized)";
    case NATPMP_ERR_NETWORKFAILURE:
        return "the router has no internet connection (NAT-PMP)";
    case NATPMP_ERR_OUTOFRESOURCES:
        return "the router has no room for another mapping (NAT-PMP)";
    default:
        return "NAT-PMP failed (error " + std::to_string(code) + ")";
    }
}

// One NAT-PMP exchange with the default gateway, open for the life of this object. libnatpmp
// reads that gateway from /proc/net/route, which shows the network namespace of the process's
// first thread, whichever thread asks.
class Session {
public:
    Session() : m_nInit(::initnatpmp(&m_natpmp, 0, 0)) {}
    ~Session()
    {
        if (m_nInit == 0)
            ::closenatpmp(&m_natpmp);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int InitError() const { return m_nInit; }
    natpmp_t* Get() { return &m_natpmp; }

    // The library's answer to the pending request: 0, an error, or NATPMP_TRYAGAIN once the
    // deadline has passed. The library resends on its own schedule while this waits.
    int Await(natpmpresp_t& response, const Deadline& deadline)
    {
        for (;;) {
            const int result = ::readnatpmpresponseorretry(&m_natpmp, &response);
            if (result != NATPMP_TRYAGAIN || deadline.Passed())
                return result;
            timeval untilResend{};
            ::getnatpmprequesttimeout(&m_natpmp, &untilResend);
            const auto cap =
                std::chrono::milliseconds(untilResend.tv_sec * 1000 + untilResend.tv_usec / 1000 + 1);
            deadline.WaitFor(m_natpmp.s, POLLIN, cap);
        }
    }

private:
    natpmp_t m_natpmp{};
    int m_nInit;
};

// The codes of a NAT-PMP answer that came back with a result other than success; the others
// say that no answer came.
bool IsRouterResult(int code)
{
    switch (code) {
    case NATPMP_ERR_UNSUPPORTEDVERSION:
    case NATPMP_ERR_UNSUPPORTEDOPCODE:
    case NATPMP_ERR_UNDEFINEDERROR:
    case NATPMP_ERR_NOTAUTHORIZED:
    case NATPMP_ERR_NETWORKFAILURE:
    case NATPMP_ERR_OUTOFRESOURCES:
        return true;
    default:
        return false;
    }
}

std::string Failure(int code)
{
    return code == NATPMP_TRYAGAIN ? "no NAT-PMP answer in time" : NatPmpErrorText(code);
}

}  // namespace

NatPmpGateway::Mapping NatPmpGateway::Map(std::uint16_t port, std::chrono::seconds lease,
                                          const Deadline& deadline)
{
    Mapping mapping;
    Session session;
    natpmpresp_t response{};
    int result = session.InitError();
    if (result == 0)
        result = ::sendpublicaddressrequest(session.Get());
    if (result >= 0)
        result = session.Await(response, deadline);
    if (result != 0) {
        mapping.bAnswered = IsRouterResult(result);
        mapping.why = Failure(result);
        return mapping;
    }
    mapping.bAnswered = true;
    char address[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &response.pnu.publicaddress.addr, address, sizeof address);
    mapping.externalAddress = address;
    result = ::sendnewportmappingrequest(session.Get(), NATPMP_PROTOCOL_TCP, port, port,
                                         std::uint32_t(lease.count()));
    if (result >= 0)
        result = session.Await(response, deadline);
    if (result != 0) {
        mapping.why = Failure(result);
        return mapping;
    }
    mapping.bOk = true;
    mapping.nExternalPort = response.pnu.newportmapping.mappedpublicport;
    mapping.lifetime = std::chrono::seconds(response.pnu.newportmapping.lifetime);
    return mapping;
}

bool NatPmpGateway::Unmap(std::uint16_t port, const Deadline& deadline, std::string& why)
{
    Session session;
    natpmpresp_t response{};
    int result = session.InitError();
    // A lifetime of 0 with no suggested outside port deletes the mapping of this inside port.
    if (result == 0)
        result = ::sendnewportmappingrequest(session.Get(), NATPMP_PROTOCOL_TCP, port, 0, 0);
    if (result >= 0)
        result = session.Await(response, deadline);
    if (result != 0)
        why = Failure(result);
    return result == 0;
}

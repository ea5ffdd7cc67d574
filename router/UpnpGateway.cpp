// Offers the UPnP side of port mapping: the search, the description, and the SOAP calls that
// add, renew and delete one TCP mapping. The search goes to the multicast group on the default
// route's interface and to the gateway itself (routers of UPnP 1.1 answer that at once), and only
// the gateway's answers count: another device at home could otherwise send this program to any
// address it liked, the player's own machine included.
#include "UpnpGateway.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>

#include "AddressReach.h"
#include "HttpExchange.h"
#include "posix/PlainText.h"
#include "posix/UniqueFd.h"

namespace {

constexpr const char* kSsdpGroup = "239.255.255.250";
constexpr std::uint16_t kSsdpPort = 1900;
// Routers must answer within MX seconds; one second keeps the answer inside the search.
constexpr int kMaxAnswerDelaySeconds = 1;
// Datagrams get lost; a second round of searches goes out when the first stayed unanswered.
constexpr auto kRepeatSearchAfter = std::chrono::milliseconds(700);
// What a router's own words may add to a reason.
constexpr std::size_t kMaxReasonBytes = 80;

sockaddr_in Ipv4Address(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = htonl(address);
    return in;
}

bool SendSearches(int fd, std::uint32_t gateway)
{
    in_addr group{};
    ::inet_pton(AF_INET, kSsdpGroup, &group);
    bool bAnySent = false;
    for (const std::uint32_t to : {ntohl(group.s_addr), gateway}) {
        const sockaddr_in address = Ipv4Address(to, kSsdpPort);
        for (const char* type : kGatewayDeviceTypes) {
            const std::string text =
                UpnpSearchText(Ipv4Text(to) + ":" + std::to_string(kSsdpPort), type, kMaxAnswerDelaySeconds);
            bAnySent |=
                ::sendto(fd, text.data(), text.size(), MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&address), sizeof address) == ssize_t(text.size());
        }
    }
    return bAnySent;
}

// A search socket whose multicast leaves through the default route's interface.
UniqueFd SearchSocket(const DefaultRoute& route)
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.IsOpen())
        return fd;
    // Two hops reach a gateway behind a wireless bridge, and no further.
    const unsigned char ttl = 2;
    ::setsockopt(fd.Get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    ip_mreqn outgoing{};
    outgoing.imr_ifindex = int(::if_nametoindex(route.interface.c_str()));
    ::setsockopt(fd.Get(), IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing);
    return fd;
}

// The location a datagram from the gateway names, when it is a gateway's answer pointing back
// at the gateway itself.
std::optional<HttpUrl> ReceiveAnswer(int fd, std::uint32_t gateway)
{
    char answer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = ::recvfrom(fd, answer, sizeof answer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n <= 0 || from.sin_family != AF_INET || ntohl(from.sin_addr.s_addr) != gateway)
        return std::nullopt;
    const auto location = UpnpSearchAnswerLocation(std::string_view(answer, std::size_t(n)));
    if (!location || location->host != gateway)
        return std::nullopt;
    return location;
}

std::optional<int> ErrorCode(const std::string& text)
{
    int code = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return code;
}

std::string RefusalText(int code, const std::optional<std::string>& description)
{
    const std::string name = description && !description->empty() ? *description : UpnpErrorName(code);
    return "the router refused (UPnP error " + std::to_string(code) + ", " +
           PlainText::Ascii(name, kMaxReasonBytes) + ")";
}

}  // namespace

UpnpGateway::UpnpGateway(UpnpService service, std::uint32_t lanAddress)
    : m_service(std::move(service)), m_lanAddress(lanAddress)
{
}

std::optional<UpnpGateway> UpnpGateway::Find(const DefaultRoute& route, const Deadline& search,
                                             const Deadline& describe, std::string& why)
{
    const UniqueFd fd = SearchSocket(route);
    if (!fd.IsOpen() || !SendSearches(fd.Get(), route.gateway)) {
        why = std::string("cannot search for a UPnP router: ") + std::strerror(errno);
        return std::nullopt;
    }
    why = "no UPnP router answered";
    bool bRepeated = false;
    std::set<std::string> tried;
    while (!search.Passed()) {
        if (!search.WaitFor(fd.Get(), POLLIN, bRepeated ? search.Remaining() : kRepeatSearchAfter)) {
            if (!bRepeated)
                SendSearches(fd.Get(), route.gateway);
            bRepeated = true;
            continue;
        }
        const auto location = ReceiveAnswer(fd.Get(), route.gateway);
        if (!location || !tried.insert(location->Text()).second)
            continue;
        if (auto gateway = Describe(*location, describe, why))
            return gateway;
    }
    return std::nullopt;
}

std::optional<UpnpGateway> UpnpGateway::Describe(const HttpUrl& location, const Deadline& deadline,
                                                 std::string& why)
{
    const auto reply = HttpExchange::Send(location, {}, deadline, why);
    if (!reply)
        return std::nullopt;
    if (reply->http.nStatus != 200) {
        why = "the router's description is missing (HTTP " + std::to_string(reply->http.nStatus) + ")";
        return std::nullopt;
    }
    auto service = UpnpConnectionService(reply->http.body, location);
    if (!service) {
        why = "the UPnP router describes no internet connection at its own address";
        return std::nullopt;
    }
    return UpnpGateway(std::move(*service), reply->localAddress);
}

UpnpGateway::Answer UpnpGateway::ExternalAddress(const Deadline& deadline) const
{
    return Call("GetExternalIPAddress", {}, "NewExternalIPAddress", deadline);
}

UpnpGateway::Answer UpnpGateway::AddMapping(std::uint16_t port, const std::string& description,
                                            std::chrono::seconds lease, const Deadline& deadline) const
{
    const std::string portText = std::to_string(port);
    return Call("AddPortMapping",
                {{"NewRemoteHost", ""},
                 {"NewExternalPort", portText},
                 {"NewProtocol", "TCP"},
                 {"NewInternalPort", portText},
                 {"NewInternalClient", Ipv4Text(m_lanAddress)},
                 {"NewEnabled", "1"},
                 {"NewPortMappingDescription", description},
                 {"NewLeaseDuration", std::to_string(lease.count())}},
                nullptr, deadline);
}

UpnpGateway::Answer UpnpGateway::DeleteMapping(std::uint16_t port, const Deadline& deadline) const
{
    return Call("DeletePortMapping",
                {{"NewRemoteHost", ""}, {"NewExternalPort", std::to_string(port)}, {"NewProtocol", "TCP"}},
                nullptr, deadline);
}

UpnpGateway::Answer UpnpGateway::Call(const char* action, const SoapArguments& arguments, const char* wanted,
                                      const Deadline& deadline) const
{
    Answer answer;
    // The service type is one of the few this program asks for, so it is safe in a header.
    const HttpRequest request{m_service.serviceType + "#" + action,
                              SoapEnvelope(action, m_service.serviceType, arguments)};
    const auto reply = HttpExchange::Send(m_service.control, request, deadline, answer.why);
    if (!reply)
        return answer;
    answer.bAnswered = true;
    const std::string& body = reply->http.body;
    if (const auto code = ErrorCode(SoapValue(body, "errorCode").value_or(""))) {
        answer.nError = *code;
        answer.why = RefusalText(*code, SoapValue(body, "errorDescription"));
        return answer;
    }
    if (reply->http.nStatus != 200) {
        answer.why = "the UPnP router answered HTTP " + std::to_string(reply->http.nStatus) + " to " + action;
        return answer;
    }
    answer.bOk = true;
    if (wanted)
        answer.value = SoapValue(body, wanted).value_or("");
    return answer;
}

// Offers the UPnP side of port mapping: search, description, and the SOAP calls that add, renew
// and delete one TCP mapping. Maps onto an SSDP socket and HttpExchange, with miniupnpc parsing
// what the router says. Leaves out miniupnpc's own search and transport: its search waits its
// whole delay once for each of four device types (8 s for a 2 s delay when nobody answers), and
// no wait of it can be cut short when the mapper is told to stop.
#include "UpnpGateway.h"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnperrors.h>
#include <miniupnpc/upnpreplyparse.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "HttpExchange.h"
#include "UniqueFd.h"

namespace {

constexpr const char* kSsdpGroup = "239.255.255.250";
constexpr std::uint16_t kSsdpPort = 1900;
// Both versions are searched at once, for the gateways that answer a search for their own only.
constexpr const char* kGatewayTypes[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                         "urn:schemas-upnp-org:device:InternetGatewayDevice:2"};
// Routers must answer within MX seconds; one second keeps the answer inside the search.
constexpr int kMaxAnswerDelaySeconds = 1;
// Datagrams get lost; a second round of searches goes out when the first stayed unanswered.
constexpr auto kRepeatSearchAfter = std::chrono::milliseconds(700);
// The UPnP errors that say another mapping holds the port.
constexpr int kConflictInMappingEntry = 718;
constexpr int kConflictWithOtherMechanisms = 729;

// The blank line at the end closes the request. MX goes out as 1, and ST names the one device type
// that should answer.
std::string SearchText(const char* type)
{
    return std::string("M-SEARCH * HTTP/1.1\r\n") + "HOST: " + kSsdpGroup + ":" + std::to_string(kSsdpPort) +
           "\r\nMAN: \"ssdp:discover\"\r\nMX: " + std::to_string(kMaxAnswerDelaySeconds) + "\r\nST: " + type +
           "\r\n\r\n";
}

// Sends one datagram for each gateway type from the same socket, so the answers to both arrive
// there. One that went out whole is enough for success, since a single answer will do.
bool SendSearches(int fd)
{
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kSsdpPort);
    ::inet_pton(AF_INET, kSsdpGroup, &group.sin_addr);
    bool bAnySent = false;
    for (const char* type : kGatewayTypes) {
        const std::string text = SearchText(type);
        bAnySent |= ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&group),
                             sizeof group) == ssize_t(text.size());
    }
    return bAnySent;
}

UniqueFd SearchSocket()
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // Two hops reach a gateway behind a wireless bridge, and no further.
    const unsigned char ttl = 2;
    // When socket() failed, the option is skipped, so that errno still holds the reason Find
    // reports.
    if (fd.IsOpen())
        ::setsockopt(fd.Get(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
    return fd;
}

// The LOCATION of an SSDP answer that names a gateway, or an empty text.
std::string GatewayLocation(std::string_view answer)
{
    // rfind with position 0 tests only the start of the text. The second test drops devices that
    // are not gateways but answer all the same.
    if (answer.rfind("HTTP/1.1 200", 0) != 0 ||
        answer.find("InternetGatewayDevice") == std::string_view::npos)
        return {};
    // Starts at the end of the status line, so that line is not read as a header. Each round takes
    // the text up to the next line break; without one, the rest of the answer is the last line and
    // the loop ends.
    for (std::size_t at = answer.find("\r\n"); at != std::string_view::npos;) {
        const std::size_t from = at + 2;
        at = answer.find("\r\n", from);
        const std::string_view line = answer.substr(from, at == std::string_view::npos ? at : at - from);
        // Header names may come in any case. The size test keeps the comparison inside the line,
        // which has no terminator of its own, and passes over a LOCATION without a value.
        if (line.size() > 9 && ::strncasecmp(line.data(), "LOCATION:", 9) == 0) {
            std::string_view value = line.substr(9);
            while (!value.empty() && value.front() == ' ')
                value.remove_prefix(1);
            return std::string(value);
        }
    }
    return {};
}

// Looks at each character of the input once, so the ampersand that begins a replacement is not
// escaped again. Needed for values placed between tags and in double-quoted attributes.
std::string XmlEscaped(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Wraps the arguments, in the order given, in an element named after the action. The service type
// and the values are escaped because they come from the router or the caller; action and argument
// names go in as they are, so they must be valid XML names.
std::string Envelope(const std::string& action, const std::string& serviceType,
                     const std::vector<std::pair<std::string, std::string>>& arguments)
{
    std::string body = "<?xml version=\"1.0\"?>\r\n"
                       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                       "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>";
    body += "<u:" + action + " xmlns:u=\"" + XmlEscaped(serviceType) + "\">";
    for (const auto& [name, value] : arguments)
        body += "<" + name + ">" + XmlEscaped(value) + "</" + name + ">";
    return body + "</u:" + action + "></s:Body></s:Envelope>\r\n";
}

// The named values of a SOAP reply, through miniupnpc's parser.
class ReplyValues {
public:
    // The parser collects the values into a list that m_data owns until the destructor frees it.
    explicit ReplyValues(const std::string& body)
    {
        ::ParseNameValue(body.data(), int(body.size()), &m_data);
    }
    ~ReplyValues() { ::ClearNameValueList(&m_data); }
    // A copy would point at the same list, and both destructors would free it.
    ReplyValues(const ReplyValues&) = delete;
    ReplyValues& operator=(const ReplyValues&) = delete;

    std::string Get(const char* name)
    {
        const char* value = ::GetValueFromNameValueList(&m_data, name);
        // A missing name and an empty value look the same to the caller; Call relies on this to
        // tell a reply without an error code.
        return value ? value : "";
    }

private:
    NameValueParserData m_data{};
};

// The router's own description goes first, then miniupnpc's name for the code, then "unknown"; the
// number is shown in each case.
std::string UpnpErrorText(int code, const std::string& description)
{
    const char* known = ::strupnperror(code);
    const std::string name = !description.empty() ? description : known ? known : "unknown";
    return "the router refused (UPnP error " + std::to_string(code) + ", " + name + ")";
}

}  // namespace

// Describe builds the gateway from these three texts: calls are posted to the control URL in the
// name of the service type, and the LAN address is where the router is told to forward.
UpnpGateway::UpnpGateway(std::string controlUrl, std::string serviceType, std::string lanAddress)
    : m_controlUrl(std::move(controlUrl)), m_serviceType(std::move(serviceType)),
      m_lanAddress(std::move(lanAddress))
{
}

// Sends the searches, then takes answers one by one until one leads to a usable description. The
// search deadline bounds the wait for answers and the describe deadline the fetching of
// descriptions, so a slow router does not have to fit into the search time. On failure, why holds
// the last reason met.
std::optional<UpnpGateway> UpnpGateway::Find(const Deadline& search, const Deadline& describe,
                                             std::string& why)
{
    const UniqueFd fd = SearchSocket();
    if (!fd.IsOpen() || !SendSearches(fd.Get())) {
        why = std::string("cannot search for a UPnP router: ") + std::strerror(errno);
        return std::nullopt;
    }
    // Stands as the reason unless Describe replaces it, so a router that answered but was of no
    // use is reported as such.
    why = "no UPnP router answered";
    bool bRepeated = false;
    // One router may answer both device types and the repeated round; each location is fetched
    // once, even if that failed.
    std::set<std::string> tried;
    while (!search.Passed()) {
        // With a search of 2000 ms and no answer, the second round goes out after 700 ms and the
        // last wait gets the remaining 1300 ms or so. After that round no more searches are sent.
        if (!search.WaitFor(fd.Get(), POLLIN, bRepeated ? search.Remaining() : kRepeatSearchAfter)) {
            if (!bRepeated)
                SendSearches(fd.Get());
            bRepeated = true;
            continue;
        }
        char answer[2048];
        const ssize_t n = ::recv(fd.Get(), answer, sizeof answer, 0);
        // A failed or empty read gives an empty location and is passed over like a foreign answer.
        const std::string location = n > 0 ? GatewayLocation(std::string_view(answer, std::size_t(n))) : "";
        if (location.empty() || !tried.insert(location).second)
            continue;
        // A description that fails does not end the search: another gateway may still answer.
        if (auto gateway = Describe(location, describe, why))
            return gateway;
    }
    return std::nullopt;
}

std::optional<UpnpGateway> UpnpGateway::Describe(const std::string& location, const Deadline& deadline,
                                                 std::string& why)
{
    const auto reply = HttpExchange::Send({location, "", ""}, deadline, why);
    if (!reply)
        return std::nullopt;
    if (reply->nStatus != 200) {
        why = "the router's description is missing (HTTP " + std::to_string(reply->nStatus) + ")";
        return std::nullopt;
    }
    // Starts zeroed, so a description without a connection service leaves the service type empty
    // for the test below.
    IGDdatas data{};
    ::parserootdesc(reply->body.data(), int(reply->body.size()), &data);
    // Turns a control path given relative to the description into a full URL, with the location as
    // its base when the description names none.
    UPNPUrls urls{};
    ::GetUPNPUrls(&urls, &data, location.c_str(), 0);
    // Copied before FreeUPNPUrls releases the text it points to.
    std::string controlUrl = urls.controlURL ? urls.controlURL : "";
    ::FreeUPNPUrls(&urls);
    if (data.first.servicetype[0] == '\0' || controlUrl.empty()) {
        why = "the UPnP router describes no internet connection";
        return std::nullopt;
    }
    return UpnpGateway(std::move(controlUrl), data.first.servicetype, reply->localAddress);
}

UpnpGateway::Answer UpnpGateway::ExternalAddress(const Deadline& deadline) const
{
    Answer answer = Call("GetExternalIPAddress", {}, "NewExternalIPAddress", deadline);
    // A router whose internet side is down may answer without an address. That counts as failure,
    // so MapOverUpnp stops before asking for a mapping.
    if (answer.bOk && answer.value.empty()) {
        answer.bOk = false;
        answer.why = "the UPnP router knows no external address";
    }
    return answer;
}

// Asks for the same TCP port outside and inside, from any remote host, for lease seconds. Renewal
// sends this same request again, so the arguments must stay the same for the router to see its own
// mapping.
UpnpGateway::Answer UpnpGateway::AddMapping(std::uint16_t port, const std::string& description,
                                            std::chrono::seconds lease, const Deadline& deadline) const
{
    const std::string portText = std::to_string(port);
    return Call("AddPortMapping",
                {{"NewRemoteHost", ""},
                 {"NewExternalPort", portText},
                 {"NewProtocol", "TCP"},
                 {"NewInternalPort", portText},
                 {"NewInternalClient", m_lanAddress},
                 {"NewEnabled", "1"},
                 {"NewPortMappingDescription", description},
                 {"NewLeaseDuration", std::to_string(lease.count())}},
                nullptr, deadline);
}

// Remote host, external port and protocol together identify a mapping, so they must match what
// AddMapping sent.
UpnpGateway::Answer UpnpGateway::DeleteMapping(std::uint16_t port, const Deadline& deadline) const
{
    return Call("DeletePortMapping",
                {{"NewRemoteHost", ""}, {"NewExternalPort", std::to_string(port)}, {"NewProtocol", "TCP"}},
                nullptr, deadline);
}

// Posts one action and sorts the outcome: no reply, a UPnP error, another HTTP status than 200, or
// success. bOk is set only after the first three are ruled out, and why tells which of them it
// was.
UpnpGateway::Answer UpnpGateway::Call(const std::string& action, const Arguments& arguments,
                                      const char* wanted, const Deadline& deadline) const
{
    Answer answer;
    // The SOAPAction is the service type, '#' and the action, and must agree with the namespace
    // and element in the envelope.
    const HttpExchange::Request request{m_controlUrl, m_serviceType + "#" + action,
                                        Envelope(action, m_serviceType, arguments)};
    const auto reply = HttpExchange::Send(request, deadline, answer.why);
    if (!reply)
        return answer;
    ReplyValues values(reply->body);
    // Looked up before the HTTP status, because a SOAP fault arrives with status 500 and testing
    // that first would lose the error code.
    const std::string errorCode = values.Get("errorCode");
    if (!errorCode.empty()) {
        const int code = std::atoi(errorCode.c_str());
        // Kept apart from other refusals: on a taken port MakeMapping stops instead of going on to
        // NAT-PMP.
        answer.bPortTaken = code == kConflictInMappingEntry || code == kConflictWithOtherMechanisms;
        answer.why = UpnpErrorText(code, values.Get("errorDescription"));
        return answer;
    }
    if (reply->nStatus != 200) {
        answer.why = "the UPnP router answered HTTP " + std::to_string(reply->nStatus) + " to " + action;
        return answer;
    }
    answer.bOk = true;
    // Null for actions that return nothing the caller needs, such as adding and deleting.
    if (wanted)
        answer.value = values.Get(wanted);
    return answer;
}

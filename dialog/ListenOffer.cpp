/*
 * Builds the chat lines and the router request for each event of a listen, and returns both as
 * Steps for the caller to carry out. Begin tells the machine's own addresses at once or, when the
 * port is to be opened, leaves them to OnRouterNews, which puts the router's answer first. Two
 * flags last between calls: m_bPortMapped shapes the wording, and m_bAddressesShown holds the
 * addresses back until Forget clears it.
 */
#include "ListenOffer.h"

#include <string_view>
#include <utility>

namespace {

using Router = ListenOffer::Steps::Router;

std::string Port(unsigned nPort)
{
    return std::to_string(nPort);
}

// Each line says only what holds: an outside address is given to friends only when the internet
// reaches it.
std::string MappedLine(const ListenOffer::News& news)
{
    const std::string port = std::to_string(news.nExternalPort);
    switch (news.externalReach) {
    case Reach::Internet:
        return "Adres z internetu: " + news.externalAddress + " port " + port;
    case Reach::Private:
    case Reach::Shared:
        // The router's own outside is another network: a second router, or the provider's NAT.
        return "Router stoi za kolejnym routerem (adres " + news.externalAddress +
               "), znajomi z internetu nie polacza sie przez port " + port;
    case Reach::Nowhere:
        // With no usable outside address, the line below names the port alone.
        break;
    }
    return "Router otworzyl port " + port + ", ale nie podal swojego adresu z internetu";
}

void Append(std::vector<std::string>& lines, std::vector<std::string> more)
{
    for (std::string& line : more)
        lines.push_back(std::move(line));
}

}  // namespace

ListenOffer::ListenOffer(Addresses addresses) : m_addresses(std::move(addresses))
{
}

ListenOffer::Steps ListenOffer::Begin(unsigned nPort)
{
    if (!m_bOpensPort)
        return Steps{OwnAddressLines(nPort)};
    return Steps{{"Otwieram port " + Port(nPort) + " na routerze..."}, Router::Map};
}

// The answer comes while listening, or after: then nobody waits for it, and the window does not
// ask. The addresses of this machine follow the router's line, once a listen.
ListenOffer::Steps ListenOffer::OnRouterNews(const News& news, unsigned nPort)
{
    if (news.kind == News::Kind::Removed)
        return {};
    // The old value tells a lost mapping from one never made: a failure after Mapped says the
    // forwarding stopped, the same failure without it says refused or no answer.
    const bool bWasMapped = m_bPortMapped;
    m_bPortMapped = news.kind == News::Kind::Mapped;
    Steps steps;
    if (m_bPortMapped)
        steps.lines.push_back(MappedLine(news));
    else if (bWasMapped)
        steps.lines.push_back("Router przestal przekierowywac port " + Port(nPort));
    else if (news.bRouterAnswered)
        steps.lines.push_back("Router odmowil otwarcia portu " + Port(nPort));
    else if (HasOwnInternetAddress())
        steps.lines.push_back("Router nie odpowiada, ale ten komputer ma wlasny adres z internetu");
    else
        steps.lines.push_back("Router nie odpowiada, port " + Port(nPort) +
                              " nie jest otwarty od strony internetu");
    // Comes after m_bPortMapped is set, because OwnAddressLines reads it.
    Append(steps.lines, OwnAddressLines(nPort));
    return steps;
}

ListenOffer::Steps ListenOffer::Toggle(bool bListening, unsigned nPort)
{
    // Turned over before Begin reads it: while listening, off to on asks for Map and on to off for
    // Unmap.
    m_bOpensPort = !m_bOpensPort;
    if (!bListening)
        return {};
    return m_bOpensPort ? Begin(nPort) : Stop(true, nPort);
}

ListenOffer::Steps ListenOffer::Stop(bool bTell, unsigned nPort)
{
    // Unmap is asked even while m_bPortMapped is false, since a Map may still await its answer.
    Steps steps{{}, Router::Unmap};
    if (bTell && m_bPortMapped)
        steps.lines.push_back("Port " + Port(nPort) + " na routerze zamkniety");
    m_bPortMapped = false;
    return steps;
}

ListenOffer::Steps ListenOffer::Forget()
{
    m_bAddressesShown = false;
    // The port 0 is never printed, as bTell is false.
    return Stop(false, 0);
}

// Once a listen: they do not change while it lasts.
std::vector<std::string> ListenOffer::OwnAddressLines(unsigned nPort)
{
    if (m_bAddressesShown)
        return {};
    m_bAddressesShown = true;
    std::vector<std::string> lines;
    const std::vector<LocalAddresses::Address> addresses = m_addresses();
    for (const LocalAddresses::Address& address : addresses) {
        // IPv6 is tested first, so a home-only IPv6 address is still labelled "Adres IPv6: ".
        const std::string_view where = address.bIpv6       ? "Adres IPv6: "
                                       : address.bHomeOnly ? "Adres w sieci domowej: "
                                                           : "Adres z internetu: ";
        lines.push_back(std::string(where) + address.text + " port " + Port(nPort));
    }
    // Stays silent beside a mapped port, whose line would contradict it.
    if (addresses.empty() && !m_bPortMapped)
        lines.push_back("Ten komputer nie ma adresu w zadnej sieci");
    return lines;
}

bool ListenOffer::HasOwnInternetAddress() const
{
    for (const LocalAddresses::Address& address : m_addresses())
        if (!address.bIpv6 && !address.bHomeOnly)
            return true;
    return false;
}

#include "ServiceDiscovery.h"

#include <arpa/inet.h>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

#include "ServiceNames.h"
#include "posix/PlainText.h"

namespace {

// Changes that come within this time of the first are told together.
constexpr unsigned kSettleMs = 100;
// Bounds on what the network can make this program hold: the sightings kept (one per name,
// interface and address family), and the lookups of their addresses under way at once.
constexpr std::size_t kMaxSightings = 512;
constexpr std::size_t kMaxResolving = 16;
// Names tried at once for the announcement when others on this machine have them.
constexpr int kMaxRenames = 20;

// How good an address is to connect to: lower is better, nothing when it will not do.
std::optional<std::pair<int, std::string>> Rated(const ServiceDiscovery::Resolved& sighting)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, sighting.address.c_str(), &v4) == 1)
        return std::pair{0, sighting.address};
    in6_addr v6{};
    if (::inet_pton(AF_INET6, sighting.address.c_str(), &v6) != 1 || IN6_IS_ADDR_V4MAPPED(&v6))
        return std::nullopt;
    if (!IN6_IS_ADDR_LINKLOCAL(&v6))
        return std::pair{1, sighting.address};
    if (sighting.interface.empty())
        return std::nullopt;
    return std::pair{2, sighting.address + "%" + sighting.interface};
}

// The best of the sightings, by its place among them, and its host text.
std::optional<std::pair<std::size_t, std::string>>
Best(const std::vector<ServiceDiscovery::Resolved>& sightings)
{
    std::optional<std::pair<std::size_t, std::string>> best;
    int nBest = 0;
    for (std::size_t i = 0; i < sightings.size(); ++i) {
        const auto rated = Rated(sightings[i]);
        if (rated && (!best || rated->first < nBest)) {
            best = std::pair{i, rated->second};
            nBest = rated->first;
        }
    }
    return best;
}

}  // namespace

// Everything that holds Avahi's objects. The client owns the entry group, the browser and the
// resolvers: freeing the client frees them.
struct ServiceDiscovery::Avahi {
    // One game seen on one interface over one address family.
    struct Sighting {
        AvahiIfIndex nInterface = AVAHI_IF_UNSPEC;
        AvahiProtocol protocol = AVAHI_PROTO_UNSPEC;
        std::string name;  // as the network spelt it
        std::string domain;
        AvahiServiceResolver* resolver = nullptr;
        enum class Step { Waiting, Resolving, Found, Failed } step = Step::Waiting;
        Resolved found;
        std::uint16_t nPort = 0;
    };

    ServiceDiscovery& owner;
    const AvahiPoll* poll;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    AvahiTimeout* restart = nullptr;
    AvahiTimeout* settle = nullptr;
    bool bBrowsing = false;
    // What is announced, while it is: the name as asked, and the name in use after collisions.
    std::optional<std::pair<std::string, std::uint16_t>> offer;
    std::string offeredName;
    std::vector<Sighting> sightings;

    Avahi(ServiceDiscovery& discovery, const AvahiPoll* pPoll) : owner(discovery), poll(pPoll) {}

    ~Avahi()
    {
        for (AvahiTimeout* t : {restart, settle})
            if (t)
                poll->timeout_free(t);
        // The daemon withdraws the entry group of a client that leaves.
        if (client)
            avahi_client_free(client);
    }

    bool Running() const { return client && avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING; }

    // ---- The client ---------------------------------------------------------------------------

    // Waits for a daemon that is not there yet; fails only without a system bus.
    void Connect()
    {
        if (client)
            return;
        int error = 0;
        client = avahi_client_new(poll, AVAHI_CLIENT_NO_FAIL, &OnClientState, this, &error);
        if (!client)
            owner.m_daemon = Daemon::NoBus;
    }

    // Called from inside avahi_client_new too, before it returns the client.
    static void OnClientState(AvahiClient* c, AvahiClientState state, void* pSelf)
    {
        auto* self = static_cast<Avahi*>(pSelf);
        self->client = c;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->owner.m_daemon = Daemon::Running;
            self->StartBrowsing();
            self->Publish();
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The daemon is choosing this machine's name: the offer waits until it runs again.
            self->owner.m_daemon = Daemon::Running;
            if (self->group)
                avahi_entry_group_reset(self->group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->owner.m_daemon = Daemon::Waiting;
            break;
        case AVAHI_CLIENT_FAILURE:
            self->OnDaemonLost();
            break;
        }
    }

    // The daemon went (or the bus did). A client never reconnects, so a new one waits for the
    // daemon to come back; it is made once this callback has returned, outside the old client.
    void OnDaemonLost()
    {
        owner.m_daemon = Daemon::Waiting;
        group = nullptr;
        browser = nullptr;
        sightings.clear();
        Changed();
        if (!restart)
            restart = poll->timeout_new(poll, Now(0), &OnRestartDue, this);
    }

    static void OnRestartDue(AvahiTimeout* t, void* pSelf)
    {
        auto* self = static_cast<Avahi*>(pSelf);
        self->poll->timeout_free(t);
        self->restart = nullptr;
        avahi_client_free(std::exchange(self->client, nullptr));
        self->Connect();
    }

    // ---- The announcement ---------------------------------------------------------------------

    void Publish()
    {
        if (!offer || !Running())
            return;
        if (!group && !(group = avahi_entry_group_new(client, &OnGroupState, this)))
            return;
        avahi_entry_group_reset(group);
        // Another program on this machine that has the name already is known at once.
        for (int nTry = 0; nTry < kMaxRenames; ++nTry) {
            const int result = avahi_entry_group_add_service(
                group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), offeredName.c_str(),
                ServiceNames::kServiceType, nullptr, nullptr, offer->second, nullptr);
            if (result != AVAHI_ERR_COLLISION) {
                if (result == AVAHI_OK)
                    avahi_entry_group_commit(group);
                return;
            }
            TakeNextName();
        }
    }

    // Another game has the name: this one takes the next ("... #2").
    void TakeNextName()
    {
        char* alternative = avahi_alternative_service_name(offeredName.c_str());
        offeredName = PlainText::Utf8(alternative ? alternative : "", ServiceNames::kMaxNameBytes);
        avahi_free(alternative);
    }

    // Another machine's game has the name, and the daemon found out on the network.
    static void OnGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void* pSelf)
    {
        auto* self = static_cast<Avahi*>(pSelf);
        if (state != AVAHI_ENTRY_GROUP_COLLISION || !self->offer)
            return;
        self->TakeNextName();
        self->Publish();
    }

    void Withdraw()
    {
        offer.reset();
        if (group)
            avahi_entry_group_free(std::exchange(group, nullptr));
    }

    // ---- The list -----------------------------------------------------------------------------

    void StartBrowsing()
    {
        if (!bBrowsing || browser || !Running())
            return;
        browser =
            avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, ServiceNames::kServiceType,
                                      nullptr, AvahiLookupFlags(0), &OnBrowse, this);
    }

    static void OnBrowse(AvahiServiceBrowser*, AvahiIfIndex nInterface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char* name, const char*, const char* domain,
                         AvahiLookupResultFlags flags, void* pSelf)
    {
        auto* self = static_cast<Avahi*>(pSelf);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            // This client's own announcement; another program's on this machine is a real offer.
            if (!(flags & AVAHI_LOOKUP_RESULT_OUR_OWN))
                self->Sighted(nInterface, protocol, name, domain);
            break;
        case AVAHI_BROWSER_REMOVE:
            self->Lost(nInterface, protocol, name, domain);
            break;
        case AVAHI_BROWSER_FAILURE:
            avahi_service_browser_free(std::exchange(self->browser, nullptr));
            self->DropSightings();
            break;
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
        case AVAHI_BROWSER_ALL_FOR_NOW:
            break;
        }
    }

    auto Find(AvahiIfIndex nInterface, AvahiProtocol protocol, const char* name, const char* domain)
    {
        return std::find_if(sightings.begin(), sightings.end(), [&](const Sighting& s) {
            return s.nInterface == nInterface && s.protocol == protocol && s.name == name &&
                   s.domain == domain;
        });
    }

    void Sighted(AvahiIfIndex nInterface, AvahiProtocol protocol, const char* name, const char* domain)
    {
        if (sightings.size() >= kMaxSightings || Find(nInterface, protocol, name, domain) != sightings.end())
            return;
        Sighting sighting;
        sighting.nInterface = nInterface;
        sighting.protocol = protocol;
        sighting.name = name;
        sighting.domain = domain;
        sightings.push_back(std::move(sighting));
        ResolveMore();
    }

    void Lost(AvahiIfIndex nInterface, AvahiProtocol protocol, const char* name, const char* domain)
    {
        const auto it = Find(nInterface, protocol, name, domain);
        if (it == sightings.end())
            return;
        if (it->resolver)
            avahi_service_resolver_free(it->resolver);
        const bool bShown = it->step == Sighting::Step::Found;
        sightings.erase(it);
        ResolveMore();
        if (bShown)
            Changed();
    }

    void DropSightings()
    {
        for (Sighting& s : sightings)
            if (s.resolver)
                avahi_service_resolver_free(s.resolver);
        sightings.clear();
        Changed();
    }

    // Starts looking up the addresses of waiting sightings, a bounded number at a time, and only
    // of games that can still be listed: one already listed, or one more while there is room.
    void ResolveMore()
    {
        std::size_t nResolving = 0;
        std::set<std::pair<std::string, std::string>> games;
        for (const Sighting& s : sightings) {
            nResolving += s.step == Sighting::Step::Resolving ? 1 : 0;
            if (s.step == Sighting::Step::Resolving || s.step == Sighting::Step::Found)
                games.emplace(s.name, s.domain);
        }
        for (Sighting& s : sightings) {
            if (nResolving >= kMaxResolving)
                return;
            if (s.step != Sighting::Step::Waiting)
                continue;
            if (!games.count({s.name, s.domain}) && games.size() >= kMaxGames)
                continue;
            s.resolver = avahi_service_resolver_new(client, s.nInterface, s.protocol, s.name.c_str(),
                                                    ServiceNames::kServiceType, s.domain.c_str(), s.protocol,
                                                    AvahiLookupFlags(0), &OnResolved, this);
            s.step = s.resolver ? Sighting::Step::Resolving : Sighting::Step::Failed;
            if (s.resolver) {
                ++nResolving;
                games.emplace(s.name, s.domain);
            }
        }
    }

    static void OnResolved(AvahiServiceResolver* r, AvahiIfIndex nInterface, AvahiProtocol,
                           AvahiResolverEvent event, const char*, const char*, const char*, const char*,
                           const AvahiAddress* address, std::uint16_t nPort, AvahiStringList*,
                           AvahiLookupResultFlags, void* pSelf)
    {
        auto* self = static_cast<Avahi*>(pSelf);
        const auto it = std::find_if(self->sightings.begin(), self->sightings.end(),
                                     [r](const Sighting& s) { return s.resolver == r; });
        avahi_service_resolver_free(r);
        if (it == self->sightings.end())
            return;
        it->resolver = nullptr;
        it->step = Sighting::Step::Failed;
        if (event == AVAHI_RESOLVER_FOUND && address) {
            char text[AVAHI_ADDRESS_STR_MAX] = {};
            char interface[IF_NAMESIZE] = {};
            avahi_address_snprint(text, sizeof text, address);
            it->found = Resolved{text, ::if_indextoname(unsigned(nInterface), interface) ? interface : ""};
            it->nPort = nPort;
            it->step = Sighting::Step::Found;
        }
        self->ResolveMore();
        self->Changed();
    }

    // ---- Telling the owner --------------------------------------------------------------------

    static const struct timeval* Now(unsigned nMs)
    {
        static struct timeval tv;
        avahi_elapse_time(&tv, nMs, 0);
        return &tv;
    }

    void Changed()
    {
        if (!settle)
            settle = poll->timeout_new(poll, Now(kSettleMs), &OnSettled, this);
    }

    static void OnSettled(AvahiTimeout* t, void* pSelf)
    {
        auto* self = static_cast<Avahi*>(pSelf);
        self->poll->timeout_free(t);
        self->settle = nullptr;
        self->owner.TakeGames(self->Listed());
    }

    // One entry per game, however many interfaces and families it was seen on.
    std::vector<Game> Listed() const
    {
        std::vector<std::pair<std::string, std::string>> keys;
        for (const Sighting& s : sightings)
            if (s.step == Sighting::Step::Found &&
                std::find(keys.begin(), keys.end(), std::pair{s.name, s.domain}) == keys.end())
                keys.emplace_back(s.name, s.domain);
        std::vector<Game> games;
        for (const auto& [name, domain] : keys) {
            std::vector<Resolved> found;
            std::vector<std::uint16_t> ports;
            for (const Sighting& s : sightings)
                if (s.step == Sighting::Step::Found && s.name == name && s.domain == domain) {
                    found.push_back(s.found);
                    ports.push_back(s.nPort);
                }
            if (const auto best = Best(found))
                games.push_back(Game{PlainText::Utf8(name, ServiceNames::kMaxNameBytes), best->second,
                                     ports[best->first]});
        }
        std::sort(games.begin(), games.end(), [](const Game& a, const Game& b) {
            return std::tie(a.name, a.host, a.nPort) < std::tie(b.name, b.host, b.nPort);
        });
        if (games.size() > kMaxGames)
            games.resize(kMaxGames);
        return games;
    }
};

ServiceDiscovery::ServiceDiscovery(const AvahiPoll* pPoll, std::function<void()> onGamesChanged)
    : m_avahi(std::make_unique<Avahi>(*this, pPoll)), m_onGamesChanged(std::move(onGamesChanged))
{
}

ServiceDiscovery::~ServiceDiscovery() = default;

void ServiceDiscovery::Announce(const std::string& name, std::uint16_t nPort)
{
    m_avahi->offer = std::pair{PlainText::Utf8(name, ServiceNames::kMaxNameBytes), nPort};
    m_avahi->offeredName = m_avahi->offer->first;
    m_avahi->Connect();
    m_avahi->Publish();
}

void ServiceDiscovery::Withdraw()
{
    m_avahi->Withdraw();
}

void ServiceDiscovery::Browse()
{
    m_avahi->bBrowsing = true;
    m_avahi->Connect();
    m_avahi->StartBrowsing();
}

void ServiceDiscovery::TakeGames(std::vector<Game> games)
{
    if (games == m_games)
        return;
    m_games = std::move(games);
    if (m_onGamesChanged)
        m_onGamesChanged();
}

std::optional<std::string> ServiceDiscovery::HostToConnect(const std::vector<Resolved>& sightings)
{
    const auto best = Best(sightings);
    if (!best)
        return std::nullopt;
    return best->second;
}

#include "ServiceDiscovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/timeval.h>
#include <net/if.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "GameList.h"
#include "ServiceNames.h"
#include "posix/PlainText.h"

namespace {

using Daemon = HomeNetwork::Daemon;

// Changes that come within this time of the first are told together.
constexpr unsigned kSettleMs = 100;
// Names tried at once for the announcement when others on this machine have them.
constexpr int kMaxRenames = 20;

// The moment nMs from now, as Avahi's timeouts take it (each caller keeps its own).
timeval In(unsigned nMs)
{
    timeval tv{};
    avahi_elapse_time(&tv, nMs, 0);
    return tv;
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
        GameList::Sighting found;
    };

    const AvahiPoll* poll;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    AvahiServiceBrowser* browser = nullptr;
    AvahiTimeout* restart = nullptr;
    AvahiTimeout* settle = nullptr;
    bool bBrowsing = false;
    Daemon daemon = Daemon::Unasked;
    // What is announced, while it is: the name as asked and the port; the name in use after
    // collisions, and whether the daemon has it standing on the network.
    std::optional<std::pair<std::string, std::uint16_t>> offer;
    std::string offeredName;
    bool bStanding = false;
    std::vector<Sighting> sightings;
    // The list as it last settled.
    std::vector<HomeNetwork::Game> games;

    explicit Avahi(const AvahiPoll* pPoll) : poll(pPoll) {}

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
            daemon = Daemon::NoBus;
    }

    // Called from inside avahi_client_new too, before it returns the client.
    static void OnClientState(AvahiClient* c, AvahiClientState state, void* pSelf)
    {
        auto* self = static_cast<Avahi*>(pSelf);
        self->client = c;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self->daemon = Daemon::Running;
            self->StartBrowsing();
            self->Publish();
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // The daemon is choosing this machine's name: the offer waits until it runs again.
            self->daemon = Daemon::Running;
            self->bStanding = false;
            if (self->group)
                avahi_entry_group_reset(self->group);
            break;
        case AVAHI_CLIENT_CONNECTING:
            self->daemon = Daemon::Waiting;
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
        daemon = Daemon::Waiting;
        group = nullptr;
        browser = nullptr;
        bStanding = false;
        sightings.clear();
        Changed();
        if (!restart) {
            const timeval now = In(0);
            restart = poll->timeout_new(poll, &now, &OnRestartDue, this);
        }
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
        bStanding = false;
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

    // The announcement stands, or another machine's game has the name and the daemon found out
    // on the network.
    static void OnGroupState(AvahiEntryGroup*, AvahiEntryGroupState state, void* pSelf)
    {
        auto* self = static_cast<Avahi*>(pSelf);
        self->bStanding = state == AVAHI_ENTRY_GROUP_ESTABLISHED && self->offer;
        if (state != AVAHI_ENTRY_GROUP_COLLISION || !self->offer)
            return;
        self->TakeNextName();
        self->Publish();
    }

    void Withdraw()
    {
        offer.reset();
        bStanding = false;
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
        if (Find(nInterface, protocol, name, domain) != sightings.end())
            return;
        if (sightings.size() >= kMaxSightings && !MakeRoom())
            return;
        Sighting sighting;
        sighting.nInterface = nInterface;
        sighting.protocol = protocol;
        sighting.name = name;
        sighting.domain = domain;
        sightings.push_back(std::move(sighting));
        ResolveMore();
    }

    // A network that announces more than the sightings kept loses those that show nothing: one
    // whose address was not found, else one the list leaves out (a flooding machine's).
    bool MakeRoom()
    {
        auto it = std::find_if(sightings.begin(), sightings.end(),
                               [](const Sighting& s) { return s.step == Sighting::Step::Failed; });
        if (it == sightings.end())
            it = std::find_if(sightings.begin(), sightings.end(), [this](const Sighting& s) {
                return s.step == Sighting::Step::Found && !Listed(s);
            });
        if (it == sightings.end())
            return false;
        sightings.erase(it);
        return true;
    }

    bool Listed(const Sighting& s) const
    {
        return std::any_of(games.begin(), games.end(), [&](const HomeNetwork::Game& game) {
            return game.host.rfind(s.found.address, 0) == 0 && game.nPort == s.found.nPort &&
                   game.name == PlainText::Folded(s.name, ServiceNames::kMaxNameBytes);
        });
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

    // Starts looking up the addresses of waiting sightings, a bounded number at a time, in the
    // order they were seen. Every game is looked up: which are listed depends on where they are.
    void ResolveMore()
    {
        std::size_t nResolving = std::count_if(sightings.begin(), sightings.end(), [](const Sighting& s) {
            return s.step == Sighting::Step::Resolving;
        });
        for (Sighting& s : sightings) {
            if (nResolving >= kMaxResolving)
                return;
            if (s.step != Sighting::Step::Waiting)
                continue;
            s.resolver = avahi_service_resolver_new(client, s.nInterface, s.protocol, s.name.c_str(),
                                                    ServiceNames::kServiceType, s.domain.c_str(), s.protocol,
                                                    AvahiLookupFlags(0), &OnResolved, this);
            s.step = s.resolver ? Sighting::Step::Resolving : Sighting::Step::Failed;
            nResolving += s.resolver ? 1 : 0;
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
            it->found = {text, ::if_indextoname(unsigned(nInterface), interface) ? interface : "", nPort};
            it->step = Sighting::Step::Found;
        }
        self->ResolveMore();
        self->Changed();
    }

    // ---- The list as it settles -----------------------------------------------------------------

    void Changed()
    {
        if (settle)
            return;
        const timeval due = In(kSettleMs);
        settle = poll->timeout_new(poll, &due, &OnSettled, this);
    }

    static void OnSettled(AvahiTimeout* t, void* pSelf)
    {
        auto* self = static_cast<Avahi*>(pSelf);
        self->poll->timeout_free(t);
        self->settle = nullptr;
        self->games = GameList::Chosen(self->Seen());
    }

    // One entry per game, however many interfaces and families it was seen on.
    std::vector<GameList::Seen> Seen() const
    {
        std::vector<GameList::Seen> seen;
        std::vector<std::pair<std::string, std::string>> keys;
        for (const Sighting& s : sightings) {
            if (s.step != Sighting::Step::Found)
                continue;
            const auto key = std::pair{s.name, s.domain};
            const auto at = std::find(keys.begin(), keys.end(), key);
            if (at != keys.end()) {
                seen[std::size_t(at - keys.begin())].sightings.push_back(s.found);
                continue;
            }
            keys.push_back(key);
            seen.push_back({s.name, {s.found}});
        }
        return seen;
    }
};

ServiceDiscovery::ServiceDiscovery(const AvahiPoll* pPoll) : m_avahi(std::make_unique<Avahi>(pPoll))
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

HomeNetwork::News ServiceDiscovery::Report() const
{
    return {m_avahi->games, m_avahi->daemon, m_avahi->bStanding ? m_avahi->offeredName : std::string()};
}

// The port mapper against a real home router (miniupnpd in a network namespace of the test's
// own), and the machine's addresses as a namespace with known ones reports them.
#include <poll.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "RouterFixture.h"
#include "router/HomeGateway.h"
#include "router/LocalAddresses.h"
#include "router/PortMapper.h"

namespace {

using namespace testkit;
using Kind = PortMapper::News::Kind;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint16_t kGamePort = 4000;
// Far beyond any bound of the mapper: news that has not come by then never comes.
constexpr auto kNewsPatience = seconds(30);
// What a loaded machine may add to a bound the mapper promises.
constexpr auto kSlack = milliseconds(1500);

std::optional<PortMapper::News> AwaitNews(PortMapper& mapper, milliseconds patience = kNewsPatience)
{
    pollfd ready{mapper.NotifyFd(), POLLIN, 0};
    if (::poll(&ready, 1, int(patience.count())) != 1)
        return std::nullopt;
    return mapper.TakeNews();
}

milliseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

milliseconds TimeToDestroy(std::unique_ptr<PortMapper>& mapper)
{
    const auto start = Clock::now();
    mapper.reset();
    return Since(start);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// When the lease in one line of miniupnpd's lease file ends, in seconds since the epoch.
long LeaseEnd(const std::string& line)
{
    const std::size_t end = line.rfind(':');
    const std::size_t start = line.rfind(':', end - 1);
    return std::stol(line.substr(start + 1, end - start - 1));
}

class PortMapping : public HomeRouterTest {
protected:
    // Maps the game's port and expects the router's outside address and the same port.
    void ExpectMapped(PortMapper& mapper, const std::string& via)
    {
        mapper.Map(kGamePort);
        const auto news = AwaitNews(mapper);
        ASSERT_TRUE(news.has_value());
        ASSERT_EQ(news->kind, Kind::Mapped) << news->why;
        EXPECT_EQ(news->via, via);
        EXPECT_EQ(news->externalAddress, m_network.OutsideAddress());
        EXPECT_EQ(news->nExternalPort, kGamePort);
    }

    void ExpectRemoved(PortMapper& mapper)
    {
        mapper.Unmap();
        const auto news = AwaitNews(mapper);
        ASSERT_TRUE(news.has_value());
        EXPECT_EQ(news->kind, Kind::Removed);
        EXPECT_EQ(news->why, "");
    }

    // The router forwards the game's port to this machine, with a lease of about an hour.
    void ExpectForwardedHome(const std::string& description)
    {
        const auto forwardings = m_network.Forwardings();
        ASSERT_EQ(forwardings.size(), 1u);
        EXPECT_TRUE(Contains(forwardings[0], "dport 4000 dnat ip to " + m_network.HomeAddress() + ":4000"))
            << forwardings[0];
        const auto leases = m_network.Leases();
        ASSERT_EQ(leases.size(), 1u);
        EXPECT_EQ(leases[0].rfind("TCP:4000:" + m_network.HomeAddress() + ":4000:", 0), 0u) << leases[0];
        EXPECT_TRUE(Contains(leases[0], ":" + description)) << leases[0];
        EXPECT_NEAR(LeaseEnd(leases[0]) - long(std::time(nullptr)), PortMapper::kLease.count(), 120)
            << leases[0];
    }

    void ExpectNothingForwarded()
    {
        EXPECT_TRUE(m_network.Forwardings().empty());
        EXPECT_TRUE(m_network.Leases().empty());
        EXPECT_EQ(m_network.ExchangeFromOutside(kGamePort, "knock"), "refused");
    }
};

TEST_F(PortMapping, upnp_forwards_the_port_to_a_listener_at_home_until_unmapped)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    EchoListener listener(kGamePort);
    PortMapper mapper;

    ASSERT_NO_FATAL_FAILURE(ExpectMapped(mapper, "UPnP"));
    ASSERT_NO_FATAL_FAILURE(ExpectForwardedHome(HomeGateway::kDescription));
    EXPECT_EQ(m_network.ExchangeFromOutside(kGamePort, "ping"), "echo:ping");

    ASSERT_NO_FATAL_FAILURE(ExpectRemoved(mapper));
    ExpectNothingForwarded();
    EXPECT_FALSE(mapper.TakeNews().has_value());
}

TEST_F(PortMapping, nat_pmp_is_the_fallback_when_the_router_has_no_upnp)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bUpnp = false}));
    EchoListener listener(kGamePort);
    PortMapper mapper;

    ASSERT_NO_FATAL_FAILURE(ExpectMapped(mapper, "NAT-PMP"));
    // NAT-PMP carries no description; miniupnpd writes one of its own.
    ASSERT_NO_FATAL_FAILURE(ExpectForwardedHome("NAT-PMP 4000 tcp"));
    EXPECT_EQ(m_network.ExchangeFromOutside(kGamePort, "ping"), "echo:ping");

    ASSERT_NO_FATAL_FAILURE(ExpectRemoved(mapper));
    ExpectNothingForwarded();
}

TEST_F(PortMapping, without_an_answering_router_the_mapping_fails_within_its_bounds)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bAnswers = false}));
    m_network.Silence();
    auto mapper = std::make_unique<PortMapper>();

    const auto start = Clock::now();
    mapper->Map(kGamePort);
    const auto news = AwaitNews(*mapper);
    const auto took = Since(start);

    ASSERT_TRUE(news.has_value());
    EXPECT_EQ(news->kind, Kind::Failed);
    EXPECT_TRUE(Contains(news->why, "UPnP: no UPnP router answered")) << news->why;
    EXPECT_TRUE(Contains(news->why, "NAT-PMP: no NAT-PMP answer in time")) << news->why;
    EXPECT_FALSE(news->bRouterAnswered);
    EXPECT_LT(took, HomeGateway::kDiscoveryBound + HomeGateway::kNatPmpBound + kSlack);
    EXPECT_LT(TimeToDestroy(mapper), PortMapper::kRemovalBound);
}

TEST_F(PortMapping, destroying_the_mapper_while_it_searches_cuts_the_search_short)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bAnswers = false}));
    m_network.Silence();
    auto mapper = std::make_unique<PortMapper>();
    mapper->Map(kGamePort);
    // Well inside the search, which alone would last kDiscoveryBound.
    std::this_thread::sleep_for(milliseconds(300));

    EXPECT_LT(TimeToDestroy(mapper), PortMapper::kRemovalBound);
}

TEST_F(PortMapping, destroying_the_mapper_removes_its_mapping)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    auto mapper = std::make_unique<PortMapper>();
    ASSERT_NO_FATAL_FAILURE(ExpectMapped(*mapper, "UPnP"));
    ASSERT_EQ(m_network.Forwardings().size(), 1u);

    EXPECT_LT(TimeToDestroy(mapper), PortMapper::kRemovalBound + kSlack);
    ExpectNothingForwarded();
}

TEST_F(PortMapping, destroying_the_mapper_gives_up_on_a_router_that_stopped_answering)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    auto mapper = std::make_unique<PortMapper>();
    ASSERT_NO_FATAL_FAILURE(ExpectMapped(*mapper, "UPnP"));
    m_network.Silence();

    EXPECT_LT(TimeToDestroy(mapper), PortMapper::kRemovalBound + kSlack);
    // The router never heard; the lease will end the mapping.
    EXPECT_EQ(m_network.Forwardings().size(), 1u);
}

TEST_F(PortMapping, a_port_forwarded_to_another_machine_at_home_fails_with_the_routers_reason)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    auto other = RunInNamespace(m_network.Name("home2"), [] { return std::make_unique<PortMapper>(); });
    other->Map(kGamePort);
    const auto otherNews = AwaitNews(*other);
    ASSERT_TRUE(otherNews.has_value());
    ASSERT_EQ(otherNews->kind, Kind::Mapped) << otherNews->why;

    PortMapper mapper;
    mapper.Map(kGamePort);
    const auto news = AwaitNews(mapper);

    ASSERT_TRUE(news.has_value());
    EXPECT_EQ(news->kind, Kind::Failed);
    EXPECT_TRUE(Contains(news->why, "port 4000 is taken on the router")) << news->why;
    EXPECT_TRUE(Contains(news->why, "718")) << news->why;
    EXPECT_TRUE(news->bRouterAnswered);
    // Refused over UPnP, the mapper does not try NAT-PMP for another port behind the user's back.
    EXPECT_FALSE(Contains(news->why, "NAT-PMP")) << news->why;
    const auto forwardings = m_network.Forwardings();
    ASSERT_EQ(forwardings.size(), 1u);
    EXPECT_TRUE(Contains(forwardings[0], m_network.Home2Address() + ":4000")) << forwardings[0];
}

TEST_F(PortMapping, a_new_request_drops_the_news_of_the_one_before_it)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    PortMapper mapper;
    mapper.Map(kGamePort);
    pollfd ready{mapper.NotifyFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, int(milliseconds(kNewsPatience).count())), 1);

    // The Mapped news waits untaken; the owner has changed its mind since.
    mapper.Unmap();
    const auto news = AwaitNews(mapper);

    ASSERT_TRUE(news.has_value());
    EXPECT_EQ(news->kind, Kind::Removed);
    EXPECT_FALSE(mapper.TakeNews().has_value());
    ExpectNothingForwarded();
}

TEST_F(PortMapping, the_mapping_is_renewed_before_its_lease_ends)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    EchoListener listener(kGamePort);
    const auto lease = seconds(3);
    // The real mapper renews at half the lease, but never sooner than a minute; this one asks
    // for a short lease and renews as soon as half of it has gone.
    PortMapper mapper(std::make_unique<HomeGateway>(), {lease, lease / 2, lease / 2});
    ASSERT_NO_FATAL_FAILURE(ExpectMapped(mapper, "UPnP"));
    const auto firstLease = m_network.Leases();
    ASSERT_EQ(firstLease.size(), 1u);

    // Without renewal the router would have dropped the mapping twice over by now.
    std::this_thread::sleep_for(lease * 5 / 2);

    const auto laterLease = m_network.Leases();
    ASSERT_EQ(laterLease.size(), 1u);
    EXPECT_GT(LeaseEnd(laterLease[0]), LeaseEnd(firstLease[0]) + lease.count());
    EXPECT_EQ(m_network.ExchangeFromOutside(kGamePort, "still"), "echo:still");
    // What friends should use has not changed, so there is no news of it.
    EXPECT_FALSE(mapper.TakeNews().has_value());
}

TEST_F(PortMapping, local_addresses_give_public_ipv4_then_global_ipv6_then_home_ipv4_and_leave_out_the_rest)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bAnswers = false}));
    const std::string home = m_network.Name("home");
    const std::string secondHomeAddress =
        m_network.HomeAddress().substr(0, m_network.HomeAddress().rfind('.')) + ".3";
    // A public address straight on an interface, as a machine without a router has; it exists
    // only in this namespace.
    constexpr char kPublic[] = "11.213.99.2";
    MustRun({"ip", "-n", home, "addr", "add", "2a02:8071:5:77::2/64", "dev", "lan0", "nodad"});
    MustRun({"ip", "-n", home, "addr", "add", "fd42:5:77::2/64", "dev", "lan0", "nodad"});
    MustRun({"ip", "-n", home, "addr", "add", "169.254.77.2/16", "dev", "lan0"});
    MustRun({"ip", "-n", home, "addr", "add", "100.64.77.2/10", "dev", "lan0"});
    MustRun({"ip", "-n", home, "addr", "add", std::string(kPublic) + "/32", "dev", "lan0"});
    MustRun({"ip", "-n", home, "addr", "add", secondHomeAddress + "/24", "dev", "lan0"});

    std::vector<std::string> texts;
    std::vector<std::pair<bool, bool>> kinds;  // IPv6, home only
    for (const auto& address : LocalAddresses::ToGiveAFriend()) {
        texts.push_back(address.text);
        kinds.emplace_back(address.bIpv6, address.bHomeOnly);
    }
    const std::vector<std::string> expectedTexts = {kPublic, "2a02:8071:5:77::2", m_network.HomeAddress(),
                                                    secondHomeAddress};
    const std::vector<std::pair<bool, bool>> expectedKinds = {
        {false, false}, {true, false}, {false, true}, {false, true}};
    EXPECT_EQ(texts, expectedTexts);
    EXPECT_EQ(kinds, expectedKinds);
}

}  // namespace

// The window offering a game to the internet through a real home router (miniupnpd in network
// namespaces of the test's own, RouterFixture.h): while it listens the router forwards its port,
// a peer outside plays a whole game through the router's outside address, and the mapping goes
// with the game; the chat list tells the addresses to give a friend, or why the router did not
// open the port; the menu item and the window's run-long switch keep the router untouched. And
// the computer opponent offered to the internet with --port-mapping.
#include <QProcess>
#include <net/if.h>

#include <QRegularExpression>
#include <atomic>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "Fixtures.h"
#include "RouterFixture.h"
#include "platform/TestSeams.h"
#include "resources/resource.h"
#include "router/HomeGateway.h"

using namespace testkit;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kGamePort = 4000;
// Far beyond every bound of the mapping: a line that has not come by then never comes.
constexpr int kLinePatienceMs = 30000;
// What a loaded machine may add to a bound the mapping promises.
constexpr auto kSlack = std::chrono::milliseconds(1500);
// A global IPv6 address the test gives the home machine, so that the window has one to tell.
constexpr char kGlobalIpv6[] = "2a02:8071:5:77::2";

struct Route {
    const char* name;
    bool bUpnp;
};

QString Line(const char* format, const std::string& address, int nPort)
{
    return QString(format).arg(QString::fromStdString(address)).arg(nPort);
}

// A TCP connection made from the calling thread's namespace to an IPv4 address; invalid when it
// is not made within a few seconds.
RawPeer ConnectToAddress(const std::string& address, std::uint16_t port)
{
    RawPeer peer = RawPeer::Open(AF_INET);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
    timeval limit{5, 0};
    ::setsockopt(peer.Fd(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(peer.Fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return RawPeer();
    return peer;
}

// A TCP listener on an address of the namespace it was made in that counts the connections it
// is offered and answers each with `reply`.
class CountingListener {
public:
    CountingListener(const std::string& address, std::uint16_t port, std::string reply)
        : m_listen(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_reply(std::move(reply))
    {
        const int one = 1;
        ::setsockopt(m_listen.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        if (::bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(m_listen.Get(), 4) != 0)
            throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    }

    // Takes what waits; the number taken so far.
    int Count()
    {
        for (pollfd ready{m_listen.Get(), POLLIN, 0}; ::poll(&ready, 1, 0) == 1;) {
            const UniqueFd client(::accept(m_listen.Get(), nullptr, nullptr));
            ::send(client.Get(), m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            ++m_nCount;
        }
        return m_nCount;
    }

    int Fd() const { return m_listen.Get(); }

private:
    UniqueFd m_listen;
    std::string m_reply;
    int m_nCount = 0;
};

// Somebody else's device on the home link that answers every search for a router first, with
// locations of its own choosing: its own address, and a line-breaking one at the player's own
// machine. Its web server offers a description that points at the player's machine too. It runs
// in the intruder's namespace until it goes.
class Intruder {
public:
    explicit Intruder(const RouterNetwork& network) : m_address(network.IntruderAddress())
    {
        m_thread = std::thread([this, name = network.Name("intruder")] {
            try {
                EnterNamespace(name);
                Serve();
            } catch (const std::exception& error) {
                m_failure = error.what();
                m_bReady = true;
            }
        });
        // Listening before the window searches.
        WaitFor([&] { return m_bReady.load(); }, kLinePatienceMs);
    }
    ~Intruder()
    {
        m_bStop = true;
        m_thread.join();
    }
    Intruder(const Intruder&) = delete;
    Intruder& operator=(const Intruder&) = delete;

    int Searches() const { return m_nSearches; }
    int Connections() const { return m_nConnections; }
    const std::string& Failure() const { return m_failure; }

    static constexpr std::uint16_t kHttpPort = 5000;

private:
    void Serve()
    {
        const UniqueFd ssdp(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const int one = 1;
        ::setsockopt(ssdp.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(1900);
        ip_mreqn group{};
        ::inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
        group.imr_ifindex = int(::if_nametoindex("lan0"));
        if (::bind(ssdp.Get(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 ||
            ::setsockopt(ssdp.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0)
            throw std::runtime_error("the intruder cannot listen for searches");
        CountingListener web(m_address, kHttpPort,
                             "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n<root><service><serviceType>"
                             "urn:schemas-upnp-org:service:WANIPConnection:1</serviceType><controlURL>"
                             "http://127.0.0.1:7778/x</controlURL></service></root>");
        m_bReady = true;
        while (!m_bStop) {
            pollfd ready[2] = {{ssdp.Get(), POLLIN, 0}, {web.Fd(), POLLIN, 0}};
            if (::poll(ready, 2, 20) <= 0)
                continue;
            if (ready[0].revents)
                Answer(ssdp.Get());
            m_nConnections = web.Count();
        }
    }

    void Answer(int fd)
    {
        char search[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, search, sizeof search, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0 || std::string_view(search, std::size_t(n)).rfind("M-SEARCH", 0) != 0)
            return;
        ++m_nSearches;
        for (const std::string& location :
             {"http://" + m_address + ":" + std::to_string(kHttpPort) + "/rootDesc.xml",
              std::string("http://127.0.0.1:7777/x\nSET pwned 1\nQUIT\n")}) {
            const std::string answer =
                "HTTP/1.1 200 OK\r\nST: urn:schemas-upnp-org:device:InternetGatewayDevice:1"
                "\r\nLOCATION: " +
                location + "\r\nSERVER: pwned\r\n\r\n";
            ::sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    std::string m_address;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bReady{false};
    std::atomic<int> m_nSearches{0};
    std::atomic<int> m_nConnections{0};
    std::string m_failure;
    std::thread m_thread;
};

class WindowBehindRouter : public WindowWithPeer {
protected:
    void SetUp() override
    {
        const std::string why = RouterNetwork::Unavailable();
        if (!why.empty())
            GTEST_SKIP() << why;
        // As a player's first run: the window opens the port unless told not to.
        TestSeams::SetPortMappingByDefault(TRUE);
        window = OpenWindow();
    }

    void TearDown() override
    {
        if (HasFailure())
            std::cerr << "miniupnpd said:\n"
                      << m_network.DaemonLog() << "\nthe chat list:\n"
                      << AllLines(*window).join('\n').toStdString() << "\n";
        // The window goes while its router still stands, so that it can take its mapping back.
        window.reset();
        TestSeams::SetPortMappingByDefault(FALSE);
    }

    void BuildRouter(const RouterSettings& settings) { ASSERT_NO_THROW(m_network.Build(settings)); }

    void ListenOn(std::uint16_t nPort)
    {
        ASSERT_TRUE(Listen(*window, nPort)) << "the window does not listen on " << nPort;
        port = nPort;
        fields = ServerFields(nPort);
    }

    // Waits until the chat list holds this many lines, and returns them.
    QStringList AwaitLines(int nCount)
    {
        WaitFor([&] { return AllLines(*window).size() >= nCount; }, kLinePatienceMs);
        return AllLines(*window);
    }

    // What the window should list once the router forwards the port.
    QStringList MappedLines() const
    {
        return {QString("Otwieram port %1 na routerze...").arg(port),
                Line("Adres z internetu: %1 port %2", m_network.OutsideAddress(), port),
                Line("Adres w sieci domowej: %1 port %2", m_network.HomeAddress(), port)};
    }

    bool RouterForwardsNothing() const
    {
        return m_network.Forwardings().empty() && m_network.Leases().empty();
    }

    // A peer on the internet side connects to the router's outside address.
    void ConnectFromOutside()
    {
        const std::string address = m_network.OutsideAddress();
        const std::uint16_t nPort = port;
        peer = RunInNamespace(m_network.Name("outside"), [&] { return ConnectToAddress(address, nPort); });
        ASSERT_TRUE(peer.Valid()) << "no connection through the router's " << address << ":" << nPort;
        ASSERT_TRUE(WaitConnected(*window));
    }

    void ExpectRouterClosedAgain()
    {
        EXPECT_TRUE(WaitFor([&] { return RouterForwardsNothing(); }, kLinePatienceMs))
            << "the router still forwards the port";
        EXPECT_EQ(m_network.ExchangeFromOutside(port, "knock"), "refused");
    }

    void ToggleMenuItem() { window->OnSysCommand(IDM_PORT_MAPPING, 0); }

    BOOL MenuItemChecked()
    {
        CMenu* menu = window->GetSystemMenu(FALSE);
        window->OnInitMenuPopup(menu, 0, TRUE);
        return (menu->GetMenuState(IDM_PORT_MAPPING, MF_BYCOMMAND) & MF_CHECKED) != 0;
    }

    RouterNetwork m_network;
};

class WholeGameThroughRouter : public WindowBehindRouter, public ::testing::WithParamInterface<Route> {};

TEST_P(WholeGameThroughRouter,
       the_router_forwards_the_listening_port_for_one_game_and_the_window_lists_the_addresses)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bUpnp = GetParam().bUpnp}));
    MustRun({"ip", "-n", m_network.Name("home"), "addr", "add", std::string(kGlobalIpv6) + "/64", "dev",
             "lan0", "nodad"});
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));

    QStringList expected = MappedLines();
    expected.insert(2, Line("Adres IPv6: %1 port %2", kGlobalIpv6, port));
    EXPECT_EQ(AwaitLines(int(expected.size())), expected);
    ASSERT_EQ(m_network.Forwardings().size(), 1u);
    EXPECT_NE(m_network.Forwardings()[0].find(m_network.HomeAddress() + ":4000"), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(ConnectFromOutside());
    ASSERT_NO_FATAL_FAILURE(PlayToTheWindowsVictory());
    ExpectRouterClosedAgain();
}

INSTANTIATE_TEST_SUITE_P(Route, WholeGameThroughRouter,
                         ::testing::Values(Route{"upnp", true}, Route{"nat_pmp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Somebody else's device at home answers the search first, pointing at itself and, through a
// location with line breaks, at a service on the player's own machine. The window asks it
// nothing, shows nothing of it, and maps the port through the real router: over UPnP, or over
// NAT-PMP when the router has no UPnP and the intruder's is the only answer.
class WindowWithIntruder : public WindowBehindRouter, public ::testing::WithParamInterface<Route> {};

TEST_P(WindowWithIntruder, a_device_that_is_not_the_router_is_asked_nothing_and_shown_nothing)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bUpnp = GetParam().bUpnp, .bIntruder = true}));
    CountingListener ownService("127.0.0.1", 7777, "");
    CountingListener ownSoap("127.0.0.1", 7778, "");
    Intruder intruder(m_network);

    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));

    EXPECT_EQ(AwaitLines(3), MappedLines());
    EXPECT_GT(intruder.Searches(), 0) << "the search never reached the intruder " << intruder.Failure();
    EXPECT_EQ(intruder.Connections(), 0);
    EXPECT_EQ(ownService.Count(), 0);
    EXPECT_EQ(ownSoap.Count(), 0);
    for (const QString& line : AllLines(*window)) {
        EXPECT_FALSE(line.contains(QString::fromStdString(m_network.IntruderAddress())))
            << line.toStdString();
        EXPECT_FALSE(line.contains("pwned")) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Route, WindowWithIntruder,
                         ::testing::Values(Route{"upnp", true}, Route{"nat_pmp", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The router's UPnP server restarts during a game on another port and takes up its leases again;
// Rozlacz finds it there and the mapping is gone.
TEST_F(WindowBehindRouter, after_the_router_restarted_elsewhere_rozlacz_still_removes_the_mapping)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bNatPmp = false}));
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    ASSERT_EQ(AwaitLines(3), MappedLines());
    ASSERT_NO_FATAL_FAILURE(ConnectFromOutside());

    ASSERT_NO_THROW(m_network.RestartDaemon(RouterNetwork::kRouterHttpPort + 1));
    ASSERT_TRUE(WaitFor([&] { return m_network.Forwardings().size() == 1; }, kLinePatienceMs))
        << "the restarted router did not take up its lease";

    Click(*window, IDC_DISCONNECT);
    EXPECT_TRUE(WaitFor([&] { return RouterForwardsNothing(); }, kLinePatienceMs))
        << "the router still forwards the port";
}

// Rozlacz while listening, and the window closed while listening, each take the mapping back.
TEST_F(WindowBehindRouter, rozlacz_and_closing_the_window_each_remove_the_mapping)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    ASSERT_EQ(AwaitLines(3), MappedLines());
    Click(*window, IDC_DISCONNECT);
    ExpectRouterClosedAgain();

    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    ASSERT_TRUE(WaitFor([&] { return !m_network.Forwardings().empty(); }, kLinePatienceMs));
    const auto start = Clock::now();
    window.reset();
    EXPECT_LT(Clock::now() - start, PortMapper::kRemovalBound + kSlack);
    EXPECT_TRUE(RouterForwardsNothing());
    window = OpenWindow();
}

TEST_F(WindowBehindRouter, without_a_router_the_window_says_so_in_time_and_a_game_at_home_still_plays)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bAnswers = false}));
    m_network.Silence();
    const auto start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));

    const QStringList expected = {"Otwieram port 4000 na routerze...",
                                  "Router nie odpowiada, port 4000 nie jest otwarty od strony internetu",
                                  Line("Adres w sieci domowej: %1 port %2", m_network.HomeAddress(), port)};
    EXPECT_EQ(AwaitLines(3), expected);
    EXPECT_LT(Clock::now() - start, HomeGateway::kDiscoveryBound + HomeGateway::kNatPmpBound + kSlack);

    peer = RawPeer::ConnectTo(port);
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(WaitConnected(*window));
    ASSERT_NO_FATAL_FAILURE(PlayToTheWindowsVictory());
}

// A machine with a public address of its own needs no router: a silent router is no reason to
// say the port is closed to the internet. An address of a documentation range is nobody's.
TEST_F(WindowBehindRouter, a_silent_router_and_the_machines_own_addresses_never_contradict)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bAnswers = false}));
    m_network.Silence();
    const std::string home = m_network.Name("home");
    constexpr char kPublic[] = "11.213.99.2";
    MustRun({"ip", "-n", home, "addr", "add", std::string(kPublic) + "/32", "dev", "lan0"});
    MustRun({"ip", "-n", home, "addr", "add", "192.0.2.2/24", "dev", "lan0"});
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));

    const QStringList expected = {"Otwieram port 4000 na routerze...",
                                  "Router nie odpowiada, ale ten komputer ma wlasny adres z internetu",
                                  Line("Adres z internetu: %1 port %2", kPublic, port),
                                  Line("Adres w sieci domowej: %1 port %2", m_network.HomeAddress(), port)};
    EXPECT_EQ(AwaitLines(4), expected);
}

// The router's rules let the home network map only ports from 1024 up. Its NAT-PMP is off: asked
// over NAT-PMP for a port its rules deny, miniupnpd tries every other port in turn, which keeps
// it busy for minutes on a loaded machine; refused over UPnP, the window hears no more.
TEST_F(WindowBehindRouter, a_port_the_router_refuses_is_told_and_the_window_goes_on_listening)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({.bNatPmp = false}));
    ASSERT_NO_FATAL_FAILURE(ListenOn(1000));

    const QStringList expected = {"Otwieram port 1000 na routerze...", "Router odmowil otwarcia portu 1000",
                                  Line("Adres w sieci domowej: %1 port %2", m_network.HomeAddress(), port)};
    EXPECT_EQ(AwaitLines(3), expected);
    EXPECT_TRUE(RouterForwardsNothing());
    EXPECT_EQ(window->Phase(), GamePhase::Listening);
}

// The menu item is checked on a first run; turned off while the port is open, it closes the port
// at once, and the next window remembers the choice and asks the router nothing.
TEST_F(WindowBehindRouter, the_menu_item_closes_the_port_and_is_remembered)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    EXPECT_TRUE(MenuItemChecked());
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    ASSERT_EQ(AwaitLines(3), MappedLines());

    ToggleMenuItem();
    EXPECT_FALSE(MenuItemChecked());
    EXPECT_EQ(AllLines(*window).back(), "Port 4000 na routerze zamkniety");
    ExpectRouterClosedAgain();

    window = OpenWindow();
    EXPECT_FALSE(MenuItemChecked());
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));
    const QStringList expected = {Line("Adres w sieci domowej: %1 port %2", m_network.HomeAddress(), port)};
    EXPECT_EQ(AllLines(*window), expected);
    // Longer than a mapping takes with this router.
    EXPECT_FALSE(WaitFor([&] { return !RouterForwardsNothing(); }, 3000));
}

// What --no-port-mapping asks of the window: this run leaves the router alone, whatever the
// setting says, and the setting stays as it was.
TEST_F(WindowBehindRouter, a_window_kept_from_the_router_asks_it_nothing_and_keeps_the_setting)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    window->KeepRouterClosed();
    ASSERT_NO_FATAL_FAILURE(ListenOn(kGamePort));

    const QStringList expected = {Line("Adres w sieci domowej: %1 port %2", m_network.HomeAddress(), port)};
    EXPECT_EQ(AllLines(*window), expected);
    EXPECT_FALSE(WaitFor([&] { return !RouterForwardsNothing(); }, 3000));
    window = OpenWindow();
    EXPECT_TRUE(MenuItemChecked());
}

// The computer opponent with --port-mapping: the router forwards its port while it runs, a
// player outside reaches it there, and a stop signal takes the mapping back.
class BotBehindRouter : public HomeRouterTest {
protected:
    void TearDown() override
    {
        HomeRouterTest::TearDown();
        if (m_bot.state() != QProcess::NotRunning) {
            m_bot.kill();
            m_bot.waitForFinished();
        }
    }

    // Waits until the bot has said something that matches; what it said.
    QString AwaitSaid(const QString& pattern)
    {
        const QRegularExpression wanted(pattern);
        WaitFor(
            [&] {
                m_bot.waitForReadyRead(50);
                m_said += QString::fromUtf8(m_bot.readAllStandardError());
                return wanted.match(m_said).hasMatch();
            },
            kLinePatienceMs);
        return m_said;
    }

    QProcess m_bot;
    QString m_said;
};

TEST_F(BotBehindRouter, a_bot_with_port_mapping_is_reachable_from_outside_until_a_stop_signal)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    // kill sends SIGTERM, a terminal that closes SIGHUP, Ctrl+C SIGINT.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        m_said.clear();
        m_bot.start(QUIRNEL_BOT_BINARY,
                    {"--port-mapping", "--port", QString::number(kGamePort), "--delay", "0"});
        ASSERT_TRUE(m_bot.waitForStarted());
        const QString forwarded = QString("the router forwards port %1 of %2 here \\(UPnP\\)")
                                      .arg(kGamePort)
                                      .arg(QString::fromStdString(m_network.OutsideAddress()));
        ASSERT_TRUE(AwaitSaid(forwarded).contains(QRegularExpression(forwarded))) << m_said.toStdString();
        EXPECT_TRUE(m_said.contains("asking the router to forward port 4000"));

        // The bot greets whoever connects with its fleet.
        EXPECT_EQ(m_network.ExchangeFromOutside(kGamePort, "").rfind("tablica", 0), 0u) << signal;

        ::kill(pid_t(m_bot.processId()), signal);
        ASSERT_TRUE(m_bot.waitForFinished(10000)) << signal;
        EXPECT_EQ(m_bot.exitStatus(), QProcess::NormalExit) << signal;
        EXPECT_EQ(m_bot.exitCode(), 0) << signal;
        EXPECT_TRUE(m_network.Forwardings().empty()) << signal;
        EXPECT_TRUE(m_network.Leases().empty()) << signal;
    }
}

}  // namespace

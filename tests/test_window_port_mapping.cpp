// The window offering a game to the internet through a real home router (miniupnpd in network
// namespaces of the test's own, RouterFixture.h): while it listens the router forwards its port,
// a peer outside plays a whole game through the router's outside address, and the mapping goes
// with the game; the chat list tells the addresses to give a friend, or why the router did not
// open the port; the menu item and the window's run-long switch keep the router untouched. And
// the computer opponent offered to the internet with --port-mapping.
#include <QProcess>
#include <QRegularExpression>
#include <chrono>
#include <csignal>
#include <iostream>

#include "Fixtures.h"
#include "RouterFixture.h"
#include "platform/TestSeams.h"
#include "resources/resource.h"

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

class WindowBehindRouter : public WindowWithPeer {
protected:
    void SetUp() override
    {
        const std::string why = HomeNetwork::Unavailable();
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

    HomeNetwork m_network;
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
    EXPECT_LT(Clock::now() - start, PortMapper::kDiscoveryBound + PortMapper::kNatPmpBound + kSlack);

    peer = RawPeer::ConnectTo(port);
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(WaitConnected(*window));
    ASSERT_NO_FATAL_FAILURE(PlayToTheWindowsVictory());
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

TEST_F(BotBehindRouter, a_bot_with_port_mapping_is_reachable_from_outside_until_it_is_stopped)
{
    ASSERT_NO_FATAL_FAILURE(BuildRouter({}));
    m_bot.start(QUIRNEL_BOT_BINARY, {"--port-mapping", "--port", QString::number(kGamePort), "--delay", "0"});
    ASSERT_TRUE(m_bot.waitForStarted());
    const QString forwarded = QString("the router forwards port %1 of %2 here \\(UPnP\\)")
                                  .arg(kGamePort)
                                  .arg(QString::fromStdString(m_network.OutsideAddress()));
    ASSERT_TRUE(AwaitSaid(forwarded).contains(QRegularExpression(forwarded))) << m_said.toStdString();
    EXPECT_TRUE(m_said.contains("asking the router to forward port 4000"));

    // The bot greets whoever connects with its fleet.
    EXPECT_EQ(m_network.ExchangeFromOutside(kGamePort, "").rfind("tablica", 0), 0u);

    ::kill(pid_t(m_bot.processId()), SIGTERM);
    ASSERT_TRUE(m_bot.waitForFinished(10000));
    EXPECT_EQ(m_bot.exitCode(), 0);
    EXPECT_TRUE(m_network.Forwardings().empty());
    EXPECT_TRUE(m_network.Leases().empty());
}

}  // namespace

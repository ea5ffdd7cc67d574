// The life of the one connection between two windows of the game on 127.0.0.1: listening and
// connecting, the connected look on both sides, and the reset that any end of the connection
// brings to both windows, after which the connect button works again at once.
#include "Fixtures.h"
#include "LookupOverride.h"

#include "platform/CAsyncSocket.h"

#include <functional>

using namespace testkit;

namespace {

struct Host {
    const char* name;
    const char* text;  // as typed into the host field
};

// Each case is named by its name in the tests' output, where GoogleTest would dump the struct's
// bytes, padding included, which memcheck reads as uninitialised.
void PrintTo(const Host& param, std::ostream* pOut)
{
    *pOut << param.name;
}

class ListenAndConnect : public ::testing::TestWithParam<Host> {};

TEST_P(ListenAndConnect, both_windows_pass_through_the_phases_of_a_connection)
{
    BoxWatcher boxes;
    const std::uint16_t port = FreePort();
    auto server = OpenWindow();
    auto client = OpenWindow();
    EXPECT_TRUE(IsAtStart(*server));
    EXPECT_TRUE(IsAtStart(*client));
    EXPECT_EQ(Button(*server, IDC_CONNECT)->text(), "&Polacz");

    Click(*server, IDC_SERVER);
    EXPECT_EQ(Button(*server, IDC_CONNECT)->text(), "Sluchaj");
    Type(*server, IDC_PORT, QString::number(port));
    Click(*server, IDC_CONNECT);
    EXPECT_TRUE(HasLook(*server, kLocked));
    EXPECT_EQ(Probe::ListenSocket(*server).GetLocalPort(), port);
    EXPECT_EQ(QString(Probe::Info(*server)), QString("Czekam na przeciwnika na porcie %1").arg(port));

    ConnectTo(*client, GetParam().text, port);
    EXPECT_TRUE(HasLook(*client, kLocked));
    EXPECT_FALSE(IsConnected(*client));

    ASSERT_TRUE(WaitFor([&] { return IsConnected(*server) && IsConnected(*client); }));
    for (CQuirnelDlg* dlg : {server.get(), client.get()}) {
        EXPECT_TRUE(HasLook(*dlg, kConnected));
        EXPECT_STREQ(Probe::Info(*dlg), kConnectedInfo);
        EXPECT_GE(BannerInk(*dlg), kBannerInk);
    }
    // The server goes on listening through the whole game; only the reset stops it.
    EXPECT_TRUE(Probe::ListenSocket(*server).IsOpen());
    EXPECT_FALSE(Probe::ListenSocket(*client).IsOpen());
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Host, ListenAndConnect,
                         ::testing::Values(Host{"name_loopback", "loopback"}, Host{"address", "127.0.0.1"},
                                           Host{"ipv6_address", "::1"},
                                           Host{"ipv6_address_in_brackets", "[::1]"},
                                           Host{"name_localhost", "localhost"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The port is not range-checked: the socket takes its low 16 bits, and 0 lets the system choose.
struct PortText {
    const char* name;
    int offset;  // added to a free port; without a free port the text is "0"
    bool systemChooses;
};

void PrintTo(const PortText& param, std::ostream* pOut)
{
    *pOut << param.name;
}

class ServerPort : public ::testing::TestWithParam<PortText> {};

TEST_P(ServerPort, listens_on_the_low_16_bits_of_the_number_typed)
{
    BoxWatcher boxes;
    const std::uint16_t port = FreePort();
    const int typed = GetParam().systemChooses ? 0 : port + GetParam().offset;
    auto dlg = OpenWindow();
    Click(*dlg, IDC_SERVER);
    Type(*dlg, IDC_PORT, QString::number(typed));
    Click(*dlg, IDC_CONNECT);

    const UINT listening = Probe::ListenSocket(*dlg).GetLocalPort();
    if (GetParam().systemChooses)
        EXPECT_NE(listening, 0u);
    else
        EXPECT_EQ(listening, port);
    RawPeer peer = RawPeer::ConnectTo(std::uint16_t(listening));
    ASSERT_TRUE(peer.Valid());
    EXPECT_TRUE(WaitFor([&] { return IsConnected(*dlg); }));
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Typed, ServerPort,
                         ::testing::Values(PortText{"beyond_65535", 65536, false},
                                           PortText{"two_wraps_beyond", 2 * 65536, false},
                                           PortText{"zero", 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One way for a connection to end, and which windows are left to look at.
struct Ending {
    const char* name;
    std::function<void(std::unique_ptr<CQuirnelDlg>& server, std::unique_ptr<CQuirnelDlg>& client)> end;
    bool bServerEnds;  // the other window is the one whose opponent left
};

void PrintTo(const Ending& param, std::ostream* pOut)
{
    *pOut << param.name;
}

class EndingAConnection : public ConnectedWindows, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingAConnection, brings_every_open_window_back_to_the_start_and_keeps_the_chat)
{
    Say(*server, "od serwera");
    ASSERT_TRUE(WaitFor([&] { return LastLine(*client) == "od serwera"; }));
    Say(*client, "od klienta");
    ASSERT_TRUE(WaitFor([&] { return LastLine(*server) == "od klienta"; }));
    // A draft in the message field does not outlive the connection.
    Type(*server, IDC_MESSAGE, "szkic");
    Type(*client, IDC_MESSAGE, "szkic");

    GetParam().end(server, client);

    const QStringList chat{"od serwera", "od klienta"};
    for (CQuirnelDlg* dlg : {server.get(), client.get()}) {
        if (!dlg)
            continue;
        ASSERT_TRUE(WaitFor([&] { return !IsConnected(*dlg); }));
        const bool bLeftBehind = (dlg == server.get()) != GetParam().bServerEnds;
        EXPECT_TRUE(IsAtStart(*dlg, FieldsOf(*dlg), bLeftBehind ? kOpponentLeftInfo : kStartInfo));
        EXPECT_EQ(Lines(*dlg), chat);
    }
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Way, EndingAConnection,
    ::testing::Values(
        Ending{"server_presses_Rozlacz", [](auto& server, auto&) { Click(*server, IDC_DISCONNECT); }, true},
        Ending{"client_presses_Rozlacz", [](auto&, auto& client) { Click(*client, IDC_DISCONNECT); }, false},
        Ending{"server_window_closes_with_Zamknij",
               [](auto& server, auto&) {
                   Click(*server, IDC_CLOSE);
                   ASSERT_FALSE(server->GetWidget()->isVisible());
                   server.reset();
               },
               true},
        Ending{"client_window_is_destroyed", [](auto&, auto& client) { client.reset(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectedWindows, connect_button_works_again_at_once_in_either_role_on_the_same_port)
{
    CQuirnelDlg* roles[2] = {server.get(), client.get()};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Click(*roles[1], IDC_DISCONNECT);
        ASSERT_TRUE(BothAtStart());
        // Roles swap each round, so each window listens again on the port it or the other just used.
        std::swap(roles[0], roles[1]);
        Listen(*roles[0], port);
        ConnectTo(*roles[1], "loopback", port);
        ASSERT_TRUE(WaitFor([&] { return IsConnected(*roles[0]) && IsConnected(*roles[1]); }));
        EXPECT_TRUE(HasLook(*roles[0], kConnected));
        EXPECT_TRUE(HasLook(*roles[1], kConnected));
        Say(*roles[1], "runda");
        EXPECT_TRUE(WaitFor([&] { return LastLine(*roles[0]) == "runda"; }));
    }
    EXPECT_TRUE(boxes.Seen().empty());
}

// The role, host and port last used stay after a game: each window is ready to meet the same
// opponent again with one press of its button.
TEST_F(ConnectedWindows, after_a_game_each_window_keeps_its_role_host_and_port_and_meets_the_other_again)
{
    Click(*client, IDC_DISCONNECT);
    ASSERT_TRUE(BothAtStart());
    EXPECT_TRUE(IsAtStart(*server, ServerFields(0), kOpponentLeftInfo));
    EXPECT_TRUE(IsAtStart(*client, ClientFields("127.0.0.1", port)));

    // The server listened on a port of the system's choosing; now it is told the one to take.
    Type(*server, IDC_PORT, QString::number(port));
    Click(*server, IDC_CONNECT);
    ASSERT_TRUE(Probe::ListenSocket(*server).IsOpen());
    Click(*client, IDC_CONNECT);
    ASSERT_TRUE(WaitFor([&] { return IsConnected(*server) && IsConnected(*client); }));
    Say(*client, "znowu");
    EXPECT_TRUE(WaitFor([&] { return LastLine(*server) == "znowu"; }));
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST(Disconnect, while_idle_puts_back_the_default_role_host_and_port)
{
    BoxWatcher boxes;
    auto dlg = OpenWindow();
    Click(*dlg, IDC_SERVER);
    Type(*dlg, IDC_SERVER_NAME, "example.org");
    Type(*dlg, IDC_PORT, "1234");

    Click(*dlg, IDC_DISCONNECT);

    // Nothing was tried with them, so they were never used: the defaults come back, and the
    // caption follows the role the reset selects, not the last click on a radio.
    EXPECT_TRUE(IsAtStart(*dlg));
    EXPECT_EQ(Button(*dlg, IDC_CONNECT)->text(), "Polacz");
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST(Disconnect, while_listening_stops_the_listening)
{
    BoxWatcher boxes;
    const std::uint16_t port = FreePort();
    auto dlg = OpenWindow();
    Listen(*dlg, port);
    ASSERT_TRUE(HasLook(*dlg, kLocked));

    Click(*dlg, IDC_DISCONNECT);

    EXPECT_TRUE(IsAtStart(*dlg, ServerFields(port)));
    EXPECT_FALSE(RawPeer::ConnectTo(port).Valid()) << "something still listens on " << port;
    EXPECT_FALSE(IsConnected(*dlg));
    EXPECT_TRUE(boxes.Seen().empty());
}

// ---- Addresses: IPv6 listeners, and every address of a name in turn --------------------------

struct FarEnd {
    const char* name;
    const char* host;   // as typed into the host field
    bool ipv6Listener;  // the far end listens on ::1 alone, else on IPv4 alone
};

void PrintTo(const FarEnd& param, std::ostream* pOut)
{
    *pOut << param.name;
}

class ConnectsTo : public ::testing::TestWithParam<FarEnd> {};

// A name's first address refuses (nothing listens on ::1 at that port) and the next one listens:
// the window goes on to it. Names come from the system's resolver, or from a stand-in that
// answers IPv6 first, as resolvers do where both families are configured.
TEST_P(ConnectsTo, a_listener_on_either_family_by_address_or_by_name)
{
    const FarEnd& far = GetParam();
    LookupOverride lookup(LookupOverride::Answers{{"obie.example", {"::1", "127.0.0.1"}}});
    BoxWatcher boxes;
    RawPeer listener = far.ipv6Listener ? RawPeer::ListenOn6(0) : RawPeer::ListenOn(0);
    ASSERT_TRUE(listener.Valid());
    auto dlg = OpenWindow();

    ConnectTo(*dlg, far.host, listener.LocalPort());
    RawPeer peer = listener.Accept();
    ASSERT_TRUE(peer.Valid()) << "no connection reached the listener";
    ASSERT_TRUE(WaitFor([&] { return IsConnected(*dlg); }));
    EXPECT_TRUE(HasLook(*dlg, kConnected));
    Say(*dlg, "halo");
    EXPECT_EQ(peer.Read(9), "kkkkkhalo");
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Far, ConnectsTo,
    ::testing::Values(FarEnd{"ipv6_address", "::1", true}, FarEnd{"ipv6_address_in_brackets", "[::1]", true},
                      FarEnd{"name_whose_ipv6_address_refuses_then_ipv4_listens", "obie.example", false},
                      FarEnd{"name_whose_ipv6_address_listens", "obie.example", true}),
    [](const auto& info) { return std::string(info.param.name); });

// The system's own resolver: "localhost" reaches an IPv4-only listener whatever order it gives.
TEST(SystemResolver, localhost_reaches_a_listener_on_ipv4_alone)
{
    BoxWatcher boxes;
    RawPeer listener = RawPeer::ListenOn(0);
    auto dlg = OpenWindow();
    ConnectTo(*dlg, "localhost", listener.LocalPort());
    RawPeer peer = listener.Accept(30000);
    ASSERT_TRUE(peer.Valid());
    EXPECT_TRUE(WaitFor([&] { return IsConnected(*dlg); }));
}

// ---- A port that is not a number ------------------------------------------------------------------

// The read of the controls fails at the port: the connect stops there, before anything is locked
// or made, so the bad text cannot stay behind in a hidden field and fail every later shot.
TEST(BadPort, stops_the_connect_with_the_box_and_the_focus_in_the_port_in_either_role)
{
    for (const int nRole : {IDC_CLIENT, IDC_SERVER}) {
        SCOPED_TRACE(nRole == IDC_CLIENT ? "client" : "server");
        BoxWatcher boxes;
        auto dlg = OpenWindow();
        Click(*dlg, nRole);
        Type(*dlg, IDC_PORT, "40x0");
        Click(*dlg, IDC_CONNECT);

        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].text, "Please enter an integer.");
        EXPECT_EQ(boxes.Seen()[0].caption, "Quirnel");
        EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(dlg->GetFocusID(), IDC_PORT);
        EXPECT_TRUE(HasLook(*dlg, kIdle));
        EXPECT_FALSE(Probe::ConnectSocket(*dlg).IsOpen());
        EXPECT_FALSE(Probe::ListenSocket(*dlg).IsOpen());

        // Mended, the same press connects.
        RawPeer listener = RawPeer::ListenOn(0);
        Type(*dlg, IDC_PORT, QString::number(listener.LocalPort()));
        Click(*dlg, IDC_CLIENT);
        Click(*dlg, IDC_CONNECT);
        RawPeer peer = listener.Accept();
        EXPECT_TRUE(peer.Valid());
        EXPECT_TRUE(WaitFor([&] { return IsConnected(*dlg); }));
    }
}

}  // namespace

namespace {

// The window's phase through a whole game against a raw peer, and at each step the look of the
// controls that phase has (the fire controls, in the battle, being the turn).
class PhaseOfAGame : public WindowWithPeer {};

TEST_F(PhaseOfAGame, follows_the_game_and_each_phase_has_its_look)
{
    EXPECT_EQ(window->Phase(), GamePhase::Idle);
    EXPECT_TRUE(HasLook(*window, kIdle));
    port = ListenOnAnyPort(*window);
    ASSERT_NE(port, 0);
    EXPECT_EQ(window->Phase(), GamePhase::Listening);
    EXPECT_TRUE(HasLook(*window, kLocked));
    peer = RawPeer::ConnectTo(port);
    ASSERT_TRUE(WaitConnected(*window));
    EXPECT_EQ(window->Phase(), GamePhase::Placing);
    EXPECT_TRUE(HasLook(*window, kConnected));
    PlaceMasts(*window, kFleet);
    EXPECT_EQ(window->Phase(), GamePhase::AwaitingFleet);
    EXPECT_TRUE(HasLook(*window, kConnected));
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    EXPECT_EQ(window->Phase(), GamePhase::Battle);
    EXPECT_EQ(TurnOf(*window), Turn::Mine);
    for (std::size_t i = 0; i < 19; ++i)
        FireAt(*window, kMirrorFleet[i]);

    GamePhase underBox = GamePhase::Idle;
    bool bLookUnderBox = false;
    boxes.SetHandler([&](QMessageBox* box) {
        underBox = window->Phase();
        bLookUnderBox = HasLook(*window, Look{"ended", false, false, false, true, false});
        CloseBox(box);
    });
    FireAt(*window, kMirrorFleet[19]);
    EXPECT_EQ(underBox, GamePhase::Ended);
    EXPECT_TRUE(bLookUnderBox);
    EXPECT_EQ(window->Phase(), GamePhase::Idle);
    EXPECT_TRUE(HasLook(*window, kIdle));

    // A client's attempt is its own phase.
    ConnectTo(*window, "127.0.0.1", FreePort());
    EXPECT_EQ(window->Phase(), GamePhase::Connecting);
    EXPECT_TRUE(HasLook(*window, kLocked));
}

// The opponent's fleet may come while the own one is still being placed: the phase holds it, the
// placement looks as before, and the completion begins the battle at once.
TEST_F(PhaseOfAGame, holds_the_opponent_s_fleet_that_came_during_the_placement)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    EXPECT_EQ(window->Phase(), GamePhase::PlacingOpponentReady);
    EXPECT_TRUE(HasLook(*window, kConnected));
    PlaceMasts(*window, kFleet, 19);
    EXPECT_EQ(window->Phase(), GamePhase::PlacingOpponentReady);
    ASSERT_NO_FATAL_FAILURE(PeerSendsThenMarker(FleetMessage(kFleet)));
    EXPECT_EQ(window->Phase(), GamePhase::PlacingOpponentReady) << "a second fleet changes no phase";
    ClickOwn(*window, kFleet[19]);
    Picture(*window);
    EXPECT_EQ(window->Phase(), GamePhase::Battle);
    EXPECT_EQ(TurnOf(*window), Turn::Mine);
}

}  // namespace

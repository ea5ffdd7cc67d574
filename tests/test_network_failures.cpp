// What the window does when the network lets it down: attempts that fail or get no answer, a
// port already taken (each told in the status line), an uninvited third party, a peer that resets
// the connection or vanishes, a receive that fails, and a peer that sends any bytes at all.
#include "Fixtures.h"
#include "LookupOverride.h"
#include "SilentNameServer.h"

#include <netinet/tcp.h>

#include <cerrno>
#include <random>

#include "platform/CAsyncSocket.h"
#include "platform/TestSeams.h"
#include "posix/Sockets.h"

using namespace testkit;

namespace {

void ExpectOneBox(const BoxWatcher& boxes, const char* text, QMessageBox::Icon icon)
{
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, text);
    EXPECT_EQ(boxes.Seen()[0].caption, "Uwaga");
    EXPECT_EQ(boxes.Seen()[0].icon, icon);
}

// ---- Attempts that fail --------------------------------------------------------------------------

struct FailedAttempt {
    const char* name;
    QString host;
};

// Each case is named by its name in the tests' output, where GoogleTest would dump the struct's
// bytes, padding included, which memcheck reads as uninitialised.
void PrintTo(const FailedAttempt& param, std::ostream* pOut)
{
    *pOut << param.name;
}

class FailingConnect : public ::testing::TestWithParam<FailedAttempt> {};

TEST_P(FailingConnect, keeps_the_connecting_look_says_so_in_the_status_line_and_Rozlacz_gets_out)
{
    BoxWatcher boxes;
    auto dlg = OpenWindow();
    const std::uint16_t port = FreePort();
    ConnectTo(*dlg, GetParam().host, port);
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*dlg) == kCannotConnectInfo; }, 30000));

    EXPECT_TRUE(HasLook(*dlg, kLocked));
    EXPECT_FALSE(IsConnected(*dlg));
    EXPECT_EQ(BannerInk(*dlg), 0);
    EXPECT_TRUE(boxes.Seen().empty());

    Click(*dlg, IDC_DISCONNECT);
    EXPECT_TRUE(IsAtStart(*dlg, ClientFields(GetParam().host, port)));
    // And the next attempt, to a listener this time, connects.
    RawPeer listener = RawPeer::ListenOn(0);
    ConnectTo(*dlg, "127.0.0.1", listener.LocalPort());
    RawPeer far = listener.Accept();
    EXPECT_TRUE(far.Valid());
    EXPECT_TRUE(WaitFor([&] { return IsConnected(*dlg); }));
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Attempt, FailingConnect,
    ::testing::Values(FailedAttempt{"refused", "127.0.0.1"}, FailedAttempt{"refused_on_ipv6", "[::1]"},
                      FailedAttempt{"broadcast_address_unreachable", "255.255.255.255"},
                      FailedAttempt{"host_name_does_not_resolve", "no-such-host.invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rozlacz while the attempt is still open: the attempt is abandoned and its outcome never
// reaches the window.
struct Abandoned {
    const char* name;
    QString host;
    bool reachesListener;  // the attempt got as far as the listener before it was abandoned
};

void PrintTo(const Abandoned& param, std::ostream* pOut)
{
    *pOut << param.name;
}

class AbandonedConnect : public ::testing::TestWithParam<Abandoned> {};

TEST_P(AbandonedConnect, leaves_the_window_idle_with_no_late_connection)
{
    BoxWatcher boxes;
    // A name that resolves to the listener, once the test lets its lookup answer.
    LookupOverride lookup(LookupOverride::Answers{{"slow.name.test", {"127.0.0.1"}}}, true);
    RawPeer listener = RawPeer::ListenOn(0);
    auto dlg = OpenWindow();

    ConnectTo(*dlg, GetParam().host, listener.LocalPort());
    Click(*dlg, IDC_DISCONNECT);
    EXPECT_EQ(TestSeams::LookupsRunning(), 0) << "Rozlacz left the lookup running";
    lookup.OpenGate();

    if (GetParam().reachesListener) {
        RawPeer far = listener.Accept();
        ASSERT_TRUE(far.Valid());
        EXPECT_TRUE(far.SeesEnd()) << "the abandoned connection is still open";
    } else {
        EXPECT_FALSE(listener.WaitReadable(300)) << "the abandoned attempt connected after all";
    }
    EXPECT_TRUE(IsAtStart(*dlg, ClientFields(GetParam().host, listener.LocalPort())));
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(While, AbandonedConnect,
                         ::testing::Values(Abandoned{"attempt_is_under_way", "127.0.0.1", true},
                                           Abandoned{"host_name_is_being_looked_up", "slow.name.test",
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortInUse, keeps_the_listening_look_says_so_without_a_box_until_Rozlacz)
{
    BoxWatcher boxes;
    RawPeer holder = RawPeer::ListenOn(0);
    const std::uint16_t port = holder.LocalPort();
    auto dlg = OpenWindow();

    Listen(*dlg, port);

    EXPECT_TRUE(HasLook(*dlg, kLocked));
    EXPECT_FALSE(Probe::ListenSocket(*dlg).IsOpen());
    EXPECT_STREQ(Probe::Info(*dlg), "Nie mozna nasluchiwac na tym porcie, nacisnij Rozlacz");
    EXPECT_TRUE(boxes.Seen().empty());
    // A client that comes now reaches the one who holds the port, never the window.
    RawPeer visitor = RawPeer::ConnectTo(port);
    EXPECT_TRUE(holder.Accept().Valid());
    EXPECT_FALSE(IsConnected(*dlg));

    Click(*dlg, IDC_DISCONNECT);
    EXPECT_TRUE(IsAtStart(*dlg, ServerFields(port)));
}

// ---- Trouble on a standing connection -------------------------------------------------------------

TEST_F(ServerWithPeer, third_party_is_let_in_and_sent_away_while_the_game_goes_on)
{
    RawPeer intruder = RawPeer::ConnectTo(port);
    ASSERT_TRUE(intruder.Valid());
    EXPECT_TRUE(intruder.SeesEnd());

    EXPECT_TRUE(HasLook(*window, kConnected));
    EXPECT_TRUE(Probe::ListenSocket(*window).IsOpen());
    EXPECT_TRUE(ChatArrives("nadal gramy"));
    Say(*window, "tak");
    EXPECT_EQ(peer.Read(8), "kkkkktak");
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(ServerWithPeer, peer_that_resets_leaves_the_connected_look_says_so_until_a_send_fails_and_Rozlacz)
{
    ASSERT_TRUE(ChatArrives("zaraz znikne"));
    peer.ResetAndClose();
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*window) == kBrokenInfo; }));

    EXPECT_TRUE(HasLook(*window, kConnected));
    EXPECT_TRUE(IsConnected(*window));
    EXPECT_GE(BannerInk(*window), kBannerInk);
    EXPECT_TRUE(boxes.Seen().empty());

    Say(*window, "halo?");
    ExpectOneBox(boxes, "Nie ma utworzonego polaczenia", QMessageBox::Warning);
    EXPECT_EQ(Lines(*window), QStringList{"zaraz znikne"});
    EXPECT_EQ(Text(*window, IDC_MESSAGE), "halo?");

    Click(*window, IDC_DISCONNECT);
    EXPECT_TRUE(IsAtStart(*window, fields));
    EXPECT_EQ(Lines(*window), QStringList{"zaraz znikne"});
}

TEST_F(ServerWithPeer, fleet_that_cannot_be_sent_warns_and_ends_the_game)
{
    peer.ResetAndClose();
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*window) == kBrokenInfo; }));

    PlaceMasts(*window, kFleet);

    ASSERT_EQ(boxes.Seen().size(), 2u);
    EXPECT_EQ(boxes.Seen()[0].text, "Wszystkie fenrak zostaly postawione");
    EXPECT_EQ(boxes.Seen()[1].text, "Nie ma utworzonego polaczenia");
    EXPECT_EQ(boxes.Seen()[1].caption, "Uwaga");
    EXPECT_EQ(boxes.Seen()[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(IsAtStart(*window, fields));
    EXPECT_EQ(Probe::Masts(*window), 0);
    EXPECT_EQ(Probe::OwnBoard(*window)[0], 0);
}

TEST_F(ServerWithPeer, failing_receive_says_so_and_the_connection_stays_open)
{
    TestSeams::FailNextReceive(Probe::ConnectSocket(*window), ECONNRESET);
    // The failed receive leaves the bytes waiting: the next one reads them.
    ASSERT_TRUE(peer.Write("kkkkkprzez awarie"));
    ASSERT_TRUE(WaitFor([&] { return !boxes.Seen().empty(); }));
    ExpectOneBox(boxes, "Problemy z siecia", QMessageBox::Information);
    EXPECT_EQ(boxes.Seen()[0].owner, window->GetWidget());

    EXPECT_TRUE(WaitFor([&] { return LastLine(*window) == "przez awarie"; }));
    EXPECT_TRUE(ChatArrives("i dalej"));
    EXPECT_TRUE(HasLook(*window, kConnected));
    EXPECT_TRUE(Probe::ConnectSocket(*window).IsOpen());
    Say(*window, "slysze");
    EXPECT_EQ(peer.Read(11), "kkkkkslysze");
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

// ---- Any bytes at all ---------------------------------------------------------------------------

// Random traffic, mostly pieces of real messages, cut into random writes. The own board stays
// empty, so every valid shot is a miss and no end of the game can open a box.
std::string RandomTraffic(std::mt19937& random, int nMessages)
{
    static const char* const kPrefixes[] = {"kkkkk", "tablica", "000", "kk", "tabl", "00", "0", "t"};
    std::uniform_int_distribution<int> kind(0, 9), byte(0, 255), length(0, 120);
    std::uniform_int_distribution<int> letter('A', 'L'), row(0, 11), prefix(0, 7);
    std::string traffic;
    for (int i = 0; i < nMessages; ++i) {
        switch (kind(random)) {
        case 0:
        case 1: {
            traffic += "kkkkk";
            for (int n = length(random); n > 0; --n)
                traffic += char(byte(random));
            break;
        }
        case 2:
        case 3:
            traffic += "tablica";
            for (int n = 0; n < 100; ++n)
                traffic += "ab"[byte(random) % 2];
            break;
        case 4:
        case 5:
            traffic += "000";
            traffic += char(letter(random));
            traffic += std::to_string(row(random));
            break;
        case 6:
        case 7:
            traffic += kPrefixes[prefix(random)];
            break;
        default:
            for (int n = length(random) / 8; n >= 0; --n)
                traffic += char(byte(random));
        }
    }
    return traffic;
}

class RandomBytes : public ServerWithPeer, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomBytes, never_upset_the_window_which_still_answers_afterwards)
{
    std::mt19937 random(GetParam());
    const std::string traffic = RandomTraffic(random, 400);
    std::uniform_int_distribution<int> piece(1, 300), pause(0, 3);
    for (size_t at = 0; at < traffic.size();) {
        const size_t n = std::min(traffic.size() - at, size_t(piece(random)));
        ASSERT_TRUE(peer.Write(std::string_view(traffic).substr(at, n)));
        at += n;
        Pump(pause(random));
    }
    // Whatever is still waiting for its missing bytes (a fleet's cells, a shot's row) gets them.
    ASSERT_NO_FATAL_FAILURE(PeerSends(std::string(120, 'z')));

    EXPECT_TRUE(ChatArrives("po burzy"));
    EXPECT_TRUE(boxes.Seen().empty());
    Look connected = kConnected;
    connected.fireEnabled.reset();
    EXPECT_TRUE(HasLook(*window, connected));
    EXPECT_EQ(Probe::EnemyHits(*window), 0);
    EXPECT_EQ(CellsHolding(Probe::EnemyShots(*window), 2), std::vector<int>{});
    Say(*window, "zyje");
    EXPECT_EQ(peer.Read(9), "kkkkkzyje");
}

INSTANTIATE_TEST_SUITE_P(Seed, RandomBytes, ::testing::Values(1u, 20240u, 777u));

// ---- Attempts with no answer, and peers that vanish ----------------------------------------------

// A listener whose queue is full drops every new attempt without a word, as a host that is
// switched off does. The window gives up after ten seconds and says so.
TEST(SilentHost, attempt_without_an_answer_times_out_and_says_so)
{
    BoxWatcher boxes;
    RawPeer full(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in any = Loopback(0);
    ASSERT_EQ(::bind(full.Fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(::listen(full.Fd(), 0), 0);
    RawPeer queued = RawPeer::ConnectTo(full.LocalPort());
    ASSERT_TRUE(queued.Valid());
    auto dlg = OpenWindow();

    ConnectTo(*dlg, "127.0.0.1", full.LocalPort());
    // No peer answers here to send a marker; the attempt must merely outlast a short look.
    EXPECT_FALSE(WaitFor([&] { return Probe::Info(*dlg) != kStartInfo; }, 150)) << "gave up at once";
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*dlg) == kCannotConnectInfo; },
                        3 * int(std::chrono::milliseconds(kConnectLimit).count())));
    EXPECT_TRUE(HasLook(*dlg, kLocked));
    EXPECT_TRUE(boxes.Seen().empty());
    Click(*dlg, IDC_DISCONNECT);
    EXPECT_TRUE(IsAtStart(*dlg, ClientFields("127.0.0.1", full.LocalPort())));
}

// Keep-alive finds a peer that vanished without a word (machine off, cable out) within about a
// minute, on either side of the connection, and data that is never acknowledged meets the same
// limit. Loopback cannot lose a peer, so the settings themselves are read back.
TEST(VanishedPeer, both_ends_of_a_game_probe_their_peer_within_a_minute)
{
    RawPeer listener = RawPeer::ListenOn(0);
    auto client = OpenWindow();
    ConnectTo(*client, "127.0.0.1", listener.LocalPort());
    RawPeer toClient = listener.Accept();
    const std::uint16_t port = FreePort();
    auto server = OpenWindow();
    Listen(*server, port);
    RawPeer toServer = RawPeer::ConnectTo(port);
    ASSERT_TRUE(WaitFor([&] { return IsConnected(*client) && IsConnected(*server); }));

    struct Option {
        const char* name;
        int level;
        int option;
        int value;
    };
    const Option options[] = {
        {"keep-alive", SOL_SOCKET, SO_KEEPALIVE, 1},
        {"idle seconds", IPPROTO_TCP, TCP_KEEPIDLE, 30},
        {"probe interval", IPPROTO_TCP, TCP_KEEPINTVL, 10},
        {"probes", IPPROTO_TCP, TCP_KEEPCNT, 3},
        {"unacknowledged data ms", IPPROTO_TCP, TCP_USER_TIMEOUT, 60000},
    };
    for (CQuirnelDlg* dlg : {client.get(), server.get()}) {
        for (const Option& o : options) {
            SCOPED_TRACE(std::string(dlg == client.get() ? "client: " : "server: ") + o.name);
            int value = -1;
            int length = sizeof value;
            ASSERT_TRUE(Probe::ConnectSocket(*dlg).GetSockOpt(o.option, &value, &length, o.level));
            EXPECT_EQ(value, o.value);
        }
    }
}

}  // namespace

namespace {

// A name server that takes every question and never answers: the system's own lookup, run in a
// namespace whose only name server is that one. The window's lookup counts within its connect
// limit and is told as an attempt that failed; lookups given up by Rozlacz end at once, so none
// holds up the next attempt.
TEST(BrokenNameServer, the_window_tells_the_failure_within_its_limit_and_abandoned_lookups_hold_nothing)
{
    if (const std::string why = SilentNameServer::Unavailable(); !why.empty())
        GTEST_SKIP() << why;
    SilentNameServer dns;
    TestSeams::SetHostLookupCommand(dns.Inside({"getent", "ahosts", "--"}));
    struct Restore {
        ~Restore() { TestSeams::SetHostLookupCommand({}); }
    } restore;
    BoxWatcher boxes;
    auto dlg = OpenWindow();

    const std::uint16_t port = FreePort();
    ConnectTo(*dlg, "gra.example", port);
    EXPECT_EQ(TestSeams::LookupsRunning(), 1);
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*dlg) == kCannotConnectInfo; },
                        3 * int(std::chrono::milliseconds(kConnectLimit).count())));
    EXPECT_EQ(TestSeams::LookupsRunning(), 0) << "the lookup outlived its limit";
    EXPECT_TRUE(HasLook(*dlg, kLocked));
    Click(*dlg, IDC_DISCONNECT);

    for (int n = 0; n < 3; ++n) {
        ConnectTo(*dlg, "gra.example", port);
        EXPECT_EQ(TestSeams::LookupsRunning(), 1);
        Click(*dlg, IDC_DISCONNECT);
        EXPECT_EQ(TestSeams::LookupsRunning(), 0) << "Rozlacz left the lookup running";
    }
    RawPeer listener = RawPeer::ListenOn(0);
    ConnectTo(*dlg, "127.0.0.1", listener.LocalPort());
    const RawPeer far = listener.Accept();
    EXPECT_TRUE(far.Valid());
    EXPECT_TRUE(WaitConnected(*dlg));
    EXPECT_TRUE(boxes.Seen().empty());
}

}  // namespace

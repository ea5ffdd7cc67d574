// The asynchronous socket over real loopback connections, with Qt's event loop delivering the
// notifications as it does in the game. Raw POSIX sockets play the far side wherever a test needs
// a peer that resets, refuses or stops reading.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "LookupOverride.h"
#include "RawPeer.h"
#include "platform/CAsyncSocket.h"
#include "platform/TestSeams.h"

namespace {

// Drives CAsyncSocket endpoints over loopback and checks which notifications arrive, with what
// codes, in what order and how often. Recorder stores a notification as an Event, does the read or
// accept the test asked for, then runs the test's reaction. A test starts an operation, turns the
// event loop with SpinUntil until the expected state is reached, and often calls Settle so that a
// repeated or late notification would show up before the event lists are compared. The fixture
// owns a listening server; AcceptRawClient connects a raw client to it and hands back the endpoint
// the server made.
enum class Kind { Receive, Send, OutOfBand, Accept, Connect, Close };

struct Event {
    Kind kind;
    int code;
    bool operator==(const Event&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints entries like
// Connect(0) instead of raw bytes.
void PrintTo(const Event& e, std::ostream* os)
{
    // Indexed by the enumerator's value, so the names must stay in the order of Kind; a kind added
    // without a name here would read past the end.
    static const char* const names[] = {"Receive", "Send", "OutOfBand", "Accept", "Connect", "Close"};
    *os << names[int(e.kind)] << '(' << e.code << ')';
}

// Records every notification with its code and reacts the way the test asks.
class Recorder : public CAsyncSocket {
public:
    std::vector<Event> events;
    std::string received;
    // How many bytes one OnReceive reads; 0 leaves the data waiting.
    int readPerNotification = 4096;
    // Whether OnAccept takes the connection into a new endpoint, kept in accepted.
    bool acceptOnNotification = false;
    // Owned through pointers, so a Recorder* taken from here stays valid when the vector grows
    // with later connections.
    std::vector<std::unique_ptr<Recorder>> accepted;
    // Runs after a notification is recorded and handled; it may close or destroy this endpoint.
    std::function<void(Event)> then;

    int Count(Kind kind) const
    {
        int n = 0;
        for (const Event& e : events)
            n += e.kind == kind;
        return n;
    }

protected:
    void OnReceive(int code) override
    {
        // Recorded before the read, so the notification counts even when Receive fails or returns
        // nothing.
        events.push_back({Kind::Receive, code});
        if (readPerNotification > 0) {
            std::vector<char> buffer(static_cast<std::size_t>(readPerNotification));
            // One read per notification. With readPerNotification at 1 and three bytes waiting,
            // two stay in the socket, and the tests rely on a further notification for each of
            // them.
            const int n = Receive(buffer.data(), int(buffer.size()));
            if (n > 0)
                received.append(buffer.data(), std::size_t(n));
        }
        // Has to be the last statement: the reaction may have destroyed this endpoint, so no
        // member may be touched after it returns.
        Then({Kind::Receive, code});
    }
    void OnSend(int code) override { Record({Kind::Send, code}); }
    void OnOutOfBandData(int code) override { Record({Kind::OutOfBand, code}); }
    void OnConnect(int code) override { Record({Kind::Connect, code}); }
    void OnClose(int code) override { Record({Kind::Close, code}); }
    void OnAccept(int code) override
    {
        events.push_back({Kind::Accept, code});
        if (acceptOnNotification) {
            auto endpoint = std::make_unique<Recorder>();
            // The new endpoint is kept only if Accept succeeds; otherwise it is destroyed here and
            // accepted does not grow.
            if (Accept(*endpoint))
                accepted.push_back(std::move(endpoint));
        }
        Then({Kind::Accept, code});
    }

private:
    void Record(Event e)
    {
        events.push_back(e);
        // Last for the same reason as in OnReceive: this object may be gone once the reaction has
        // run.
        Then(e);
    }
    void Then(Event e)
    {
        // A copy, because the reaction may destroy this endpoint and with it the member.
        if (auto reaction = then)
            reaction(e);
    }
};

// Runs the event loop until done() holds. The limit only stops a broken test from hanging.
bool SpinUntil(const std::function<bool()>& done, int limitMs = 30000)
{
    // Asked first, so a condition that already holds returns without turning the event loop at
    // all.
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // With the loop as context object, this timer dies with the loop and cannot fire into a later
    // one.
    QTimer::singleShot(limitMs, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    // Tells success from the limit running out. It also means done() runs once more after it first
    // held, so a predicate with side effects, such as one that drains a socket, must still hold
    // when asked again.
    return done();
}

// Runs the event loop for a number of rounds, each of which polls every socket, so anything due
// has been delivered and anything that would repeat has repeated.
void Settle(int rounds = 30)
{
    QEventLoop loop;
    int left = rounds;
    // Each step queues the next one instead of calling it, which lets the loop go round in
    // between. With rounds at 3, left goes 2, 1, 0 and the third step quits. The locals captured
    // by reference stay alive because exec() returns only after that quit.
    std::function<void()> step = [&] {
        if (--left <= 0)
            loop.quit();
        else
            QMetaObject::invokeMethod(&loop, step, Qt::QueuedConnection);
    };
    QMetaObject::invokeMethod(&loop, step, Qt::QueuedConnection);
    loop.exec();
}

using testkit::LookupOverride;
using testkit::Loopback;
using testkit::RawPeer;

// A blocking client of 127.0.0.1:port; prepare may set options before it connects.
RawPeer ConnectRaw(UINT port, const std::function<void(int)>& prepare = {})
{
    RawPeer raw = RawPeer::Open(AF_INET);
    // Keeps a broken test from waiting forever on an endpoint that never answers.
    const timeval limit{30, 0};
    ::setsockopt(raw.Fd(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Runs before the connection is made, because a small receive buffer, for instance, should be
    // in force when the window is first offered.
    if (prepare)
        prepare(raw.Fd());
    // This blocks on the thread that also runs the server, yet does not deadlock: the kernel
    // completes the handshake and queues the connection for the listener, which takes it once the
    // event loop turns. ADD_FAILURE is used because ASSERT cannot leave a function that returns a
    // value, so a failed connect still hands the socket back.
    if (!raw.Connect(std::uint16_t(port)))
        ADD_FAILURE() << "raw connect: " << std::strerror(errno);
    return raw;
}

// A failed ASSERT leaves only this helper, not the test that called it. MSG_NOSIGNAL keeps the raw
// side from raising a SIGPIPE of its own.
void SendRaw(const RawPeer& raw, const std::string& bytes)
{
    ASSERT_EQ(::send(raw.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// The type a signal handler may write to portably; volatile makes the test read the value again
// after the handler has run.
volatile sig_atomic_t g_sigpipes = 0;

// Counts SIGPIPE for as long as it lives and puts the earlier handler back afterwards. By default
// the signal would end the whole test process, so counting turns it into an ordinary failed
// expectation.
class SigpipeCounter {
public:
    SigpipeCounter()
    {
        g_sigpipes = 0;
        struct sigaction counting {};
        counting.sa_handler = [](int) { g_sigpipes = g_sigpipes + 1; };
        sigemptyset(&counting.sa_mask);
        ::sigaction(SIGPIPE, &counting, &m_previous);
    }
    ~SigpipeCounter() { ::sigaction(SIGPIPE, &m_previous, nullptr); }
    // A copy would restore the earlier handler a second time, perhaps while another counter is at
    // work.
    SigpipeCounter(const SigpipeCounter&) = delete;
    SigpipeCounter& operator=(const SigpipeCounter&) = delete;

private:
    struct sigaction m_previous {};
};

// Port 0 lets the system pick a free port, which callers read back with GetLocalPort, so tests do
// not depend on a fixed port being free.
void StartListening(Recorder& listener)
{
    listener.acceptOnNotification = true;
    ASSERT_TRUE(listener.Create(0)) << std::strerror(listener.GetLastError());
    ASSERT_TRUE(listener.Listen(5)) << std::strerror(listener.GetLastError());
    ASSERT_NE(listener.GetLocalPort(), 0u);
}

class AsyncSocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Timers and queued calls need an application object, so without one the waits in these
        // tests could not work.
        ASSERT_NE(QCoreApplication::instance(), nullptr);
        StartListening(server);
        port = server.GetLocalPort();
    }

    // Connects a raw client and waits until the server has taken it into an endpoint that has
    // been told it can send.
    Recorder* AcceptRawClient(RawPeer& client, const std::function<void(int)>& prepare = {})
    {
        // Taken before connecting, so the helper works with endpoints already in the list: it
        // waits for exactly one more, then looks at the last.
        const std::size_t before = server.accepted.size();
        client = ConnectRaw(port, prepare);
        const bool ready = SpinUntil([&] {
            // Waiting for the first Send means it is already in the endpoint's events when the
            // test begins, which is why expected lists start with {Send, 0}.
            return server.accepted.size() == before + 1 && server.accepted.back()->Count(Kind::Send) == 1;
        });
        // Null when the wait ran out, so callers check it. The endpoint still belongs to
        // server.accepted.
        return ready ? server.accepted.back().get() : nullptr;
    }

    Recorder server;
    UINT port = 0;
};

TEST_F(AsyncSocketTest, listener_and_client_exchange_exact_bytes_in_both_directions)
{
    Recorder client;
    ASSERT_TRUE(client.Create());
    // False with EWOULDBLOCK means the attempt is under way; its outcome arrives later through
    // OnConnect.
    EXPECT_FALSE(client.Connect("127.0.0.1", port));
    EXPECT_EQ(client.GetLastError(), EWOULDBLOCK);
    ASSERT_TRUE(SpinUntil([&] {
        return client.Count(Kind::Send) == 1 && server.accepted.size() == 1 &&
               server.accepted[0]->Count(Kind::Send) == 1;
    }));
    Recorder& peer = *server.accepted[0];

    // The length is given because the text holds a zero byte; without it the string would stop
    // after the 7 characters of "shot B7". The 14 are those 7, then the bytes 0, 0xff and 1, then
    // the 4 of " end".
    std::string toServer("shot B7\0\xff\x01 end", 14);
    std::string toClient(300, '\0');
    // Steps of 7 go through all 256 byte values before repeating, since 7 and 256 share no factor;
    // byte 256 is 1792 modulo 256, which is 0 again.
    for (std::size_t i = 0; i < toClient.size(); ++i)
        toClient[i] = char(i * 7);
    EXPECT_EQ(client.Send(toServer.data(), int(toServer.size())), int(toServer.size()));
    EXPECT_EQ(peer.Send(toClient.data(), int(toClient.size())), int(toClient.size()));
    ASSERT_TRUE(SpinUntil([&] {
        return peer.received.size() >= toServer.size() && client.received.size() >= toClient.size();
    }));
    // The wait above accepts at least the expected sizes, so this gives surplus bytes or events
    // time to arrive and fail the exact comparisons below.
    Settle();

    EXPECT_EQ(peer.received, toServer);
    EXPECT_EQ(client.received, toClient);
    EXPECT_EQ(client.events.front(), (Event{Kind::Connect, 0}));
    EXPECT_EQ(server.events, (std::vector<Event>{{Kind::Accept, 0}}));
    EXPECT_EQ(peer.GetLocalPort(), port);
    EXPECT_TRUE(server.IsOpen()) << "the listener keeps listening";
}

TEST_F(AsyncSocketTest, on_send_arrives_once_when_a_connection_stands)
{
    Recorder client;
    ASSERT_TRUE(client.Create());
    client.Connect("127.0.0.1", port);
    ASSERT_TRUE(SpinUntil([&] { return client.Count(Kind::Send) == 1 && server.accepted.size() == 1; }));
    Settle();

    // Whole lists are compared, so order and absence count too: the connecting side hears Connect
    // before Send, and the accepted side hears Send with no Connect.
    EXPECT_EQ(client.events, (std::vector<Event>{{Kind::Connect, 0}, {Kind::Send, 0}}));
    EXPECT_EQ(server.accepted[0]->events, (std::vector<Event>{{Kind::Send, 0}}));
}

TEST_F(AsyncSocketTest, each_pending_connection_is_announced_and_accepted_once)
{
    RawPeer first = ConnectRaw(port);
    // Both connections are made before the loop turns, so two are pending at once when the
    // listener first hears of them.
    RawPeer second = ConnectRaw(port);
    ASSERT_TRUE(SpinUntil([&] { return server.accepted.size() == 2; }));
    Settle();
    EXPECT_EQ(server.events, (std::vector<Event>{{Kind::Accept, 0}, {Kind::Accept, 0}}));

    // Each accepted endpoint carries its own connection.
    SendRaw(first, "1");
    SendRaw(second, "2");
    ASSERT_TRUE(SpinUntil(
        [&] { return server.accepted[0]->received.size() + server.accepted[1]->received.size() == 2; }));
    std::string both = server.accepted[0]->received + server.accepted[1]->received;
    // Sorted because the test does not assume which endpoint took which client.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, "12");
    // Rules out one endpoint having received both bytes while the other got none, which the sorted
    // text alone would let through.
    EXPECT_EQ(server.accepted[0]->received.size(), 1u);
}

TEST_F(AsyncSocketTest, accept_into_an_endpoint_that_holds_a_socket_fails_and_leaves_the_connection_pending)
{
    // Leaves the connection in the listener's queue, so the test can make the Accept calls itself.
    server.acceptOnNotification = false;
    RawPeer client = ConnectRaw(port);
    ASSERT_TRUE(SpinUntil([&] { return server.Count(Kind::Accept) >= 1; }));

    Recorder busy;
    ASSERT_TRUE(busy.Create());
    const UINT busyPort = busy.GetLocalPort();
    EXPECT_FALSE(server.Accept(busy));
    EXPECT_EQ(server.GetLastError(), EISCONN);
    EXPECT_EQ(busy.GetLocalPort(), busyPort);

    // The refused Accept must not have used up the connection: this endpoint takes the same one,
    // as the byte sent by the raw client proves.
    Recorder fresh;
    EXPECT_TRUE(server.Accept(fresh));
    SendRaw(client, "x");
    ASSERT_TRUE(SpinUntil([&] { return fresh.received == "x"; }));

    Recorder spare;
    EXPECT_FALSE(server.Accept(spare)) << "nothing else is pending";
    EXPECT_EQ(server.GetLastError(), EWOULDBLOCK);
    EXPECT_FALSE(spare.IsOpen());
}

TEST_F(AsyncSocketTest, peer_close_is_reported_once_after_all_data_sent_before_it)
{
    RawPeer client;
    Recorder* peer = AcceptRawClient(client);
    ASSERT_NE(peer, nullptr);
    // Forces three separate reads for "abc". The peer's close is already queued behind the data,
    // so a Close reported too early would show up between the Receive entries.
    peer->readPerNotification = 1;

    SendRaw(client, "abc");
    client.Close();
    ASSERT_TRUE(SpinUntil([&] { return peer->Count(Kind::Close) == 1; }));
    Settle();

    EXPECT_EQ(peer->received, "abc");
    EXPECT_EQ(
        peer->events,
        (std::vector<Event>{
            {Kind::Send, 0}, {Kind::Receive, 0}, {Kind::Receive, 0}, {Kind::Receive, 0}, {Kind::Close, 0}}));
    EXPECT_TRUE(peer->IsOpen()) << "the endpoint keeps its socket until it is closed";
}

TEST_F(AsyncSocketTest, reset_by_peer_is_reported_as_a_close_with_its_error_and_never_as_data)
{
    RawPeer client;
    Recorder* peer = AcceptRawClient(client);
    ASSERT_NE(peer, nullptr);

    // Lingering switched on with a time of zero makes close() send a reset instead of the normal
    // end of stream.
    const linger abort{1, 0};
    ASSERT_EQ(::setsockopt(client.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    client.Close();
    ASSERT_TRUE(SpinUntil([&] { return peer->Count(Kind::Close) == 1; }));
    Settle();

    EXPECT_EQ(peer->events, (std::vector<Event>{{Kind::Send, 0}, {Kind::Close, ECONNRESET}}));
}

TEST_F(AsyncSocketTest, failed_connect_is_reported_once_later_and_nothing_follows)
{
    // Bound but not listening, so the port stays ours and every connection to it is refused.
    RawPeer closedDoor(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Port 0 again: bind picks a free port, and the first case reads it back with LocalPort.
    const sockaddr_in any = Loopback(0);
    ASSERT_EQ(::bind(closedDoor.Fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);

    struct Case {
        const char* what;
        const char* host;
        UINT port;
        int error;
    };
    const Case cases[] = {
        {"refused by the peer", "127.0.0.1", closedDoor.LocalPort(), ECONNREFUSED},
        // Refused by the system inside connect() itself, yet still reported like any outcome.
        {"broadcast address", "255.255.255.255", 9, ENETUNREACH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder client;
        ASSERT_TRUE(client.Create());
        EXPECT_FALSE(client.Connect(c.host, c.port));
        EXPECT_EQ(client.GetLastError(), EWOULDBLOCK);
        EXPECT_TRUE(client.events.empty()) << "the outcome never comes from inside Connect";
        ASSERT_TRUE(SpinUntil([&] { return !client.events.empty(); }));
        Settle();

        // The single entry shows that no Send follows a failed attempt and that the failure is not
        // repeated.
        EXPECT_EQ(client.events, (std::vector<Event>{{Kind::Connect, c.error}}));
        EXPECT_TRUE(client.IsOpen()) << "the endpoint keeps its socket until it is closed";
    }
}

TEST_F(AsyncSocketTest, host_is_read_as_loopback_or_dotted_address_before_any_lookup)
{
    // Only board.example has an answer, so other names fail without reaching a real name server,
    // and each name asked for is recorded.
    LookupOverride lookup(LookupOverride::Answers{{"board.example", {"127.0.0.1"}}});

    struct Case {
        const char* host;
        bool connects;
        bool lookedUp;
    };
    // The word is matched in any letter case, but only as a whole: loopback.example goes to the
    // lookup like any other name.
    const Case cases[] = {
        {"LoopBack", true, false},         {"LOOPBACK", true, false},     {"loopback", true, false},
        {"127.0.0.1", true, false},        {"board.example", true, true}, {"nowhere.example", false, true},
        {"loopback.example", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Clears the names of the earlier rows, so Asked() below holds what this row alone caused.
        lookup.ForgetAsked();
        const std::size_t acceptedBefore = server.accepted.size();
        Recorder client;
        ASSERT_TRUE(client.Create());
        EXPECT_FALSE(client.Connect(c.host, port));
        ASSERT_TRUE(SpinUntil([&] {
            // Both sides must have finished. For a row that fails, the server's count is right
            // from the start and the Connect event alone ends the wait.
            return client.Count(Kind::Connect) == 1 &&
                   server.accepted.size() == acceptedBefore + (c.connects ? 1 : 0);
        }));
        Settle();

        EXPECT_EQ(client.events.front(), (Event{Kind::Connect, c.connects ? 0 : WSAHOST_NOT_FOUND}));
        EXPECT_EQ(server.accepted.size(), acceptedBefore + (c.connects ? 1 : 0));
        EXPECT_EQ(lookup.Asked(), c.lookedUp ? std::vector<std::string>{c.host} : std::vector<std::string>{});
    }
}

TEST_F(AsyncSocketTest, system_resolver_finds_localhost)
{
    Recorder client;
    ASSERT_TRUE(client.Create());
    client.Connect("localhost", port);
    ASSERT_TRUE(SpinUntil([&] { return client.Count(Kind::Connect) == 1 && server.accepted.size() == 1; }));
    EXPECT_EQ(client.events.front(), (Event{Kind::Connect, 0}));
}

TEST_F(AsyncSocketTest, unresolvable_name_is_reported_as_host_not_found_and_the_endpoint_may_connect_again)
{
    Recorder client;
    ASSERT_TRUE(client.Create());
    // The .invalid domain is reserved and never resolves, so the real system resolver has to fail
    // here.
    client.Connect("no-such-host.invalid", port);
    // A longer limit than usual, because the system resolver may try several times before giving
    // up.
    ASSERT_TRUE(SpinUntil([&] { return client.Count(Kind::Connect) == 1; }, 120000));
    Settle();
    EXPECT_EQ(client.events, (std::vector<Event>{{Kind::Connect, WSAHOST_NOT_FOUND}}));
    EXPECT_TRUE(server.events.empty());

    // No Close or Create in between: the failed lookup leaves the socket usable. The event list
    // goes on growing, so this outcome is at index 1.
    client.Connect("127.0.0.1", port);
    ASSERT_TRUE(SpinUntil([&] { return client.Count(Kind::Connect) == 2; }));
    EXPECT_EQ(client.events[1], (Event{Kind::Connect, 0}));
}

// Close gives a lookup up for real: its process is gone at once, so its answer can never come,
// and the endpoint made again connects on its own.
TEST_F(AsyncSocketTest, close_ends_the_lookup_at_once_and_the_endpoint_created_again_connects)
{
    // The second argument holds the answers back until OpenGate, which keeps the lookup running
    // for as long as the test needs.
    LookupOverride lookup(LookupOverride::Answers{{"slow.example", {"127.0.0.1"}}}, true);

    Recorder client;
    ASSERT_TRUE(client.Create());
    client.Connect("slow.example", port);
    // Makes sure the lookup has really been asked, so Close meets one in progress and not one
    // still to start.
    ASSERT_TRUE(SpinUntil([&] { return lookup.Asked().size() == 1; }));
    EXPECT_EQ(TestSeams::LookupsRunning(), 1);
    client.Close();
    EXPECT_EQ(TestSeams::LookupsRunning(), 0) << "the lookup outlived its endpoint's close";
    ASSERT_TRUE(client.Create());
    // Opened only after the endpoint has a new socket, so a stale answer would have something to
    // act on and would show as an event or a connection.
    lookup.OpenGate();
    Settle();
    EXPECT_TRUE(client.events.empty());
    EXPECT_TRUE(server.events.empty());

    // The endpoint makes a connection of its own, and no stale attempt stands in its way.
    Recorder other;
    // A second listener keeps the attempts apart: the abandoned one aimed at server, so anything
    // arriving there would come from it.
    StartListening(other);
    client.Connect("127.0.0.1", other.GetLocalPort());
    ASSERT_TRUE(SpinUntil([&] { return client.Count(Kind::Send) == 1 && other.accepted.size() == 1; }));
    Settle();
    EXPECT_EQ(client.events, (std::vector<Event>{{Kind::Connect, 0}, {Kind::Send, 0}}));
    EXPECT_TRUE(server.events.empty());
}

TEST_F(AsyncSocketTest, destroying_the_endpoint_ends_its_lookup_at_once)
{
    LookupOverride lookup(LookupOverride::Answers{{"slow.example", {"127.0.0.1"}}}, true);

    auto client = std::make_unique<Recorder>();
    ASSERT_TRUE(client->Create());
    client->Connect("slow.example", port);
    ASSERT_TRUE(SpinUntil([&] { return lookup.Asked().size() == 1; }));
    // Destruction without a Close before it must end the lookup just the same, while the gate is
    // still shut.
    client.reset();
    EXPECT_EQ(TestSeams::LookupsRunning(), 0);
    lookup.OpenGate();
    Settle();
    EXPECT_TRUE(server.events.empty());
}

// A name server that does not answer: the lookup counts within the connect limit and times out
// with it. Abandoned lookups hold nothing, so a later one answers at once.
TEST_F(AsyncSocketTest, a_lookup_without_an_answer_times_out_with_the_connect_limit_and_holds_nothing_up)
{
    LookupOverride lookup(
        LookupOverride::Answers{{"silent.example", {"127.0.0.1"}}, {"board.example", {"127.0.0.1"}}}, true);
    // The closed endpoints are kept alive, so it is Close and not the destructor that has to end
    // their lookups.
    std::vector<std::unique_ptr<Recorder>> abandoned;
    for (int i = 0; i < 3; ++i) {
        abandoned.push_back(std::make_unique<Recorder>());
        ASSERT_TRUE(abandoned.back()->Create());
        abandoned.back()->Connect("silent.example", port);
        abandoned.back()->Close();
    }
    EXPECT_EQ(TestSeams::LookupsRunning(), 0);

    Recorder client;
    ASSERT_TRUE(client.Create());
    client.Connect("silent.example", port);
    // Waits up to three times the connect limit, so the endpoint's own timeout comes well before
    // the test gives up. The gate stays shut throughout.
    ASSERT_TRUE(SpinUntil([&] { return client.Count(Kind::Connect) == 1; },
                          3 * int(std::chrono::milliseconds(kConnectLimit).count())));
    // The lookup was cut off by the limit: a lookup that ended by itself would find no address.
    EXPECT_EQ(client.events.front(), (Event{Kind::Connect, ETIMEDOUT}));
    EXPECT_EQ(TestSeams::LookupsRunning(), 0);
    EXPECT_TRUE(server.events.empty());
}

TEST_F(AsyncSocketTest, close_drops_a_notification_already_waiting_in_the_same_round)
{
    RawPeer rawA;
    RawPeer rawB;
    Recorder* a = AcceptRawClient(rawA);
    Recorder* b = AcceptRawClient(rawB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Whichever hears first closes the other, whose data is already waiting.
    a->then = [b](Event e) {
        if (e.kind == Kind::Receive)
            b->Close();
    };
    b->then = [a](Event e) {
        if (e.kind == Kind::Receive)
            a->Close();
    };
    SendRaw(rawA, "1");
    SendRaw(rawB, "2");
    char byte = 0;
    // MSG_PEEK proves the byte has arrived without taking it out. With data waiting on both
    // sockets before the loop turns, both notifications can fall due in the same round.
    ASSERT_EQ(a->Receive(&byte, 1, MSG_PEEK), 1);
    ASSERT_EQ(b->Receive(&byte, 1, MSG_PEEK), 1);

    ASSERT_TRUE(SpinUntil([&] { return a->Count(Kind::Receive) + b->Count(Kind::Receive) >= 1; }));
    Settle();

    EXPECT_EQ(a->Count(Kind::Receive) + b->Count(Kind::Receive), 1);
    Recorder* closed = a->IsOpen() ? b : a;
    EXPECT_NE(a->IsOpen(), b->IsOpen());
    // Its data was there and its notification was due, yet Close kept it from being delivered;
    // only the Send from accepting remains.
    EXPECT_EQ(closed->events, (std::vector<Event>{{Kind::Send, 0}}));
}

TEST_F(AsyncSocketTest, closing_or_destroying_an_endpoint_inside_its_own_receive_handler_is_safe)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "close");
        RawPeer client;
        ASSERT_NE(AcceptRawClient(client), nullptr);
        // Moved out of the server's list so that the test is the owner and can destroy the
        // endpoint from inside its handler.
        std::unique_ptr<Recorder> peer = std::move(server.accepted.back());
        server.accepted.pop_back();

        int receives = 0;
        Recorder* endpoint = peer.get();
        peer->then = [&, endpoint](Event e) {
            if (e.kind != Kind::Receive)
                return;
            ++receives;
            if (destroy)
                peer.reset();
            else
                endpoint->Close();
        };
        SendRaw(client, "bye");
        ASSERT_TRUE(SpinUntil([&] { return receives == 1; }));
        Settle();

        EXPECT_EQ(receives, 1);
        EXPECT_EQ(peer == nullptr, destroy);
        if (peer) {
            EXPECT_FALSE(peer->IsOpen());
            EXPECT_EQ(peer->events, (std::vector<Event>{{Kind::Send, 0}, {Kind::Receive, 0}}));
        }
        // The far side sees the connection end normally.
        char buffer[8];
        // 0 is a normal end of stream, while a reset would give -1. The handler had read all of
        // "bye" before closing; closing with unread data would have sent a reset.
        EXPECT_EQ(::recv(client.Fd(), buffer, sizeof buffer, 0), 0);
    }
}

TEST_F(AsyncSocketTest, endpoint_without_a_socket_refuses_every_operation_harmlessly)
{
    Recorder empty;
    Recorder target;
    // Close without a socket, and twice over, must have no effect.
    empty.Close();
    empty.Close();
    char buffer[4] = "abc";

    EXPECT_FALSE(empty.IsOpen());
    EXPECT_EQ(empty.GetLocalPort(), 0u);
    EXPECT_EQ(empty.Send(buffer, 3), -1);
    EXPECT_NE(empty.GetLastError(), 0);
    EXPECT_EQ(empty.Receive(buffer, 3), -1);
    EXPECT_FALSE(empty.Listen(5));
    EXPECT_FALSE(empty.Connect("127.0.0.1", port));
    EXPECT_FALSE(empty.Accept(target));
    EXPECT_FALSE(target.IsOpen());
    // With a socket a failed Connect is reported later; here the refusal is immediate and no event
    // may follow.
    Settle();
    EXPECT_TRUE(empty.events.empty());
}

TEST_F(AsyncSocketTest, create_fails_and_holds_no_socket_for_a_taken_port_or_a_datagram_type)
{
    struct Case {
        const char* what;
        UINT port;
        int type;
        int error;
    };
    const Case cases[] = {
        {"port of a live listener", port, SOCK_STREAM, EADDRINUSE},
        {"datagram socket", 0, SOCK_DGRAM, ESOCKTNOSUPPORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder endpoint;
        EXPECT_FALSE(endpoint.Create(c.port, c.type));
        EXPECT_EQ(endpoint.GetLastError(), c.error);
        EXPECT_FALSE(endpoint.IsOpen());
        // Nothing stands in the way of a good Create afterwards.
        EXPECT_TRUE(endpoint.Create(0));
    }
}

TEST_F(AsyncSocketTest, create_on_an_endpoint_that_holds_a_socket_fails_and_keeps_the_first)
{
    Recorder endpoint;
    ASSERT_TRUE(endpoint.Create(0));
    const UINT first = endpoint.GetLocalPort();
    EXPECT_FALSE(endpoint.Create(0));
    EXPECT_TRUE(endpoint.IsOpen());
    // An unchanged port shows that the second Create failed without replacing or rebinding the
    // socket.
    EXPECT_EQ(endpoint.GetLocalPort(), first);
}

TEST_F(AsyncSocketTest, port_takes_a_listener_again_right_after_a_game_ends)
{
    RawPeer client;
    Recorder* peer = AcceptRawClient(client);
    ASSERT_NE(peer, nullptr);
    SendRaw(client, "x");
    ASSERT_TRUE(SpinUntil([&] { return peer->received == "x"; }));
    // The server ends the game first, so its side of the connection lingers on the port.
    peer->Close();
    char buffer[8];
    // Waits for the server's end of stream before the client closes. That order makes the server
    // the side that closed first, and the kernel holds that side's port in TIME_WAIT.
    ASSERT_EQ(::recv(client.Fd(), buffer, sizeof buffer, 0), 0);
    client.Close();
    server.Close();

    Recorder again;
    again.acceptOnNotification = true;
    // Binding has to succeed despite the lingering connection, although the same port is refused
    // while a listener is live.
    ASSERT_TRUE(again.Create(port)) << std::strerror(again.GetLastError());
    ASSERT_TRUE(again.Listen(5));
    RawPeer next = ConnectRaw(port);
    ASSERT_TRUE(SpinUntil([&] { return again.accepted.size() == 1; }));
}

TEST_F(AsyncSocketTest, send_that_would_block_brings_one_on_send_when_room_returns)
{
    RawPeer client;
    // A small receive buffer on the far side, which does not read yet, makes the server's sends
    // back up sooner.
    Recorder* peer = AcceptRawClient(client, [](int fd) {
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    });
    ASSERT_NE(peer, nullptr);

    const std::vector<char> chunk(65536, 'q');
    long long sent = 0;
    int result = 0;
    // A send may take only part of the chunk, so the accepted bytes are added up and compared
    // later with what the client drains. The loop normally ends at the first -1; the count only
    // bounds it.
    for (int i = 0; i < 100000 && (result = peer->Send(chunk.data(), int(chunk.size()))) > 0; ++i)
        sent += result;
    ASSERT_EQ(result, -1);
    ASSERT_EQ(peer->GetLastError(), EWOULDBLOCK);
    Settle();
    EXPECT_EQ(peer->Count(Kind::Send), 1) << "no room yet, so nothing new to report";

    long long drained = 0;
    ASSERT_TRUE(SpinUntil([&] {
        drained += client.Drain();
        return peer->Count(Kind::Send) == 2;
    }));
    // Reads the rest until the total matches exactly, showing that no accepted byte was lost. All
    // that new room must still bring no third Send.
    ASSERT_TRUE(SpinUntil([&] {
        drained += client.Drain();
        return drained == sent;
    }));
    Settle();
    EXPECT_EQ(peer->Count(Kind::Send), 2);
}

TEST_F(AsyncSocketTest, send_after_the_peer_has_gone_fails_without_raising_sigpipe)
{
    SigpipeCounter sigpipes;
    RawPeer client;
    Recorder* peer = AcceptRawClient(client);
    ASSERT_NE(peer, nullptr);
    client.Close();
    ASSERT_TRUE(SpinUntil([&] { return peer->Count(Kind::Close) == 1; }));

    // The first send may still be taken; the peer's answer to it makes the next one fail.
    int result = 0;
    // The short Settle gives the peer's reset time to come back between sends. Which error the
    // failing send sees depends on timing, so both are accepted below.
    for (int i = 0; i < 50 && (result = peer->Send("ping", 4)) != -1; ++i)
        Settle(3);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(peer->GetLastError() == EPIPE || peer->GetLastError() == ECONNRESET) << peer->GetLastError();
    EXPECT_EQ(g_sigpipes, 0);
}

TEST_F(AsyncSocketTest, receive_failure_seam_fails_the_named_endpoints_next_receive_once)
{
    RawPeer firstClient, secondClient;
    Recorder* first = AcceptRawClient(firstClient);
    Recorder* second = AcceptRawClient(secondClient);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Leaves the bytes in the sockets so the test can read them directly; the waits ask for at
    // least one Receive because the notification may repeat.
    first->readPerNotification = second->readPerNotification = 0;
    SendRaw(firstClient, "ok");
    SendRaw(secondClient, "hi");
    ASSERT_TRUE(
        SpinUntil([&] { return first->Count(Kind::Receive) >= 1 && second->Count(Kind::Receive) >= 1; }));

    TestSeams::FailNextReceive(*first, ECONNRESET);
    char buffer[8] = {};
    // Another endpoint reads as always while the named one's failure waits for it.
    ASSERT_EQ(second->Receive(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "hi");
    EXPECT_EQ(first->Receive(buffer, sizeof buffer), -1);
    EXPECT_EQ(first->GetLastError(), ECONNRESET);
    // The injected failure took no data and applied once, so the same bytes are still there for
    // the next read.
    ASSERT_EQ(first->Receive(buffer, sizeof buffer), 2);
    EXPECT_EQ(std::string(buffer, 2), "ok");
}

}  // namespace

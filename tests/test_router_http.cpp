// The HTTP exchange with a router's UPnP server, against scripted servers on loopback: what it
// reads, and that no server, however slow, holds it past its deadline or an interruption.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "posix/UniqueFd.h"
#include "router/HttpExchange.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What a loaded machine may add to a deadline before the exchange notices it.
constexpr auto kSlack = milliseconds(500);

// Accepts one connection on loopback, reads the request, then sends each piece of its script
// after the pause before it; it stops early when the client goes.
class ScriptedServer {
public:
    // An empty bytes string sends nothing, so such a piece only keeps the connection open for its
    // pause.
    struct Piece {
        milliseconds pause;
        std::string bytes;
    };

    explicit ScriptedServer(std::vector<Piece> script)
        : m_listen(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), m_script(std::move(script))
    {
        // The port stays 0, so the kernel picks a free one at bind and getsockname reads it back
        // for Url().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listen.Get(), 1);
        ::getsockname(m_listen.Get(), reinterpret_cast<sockaddr*>(&address), &length);
        m_nPort = ntohs(address.sin_port);
        // Started only once the socket listens and the port is known; a client that connects
        // before the thread reaches accept waits in the backlog.
        m_thread = std::thread([this] { Serve(); });
    }
    // Serve() returns only after a client has connected, so a test has to connect once or this
    // join keeps waiting.
    ~ScriptedServer() { m_thread.join(); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    HttpUrl Url() const
    {
        return *ParseHttpUrl("http://127.0.0.1:" + std::to_string(m_nPort) + "/ctl/IPConn");
    }
    // Complete up to the blank line once a reply has arrived, because Serve() sends nothing before
    // it has read that far; body bytes may be missing.
    const std::string& Request() const { return m_request; }

private:
    void Serve()
    {
        const UniqueFd client(::accept(m_listen.Get(), nullptr, nullptr));
        char buffer[4096];
        while (m_request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client.Get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            m_request.append(buffer, std::size_t(n));
        }
        for (const auto& piece : m_script) {
            // The poll is both the pause and the watch on the client: 0 means the pause ran out
            // and the piece is due, anything else ends the script. A test that gives up early is
            // thus not held in the destructor for the rest of the script.
            pollfd gone{client.Get(), POLLRDHUP, 0};
            if (::poll(&gone, 1, int(piece.pause.count())) != 0)
                return;
            ::send(client.Get(), piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL);
        }
    }

    UniqueFd m_listen;
    std::vector<Piece> m_script;
    int m_nPort = 0;
    std::string m_request;
    // Declared last, so the members that Serve() uses outlive the thread object.
    std::thread m_thread;
};

milliseconds Since(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(RouterHttp, a_soap_post_carries_its_action_and_reads_a_chunked_reply)
{
    // Two chunks of 5 bytes, "<a>12" and "3</a>", join to "<a>123</a>"; the 0 chunk ends the body.
    ScriptedServer server({{milliseconds(0), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"},
                           {milliseconds(20), "5\r\n<a>12\r\n"},
                           {milliseconds(20), "5\r\n3</a>\r\n0\r\n\r\n"}});
    std::string why;

    const auto reply =
        HttpExchange::Send(server.Url(), {"urn:x#GetThing", "<x/>"}, Deadline(milliseconds(3000)), why);

    ASSERT_TRUE(reply.has_value()) << why;
    EXPECT_EQ(reply->http.nStatus, 200);
    EXPECT_EQ(reply->http.body, "<a>123</a>");
    // INADDR_LOOPBACK is in host byte order, so the reported address has to be too.
    EXPECT_EQ(reply->localAddress, std::uint32_t(INADDR_LOOPBACK));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(server.Request().rfind("POST /ctl/IPConn HTTP/1.1\r\n", 0), 0u) << server.Request();
    EXPECT_NE(server.Request().find("SOAPAction: \"urn:x#GetThing\"\r\n"), std::string::npos)
        << server.Request();
}

TEST(RouterHttp, a_reply_is_complete_at_its_length_although_the_server_keeps_the_connection)
{
    // Five bytes follow a Content-Length of 4, so the body has to stop at "faul". The second piece
    // holds the connection for 2000 ms, past the 1000 ms deadline, so waiting for the close would
    // fail.
    ScriptedServer server(
        {{milliseconds(0), "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\nfault"},
         {milliseconds(2000), ""}});
    std::string why;

    const auto reply = HttpExchange::Send(server.Url(), {}, Deadline(milliseconds(1000)), why);

    ASSERT_TRUE(reply.has_value()) << why;
    EXPECT_EQ(reply->http.nStatus, 500);
    EXPECT_EQ(reply->http.body, "faul");
}

TEST(RouterHttp, a_server_that_trickles_its_reply_is_given_up_at_the_deadline)
{
    // At most 50 of the promised 100 bytes come, one every 100 ms. No single gap reaches 700 ms,
    // so a timeout restarted at each read would not fire; only a limit on the whole exchange does.
    std::vector<ScriptedServer::Piece> trickle = {
        {milliseconds(0), "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n"}};
    for (int i = 0; i < 50; ++i)
        trickle.push_back({milliseconds(100), "x"});
    ScriptedServer server(trickle);
    const auto deadline = milliseconds(700);
    std::string why;

    const auto start = Clock::now();
    const auto reply = HttpExchange::Send(server.Url(), {}, Deadline(deadline), why);

    EXPECT_FALSE(reply.has_value());
    EXPECT_EQ(why, "the router did not answer in time");
    EXPECT_LT(Since(start), deadline + kSlack);
}

TEST(RouterHttp, an_interruption_ends_the_wait_for_a_silent_server)
{
    ScriptedServer server({{milliseconds(3000), "HTTP/1.1 200 OK\r\n\r\n"}});
    // The counter starts at 0, so the descriptor becomes readable only when the thread below
    // writes to it.
    const UniqueFd interrupt(::eventfd(0, EFD_CLOEXEC));
    std::thread interrupter([&] {
        std::this_thread::sleep_for(milliseconds(200));
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(interrupt.Get(), &one, sizeof one);
    });
    // Ten seconds, and the server's 3000 ms of silence, lie far beyond the 700 ms allowed below,
    // so only the interruption can end the wait in time.
    const Deadline deadline(milliseconds(10000), interrupt.Get());
    std::string why;

    const auto start = Clock::now();
    const auto reply = HttpExchange::Send(server.Url(), {}, deadline, why);
    interrupter.join();

    EXPECT_FALSE(reply.has_value());
    EXPECT_TRUE(deadline.Interrupted());
    EXPECT_LT(Since(start), milliseconds(200) + kSlack);
}

}  // namespace

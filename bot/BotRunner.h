// The computer opponent on the network: it listens (or connects), plays one game per
// connection, one opponent at a time, and reports one line per game. POSIX sockets and one
// poll loop; the router and the home network answer it from threads of their own. A connection
// is a game once the opponent's fleet has arrived; one that ends before is no game: it gets no
// line and does not count.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "BotGame.h"
#include "LanOffer.h"
#include "Options.h"
#include "posix/Sockets.h"
#include "router/PortMapper.h"
#include "store/Habits.h"

class BotRunner {
public:
    using Sink = std::function<void(const std::string& line)>;
    using Clock = std::chrono::steady_clock;

    // The client's pause before it connects again: short after a game, growing while every
    // connection ends before a game starts (a window busy with another game takes it and lets
    // it go at once), up to the bound.
    static constexpr std::chrono::milliseconds kFirstPause{1000};
    static constexpr std::chrono::milliseconds kLongestPause{30000};
    // A name lookup and each connect attempt give up after this long.
    // What of a router's own words reaches the terminal.
    static constexpr std::size_t kMaxReasonBytes = 200;

    // `games` takes the line of each game, `diagnostics` everything else worth saying.
    BotRunner(BotOptions options, Sink games, Sink diagnostics);
    ~BotRunner();
    BotRunner(const BotRunner&) = delete;
    BotRunner& operator=(const BotRunner&) = delete;

    // Listens, or makes the first connection; false (with a diagnostic) when it cannot listen or
    // the host's name has no address. A first connection that is refused, reset or not answered
    // is said once and made again by Run after the pauses the later ones take: the window may not
    // be listening yet.
    bool Open();
    // The port listened on, once open (the free one that port 0 took).
    int Port() const { return m_nPort; }
    // Plays until the games are over or Stop(); the program's exit status.
    int Run();
    // Ends Run() soon, closing a game in progress. Safe from a signal handler or another thread.
    void Stop();

private:
    struct Session;
    // NoAddress: the host's name has none. Failed: anything else that kept the connection from
    // standing (refused, reset, no answer, a lookup that took too long).
    enum class Reached { Connected, Failed, NoAddress, Stopped };

    bool Listen();
    Reached ConnectToHost(bool bQuiet, int* pFd);
    Reached ConnectTo(const SocketAddress& address, int* pFd, int* pError);
    std::variant<std::vector<SocketAddress>, Reached> Resolve(bool bQuiet);
    bool ConnectAgain();
    bool Pause(std::chrono::milliseconds pause);
    void StartSession(int fd);
    void EndSession(Outcome outcome, const char* pszWhy);
    void ReportGame(Outcome outcome, const char* pszWhy);
    void LearnFromGame();
    void Forget();
    std::string HabitsPath() const;
    void ReadPeer();
    void FireIfDue(Clock::time_point now);
    int PollTimeout(Clock::time_point now) const;
    void AcceptOne();
    void ReportRouterNews();
    static std::string RouterForwards(const PortMapper::News& news);
    bool StopRequested();
    bool GamesDone() const { return m_options.nGames > 0 && m_nGames >= m_options.nGames; }
    void Say(const std::string& line) const;

    BotOptions m_options;
    Sink m_games;
    Sink m_diagnostics;
    std::uint64_t m_nSeed = 0;
    int m_stopPipe[2] = {-1, -1};
    int m_listen = -1;
    int m_nPort = 0;
    bool m_bOpen = false;
    int m_firstConnection = -1;  // the client's first connection, made by Open()
    int m_nGames = 0;
    std::chrono::milliseconds m_pause = kFirstPause;
    std::unique_ptr<Session> m_session;
    // Only with --port-mapping, from the listen on.
    std::unique_ptr<PortMapper> m_mapper;
    // Only while listening beyond loopback.
    std::unique_ptr<LanOffer> m_lanOffer;
    // Without learning, one that keeps nothing.
    Habits m_habits;
};

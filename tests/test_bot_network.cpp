// The computer opponent on real sockets over loopback: the peers that go wrong (junk, a fleet
// that never comes, a peer that vanishes, a second opponent), the addresses it listens on and
// connects to, and the program itself: its exit statuses, its end on a signal, and many games
// in a row without its memory growing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "BotProcess.h"
#include "RawPeer.h"
#include "TestKit.h"
#include "bot/BotRunner.h"
#include "net/WireFramer.h"
#include "rules/Board.h"
#include "rules/FleetDrawing.h"
#include "store/Habits.h"
#include "store/Opponent.h"

namespace {

using testkit::FreePort;
using testkit::RawPeer;

constexpr int kWaitMs = 10000;

// The address sanitizer holds freed memory back for a while, so the bot's size tells nothing
// there; its leak check when the bot exits (with status 0, checked below) stands in for it.
constexpr bool kSizeTellsGrowth = !testkit::kAddressSanitized;

// An opponent as a raw socket whose messages are split by the same framer the window uses.
class Peer {
public:
    bool Connect(int nPort, int nFamily = AF_INET)
    {
        m_raw = RawPeer::ConnectTo(std::uint16_t(nPort), nFamily);
        return m_raw.Valid();
    }

    // Listens on loopback of the family, on the port or one of the system's choosing; returns the
    // port, or 0.
    int Listen(int nFamily = AF_INET, std::uint16_t nPort = 0)
    {
        m_listener = nFamily == AF_INET6 ? RawPeer::ListenOn6(nPort) : RawPeer::ListenOn(nPort);
        return m_listener.Valid() ? m_listener.LocalPort() : 0;
    }

    bool Accept()
    {
        m_raw = m_listener.Accept(kWaitMs);
        return m_raw.Valid();
    }

    bool Send(const std::string& bytes) { return m_raw.Write(bytes); }

    // The next message, or nothing when the connection ends or the time runs out first.
    std::optional<WireMessage> Next(int nTimeoutMs = kWaitMs)
    {
        WireMessage message;
        while (!m_framer.Next(&message)) {
            if (!m_raw.WaitReadable(nTimeoutMs))
                return std::nullopt;
            char buffer[1024];
            const ssize_t n = ::recv(m_raw.Fd(), buffer, sizeof buffer, 0);
            if (n <= 0)
                return std::nullopt;
            m_framer.Append(buffer, int(n));
        }
        return message;
    }

    // Whether the other side closed the connection within the time (what it sent is skipped).
    bool ClosedByOther(int nTimeoutMs = kWaitMs) { return m_raw.SeesEnd(nTimeoutMs); }

    void Close()
    {
        m_raw.Close();
        m_framer.Reset();
    }

    // Gone without a word: the bot's next read fails.
    void Vanish() { m_raw.ResetAndClose(); }

private:
    RawPeer m_listener;
    RawPeer m_raw;
    CWireFramer m_framer;
};

// A legal fleet, ships well apart: rows 0, 2, 4 and 6.
const std::vector<int> kPeerMasts = {0, 1, 2, 3, 5, 6, 7, 20, 21, 22, 24, 25, 27, 28, 40, 41, 43, 45, 47, 49};

std::string PeerFleet()
{
    std::string message = "tablica" + std::string(100, 'b');
    for (int cell : kPeerMasts)
        message[7 + std::size_t(cell)] = 'a';
    return message;
}

std::string ShotAt(int nCell)
{
    return "000" + CellName(nCell);
}

int CellOf(const WireMessage& shot)
{
    return CellIndex(shot.payload.data(), shot.nPayload);
}

struct PeerGame {
    bool bSank = false;  // every shot of the peer went out: the game is over
    int nBotShots = 0;
};

// Plays the opponent of a bot that holds the first turn: takes the bot's fleet, sends its own,
// takes shots until the bot misses, then misses nMisses times at the bot's water (taking the
// bot's turns in between) and sinks the bot's fleet with straight hits. inTheMiddle, if given,
// runs once the bot has fired its first turn.
PeerGame PlayAndWin(Peer& peer, int nMisses, const std::function<void()>& inTheMiddle = {})
{
    PeerGame game;
    const std::optional<WireMessage> fleet = peer.Next();
    if (!fleet || fleet->kind != WireKind::Fleet || !peer.Send(PeerFleet()))
        return game;
    std::vector<int> botMasts, botWater;
    for (int cell = 0; cell < kCells; ++cell)
        (fleet->payload[std::size_t(cell)] == 'a' ? botMasts : botWater).push_back(cell);
    auto takeShotsUntilMiss = [&] {
        for (;;) {
            const std::optional<WireMessage> shot = peer.Next();
            if (!shot)
                return false;
            if (shot->kind != WireKind::Shot)
                continue;
            ++game.nBotShots;
            if (std::find(kPeerMasts.begin(), kPeerMasts.end(), CellOf(*shot)) == kPeerMasts.end())
                return true;
        }
    };
    for (int i = 0; i < nMisses; ++i) {
        if (!takeShotsUntilMiss())
            return game;
        if (i == 0 && inTheMiddle)
            inTheMiddle();
        if (!peer.Send(ShotAt(botWater[std::size_t(i)])))
            return game;
    }
    if (!takeShotsUntilMiss())
        return game;
    game.bSank = true;
    for (int cell : botMasts)
        game.bSank = game.bSank && peer.Send(ShotAt(cell));
    return game;
}

// A bot running in this process on a thread of its own, with its lines collected.
class RunningBot {
public:
    explicit RunningBot(BotOptions options)
        : m_runner(
              std::move(options), [this](const std::string& line) { Add(m_lines, line); },
              [this](const std::string& line) { Add(m_diagnostics, line); })
    {
        m_bOpen = m_runner.Open();
        if (m_bOpen)
            m_thread = std::thread([this] { m_nStatus = m_runner.Run(); });
    }
    ~RunningBot() { Finish(); }

    bool IsOpen() const { return m_bOpen; }
    int Port() const { return m_runner.Port(); }
    int Finish()
    {
        m_runner.Stop();
        if (m_thread.joinable())
            m_thread.join();
        return m_nStatus;
    }

    // What it said besides its games, so far.
    std::vector<std::string> Diagnostics()
    {
        std::lock_guard lock(m_mutex);
        return m_diagnostics;
    }

    // Waits until the bot has reported that many games; returns the lines.
    std::vector<std::string> WaitForGames(std::size_t nGames)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (m_lines.size() >= nGames || std::chrono::steady_clock::now() > deadline)
                    return m_lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    void Add(std::vector<std::string>& lines, const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        lines.push_back(line);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_diagnostics;
    BotRunner m_runner;
    bool m_bOpen = false;
    std::atomic<int> m_nStatus{-1};
    std::thread m_thread;
};

BotOptions QuickBot()
{
    BotOptions options;
    options.nPort = 0;
    options.bLoopbackOnly = true;
    options.nDelayMs = 0;
    options.seed = 1;
    options.level = Level::Easy;
    return options;
}

// ---------------------------------------------------------------------------------------------

// The game's line comes as soon as the game is decided; the connection stays until the winner
// ends it (a window keeps its end on screen for as long as its player likes), and then the bot
// takes the next opponent at once.
TEST(BotOnLoopback, a_peer_that_wins_gets_a_lost_line_and_the_connection_until_it_ends_it)
{
    RunningBot bot(QuickBot());
    ASSERT_TRUE(bot.IsOpen());
    Peer peer;
    ASSERT_TRUE(peer.Connect(bot.Port()));
    const PeerGame game = PlayAndWin(peer, 5);
    ASSERT_TRUE(game.bSank);
    const auto lines = bot.WaitForGames(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "game 1: lost after " + std::to_string(game.nBotShots) + " shots");
    EXPECT_FALSE(peer.ClosedByOther(0)) << "the bot closed the connection of the game it lost";

    peer.Close();
    Peer next;
    ASSERT_TRUE(next.Connect(bot.Port()));
    const std::optional<WireMessage> fleet = next.Next();
    EXPECT_TRUE(fleet && fleet->kind == WireKind::Fleet) << "the next opponent was turned away";
}

// A connection becomes a game once the opponent's fleet has arrived. Peers that go before (junk
// and a close, or silence) leave no line and do not count; a peer that vanishes in the middle of
// a game ends that game; the next opponent plays.
TEST(BotOnLoopback, hostile_peers_each_end_their_connection_cleanly_and_the_next_opponent_plays)
{
    BotOptions options = QuickBot();
    options.nIdleLimitMs = 300;
    RunningBot bot(options);
    ASSERT_TRUE(bot.IsOpen());

    {  // junk, then a normal close
        Peer peer;
        ASSERT_TRUE(peer.Connect(bot.Port()));
        std::mt19937 random(3);
        std::string junk(20000, '\0');
        for (char& c : junk)
            c = char(random());
        ASSERT_TRUE(peer.Send(junk));
        peer.Close();
    }
    {  // a peer that never sends its fleet: the bot gives up on it
        Peer peer;
        ASSERT_TRUE(peer.Connect(bot.Port()));
        EXPECT_TRUE(peer.ClosedByOther());
    }
    {  // a peer that vanishes in the middle of the battle
        Peer peer;
        ASSERT_TRUE(peer.Connect(bot.Port()));
        ASSERT_TRUE(peer.Next());
        ASSERT_TRUE(peer.Send(PeerFleet()));
        const std::optional<WireMessage> shot = peer.Next();
        ASSERT_TRUE(shot && shot->kind == WireKind::Shot);
        peer.Vanish();
    }
    const std::vector<std::string> lines = bot.WaitForGames(1);
    ASSERT_EQ(lines.size(), 1u) << "a connection that never became a game was counted";
    EXPECT_TRUE(lines[0].starts_with("game 1: ended by the opponent after ")) << lines[0];

    // A winner that keeps silent after the game is let go after the silence limit too.
    Peer last;
    ASSERT_TRUE(last.Connect(bot.Port()));
    EXPECT_TRUE(PlayAndWin(last, 0).bSank);
    EXPECT_TRUE(bot.WaitForGames(2).back().starts_with("game 2: lost after ")) << bot.WaitForGames(2).back();
    EXPECT_TRUE(last.ClosedByOther());
}

TEST(BotOnLoopback, a_second_opponent_during_a_game_is_turned_away_and_the_first_plays_on)
{
    RunningBot bot(QuickBot());
    ASSERT_TRUE(bot.IsOpen());
    Peer first;
    ASSERT_TRUE(first.Connect(bot.Port()));
    ASSERT_TRUE(first.Next());  // the bot's fleet: the game is on
    Peer second;
    ASSERT_TRUE(second.Connect(bot.Port()));
    EXPECT_TRUE(second.ClosedByOther());
    ASSERT_TRUE(first.Send(PeerFleet()));
    const std::optional<WireMessage> shot = first.Next();
    EXPECT_TRUE(shot && shot->kind == WireKind::Shot);
}

TEST(BotOnLoopback, the_server_waits_for_the_opponent_s_fleet_before_its_first_shot)
{
    RunningBot bot(QuickBot());
    ASSERT_TRUE(bot.IsOpen());
    Peer peer;
    ASSERT_TRUE(peer.Connect(bot.Port()));
    const std::optional<WireMessage> fleet = peer.Next();
    ASSERT_TRUE(fleet);
    EXPECT_EQ(fleet->kind, WireKind::Fleet);
    EXPECT_FALSE(peer.Next(300)) << "a shot came before the opponent's fleet";
    ASSERT_TRUE(peer.Send(PeerFleet()));
    const std::optional<WireMessage> shot = peer.Next();
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->kind, WireKind::Shot);
}

TEST(BotOnLoopback, the_listener_takes_ipv6_and_ipv4_and_loopback_only_takes_ipv4_loopback_alone)
{
    Peer probe;
    if (probe.Listen(AF_INET6) == 0)
        GTEST_SKIP() << "no IPv6 loopback here";
    BotOptions options = QuickBot();
    options.bLoopbackOnly = false;
    {
        RunningBot bot(options);
        ASSERT_TRUE(bot.IsOpen());
        for (int family : {AF_INET6, AF_INET}) {
            Peer peer;
            ASSERT_TRUE(peer.Connect(bot.Port(), family)) << family;
            const std::optional<WireMessage> fleet = peer.Next();
            EXPECT_TRUE(fleet && fleet->kind == WireKind::Fleet) << family;
            peer.Close();
        }
    }
    RunningBot loopbackOnly(QuickBot());
    ASSERT_TRUE(loopbackOnly.IsOpen());
    Peer overIPv6;
    EXPECT_FALSE(overIPv6.Connect(loopbackOnly.Port(), AF_INET6));
}

TEST(BotOnLoopback, the_client_reaches_ipv6_literals_with_or_without_brackets_and_names)
{
    struct Row {
        const char* host;
        int nFamily;
    };
    for (const Row& row : {Row{"[::1]", AF_INET6}, Row{"::1", AF_INET6}, Row{"localhost", AF_INET},
                           Row{"LOOPBACK", AF_INET}, Row{"127.0.0.1", AF_INET}}) {
        Peer window;
        const int nPort = window.Listen(row.nFamily);
        if (nPort == 0 && row.nFamily == AF_INET6)
            continue;  // no IPv6 loopback here
        ASSERT_NE(nPort, 0);
        BotOptions options = QuickBot();
        options.bLoopbackOnly = false;
        options.host = row.host;
        options.nPort = nPort;
        RunningBot bot(options);
        ASSERT_TRUE(bot.IsOpen()) << row.host;
        ASSERT_TRUE(window.Accept()) << row.host;
        const std::optional<WireMessage> fleet = window.Next();
        EXPECT_TRUE(fleet && fleet->kind == WireKind::Fleet) << row.host;
    }
}

// A server that takes each connection and lets it go at once, as a window busy with another game
// does: the client comes back after a pause that grows, so such a server costs it next to nothing.
// Then the server plays, and the client's fleet comes once a connection holds.
TEST(BotOnLoopback, a_client_sent_away_again_and_again_comes_back_with_growing_pauses_and_then_plays)
{
    Peer window;
    const int nPort = window.Listen(AF_INET);
    ASSERT_NE(nPort, 0);
    BotOptions options = QuickBot();
    options.host = "127.0.0.1";
    options.nPort = nPort;
    RunningBot bot(options);
    ASSERT_TRUE(bot.IsOpen());

    // Sent away twice, by a reset and by a close. Between the three connections lie the first
    // pause and the doubled one: three seconds, however quick the machine (without the pauses
    // the client came back within microseconds, thousands of times a second).
    ASSERT_TRUE(window.Accept());
    const auto first = std::chrono::steady_clock::now();
    window.Vanish();
    ASSERT_TRUE(window.Accept()) << "the client did not come back after a reset";
    window.Close();
    ASSERT_TRUE(window.Accept()) << "the client did not come back after a close";
    EXPECT_GE(std::chrono::steady_clock::now() - first, BotRunner::kFirstPause * 3)
        << "the client came back without its pauses";
    const std::optional<WireMessage> fleet = window.Next();
    ASSERT_TRUE(fleet && fleet->kind == WireKind::Fleet) << "no fleet on the connection that held";
    // The game goes on: the server misses, and the client fires.
    const char* pCells = fleet->payload.data();
    const int nWater = int(std::find(pCells, pCells + kCells, 'b') - pCells);
    ASSERT_TRUE(window.Send(PeerFleet() + ShotAt(nWater)));
    const std::optional<WireMessage> shot = window.Next();
    EXPECT_TRUE(shot && shot->kind == WireKind::Shot);
}

// Only what the game takes breaks the silence: a byte of junk a second does not hold the bot, which
// ends that game at the limit and takes the next player.
TEST(BotOnLoopback, junk_does_not_break_the_silence_and_the_next_player_is_taken)
{
    BotOptions options = QuickBot();
    options.nIdleLimitMs = 1000;
    RunningBot bot(options);
    ASSERT_TRUE(bot.IsOpen());
    Peer peer;
    ASSERT_TRUE(peer.Connect(bot.Port()));
    ASSERT_TRUE(peer.Next());
    ASSERT_TRUE(peer.Send(PeerFleet()));
    // The bot fires until it misses; then it waits for the peer's shot.
    for (;;) {
        const std::optional<WireMessage> shot = peer.Next();
        ASSERT_TRUE(shot);
        if (shot->kind == WireKind::Shot &&
            std::find(kPeerMasts.begin(), kPeerMasts.end(), CellOf(*shot)) == kPeerMasts.end())
            break;
    }
    bool bClosed = false;
    for (int n = 0; n < 20 && !bClosed; ++n) {
        peer.Send("x");
        bClosed = peer.ClosedByOther(300);
    }
    EXPECT_TRUE(bClosed) << "junk kept the game open past the silence limit";
    const std::vector<std::string> lines = bot.WaitForGames(1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("game 1: ended by the opponent after ")) << lines[0];

    Peer next;
    ASSERT_TRUE(next.Connect(bot.Port()));
    const std::optional<WireMessage> fleet = next.Next();
    EXPECT_TRUE(fleet && fleet->kind == WireKind::Fleet);
}

// A window that does not listen yet: the client says so once, knocks again after its pauses
// without a word, and plays as soon as the window listens.
TEST(BotOnLoopback, a_client_that_finds_no_listener_yet_says_so_once_and_plays_once_one_listens)
{
    const std::uint16_t nPort = FreePort();
    BotOptions options = QuickBot();
    options.bLoopbackOnly = false;
    options.host = "127.0.0.1";
    options.nPort = nPort;
    RunningBot bot(options);
    ASSERT_TRUE(bot.IsOpen());
    // Refused at once, and again a second later; the window listens before the third knock, three
    // seconds in.
    std::this_thread::sleep_for(BotRunner::kFirstPause * 2);
    Peer window;
    ASSERT_EQ(window.Listen(AF_INET, nPort), nPort);
    ASSERT_TRUE(window.Accept()) << "the client did not come back";
    const std::optional<WireMessage> fleet = window.Next();
    ASSERT_TRUE(fleet && fleet->kind == WireKind::Fleet);
    EXPECT_EQ(bot.Diagnostics(), std::vector<std::string>{"quirnel-bot: cannot connect to 127.0.0.1 port " +
                                                          std::to_string(nPort) + ": Connection refused"});
    EXPECT_EQ(bot.Finish(), 0);
}

// What the computer learns of an opponent: each game's fleet once the game is over, won, lost
// or left by the other side, and nothing while it goes on. The opponent is the machine, as the
// score book names it.
TEST(BotOnLoopback, an_opponent_s_fleet_is_learned_once_its_game_is_over_and_never_before)
{
    Habits habits("quirnel");
    ASSERT_TRUE(habits.ForgetAll()) << "the suite's earlier games are learned too";
    const auto fileText = [&] {
        return (std::ostringstream() << std::ifstream(habits.Path()).rdbuf()).str();
    };
    const std::string nothingLearned = fileText();
    RunningBot bot(QuickBot());
    ASSERT_TRUE(bot.IsOpen());
    const std::string key = Opponent::HostKey("localhost");
    CellSet peerMasts = 0;
    for (int cell : kPeerMasts)
        peerMasts |= Bit(cell);
    {
        Peer peer;
        ASSERT_TRUE(peer.Connect(bot.Port()));
        bool bLookedInTheMiddle = false;
        const PeerGame game = PlayAndWin(peer, 3, [&] {
            EXPECT_EQ(fileText(), nothingLearned) << "learned while the game went on";
            bLookedInTheMiddle = true;
        });
        ASSERT_TRUE(game.bSank);
        ASSERT_TRUE(bLookedInTheMiddle);
        ASSERT_EQ(bot.WaitForGames(1).size(), 1u);
        EXPECT_EQ(habits.Get(key), (Habits::Learned{key, 1, Habits::kFirstTrust, {peerMasts}}));
    }
    {  // left in the middle: the game is over, and what it showed is learned
        Peer peer;
        ASSERT_TRUE(peer.Connect(bot.Port()));
        ASSERT_TRUE(peer.Next());
        ASSERT_TRUE(peer.Send(PeerFleet()));
        const std::optional<WireMessage> shot = peer.Next();
        ASSERT_TRUE(shot && shot->kind == WireKind::Shot);
        EXPECT_EQ(habits.GamesLearned(key), 1) << "learned while the game went on";
        peer.Vanish();
        ASSERT_EQ(bot.WaitForGames(2).size(), 2u);
        EXPECT_EQ(habits.Get(key).fleets, (std::vector<CellSet>{peerMasts, peerMasts}));
    }
}

// --no-learning keeps the file as it is, whatever the games; --forget empties it at the start.
TEST(BotOnLoopback, no_learning_leaves_the_file_alone_and_forget_empties_it)
{
    Habits habits("quirnel");
    ASSERT_TRUE(habits.ForgetAll()) << "the suite's earlier games are learned too";
    const std::string key = Opponent::HostKey("127.0.0.1");
    std::mt19937_64 random(4);
    ASSERT_TRUE(habits.Add("host:inny", DrawFleet(random).Masts(), [](double trust) { return trust; }));
    const Habits::Learned before = habits.Get("host:inny");
    {
        BotOptions options = QuickBot();
        options.bLearning = false;
        options.level = Level::Hard;
        RunningBot bot(options);
        ASSERT_TRUE(bot.IsOpen());
        Peer peer;
        ASSERT_TRUE(peer.Connect(bot.Port()));
        ASSERT_TRUE(PlayAndWin(peer, 0).bSank);
        ASSERT_EQ(bot.WaitForGames(1).size(), 1u);
    }
    EXPECT_EQ(habits.Get("host:inny"), before);
    EXPECT_EQ(habits.GamesLearned(key), 0);

    BotOptions options = QuickBot();
    options.bForget = true;
    RunningBot bot(options);
    ASSERT_TRUE(bot.IsOpen());
    EXPECT_EQ(habits.GamesLearned("host:inny"), 0);
    EXPECT_EQ(bot.Diagnostics().front(), "quirnel-bot: forgot what it learned of every opponent");
}

// ---------------------------------------------------------------------------------------------
// The program

struct ProgramRun {
    int nStatus = -1;
    QByteArray out;
    QByteArray err;
};

ProgramRun RunBot(const QStringList& args,
                  const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QUIRNEL_BOT_BINARY, args);
    ProgramRun run;
    if (!process.waitForFinished(kWaitMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.nStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

TEST(BotProgram, a_wrong_command_line_prints_the_usage_and_exits_2_and_help_exits_0)
{
    for (const QStringList& args :
         {QStringList{"--level", "expert"}, QStringList{"--port"}, QStringList{"-x"}}) {
        const ProgramRun run = RunBot(args);
        EXPECT_EQ(run.nStatus, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Usage: quirnel-bot")) << run.err.toStdString();
        EXPECT_TRUE(run.out.isEmpty());
    }
    const ProgramRun help = RunBot({"--help"});
    EXPECT_EQ(help.nStatus, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: quirnel-bot"));
}

// The system's resolver as one that knows no name: the bot looks names up with getent, found on
// the path.
class NoNameKnown {
public:
    NoNameKnown()
    {
        QFile getent(m_dir.filePath("getent"));
        if (getent.open(QIODevice::WriteOnly))
            getent.write("#!/bin/sh\n# Key not found.\nexit 2\n");
        getent.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", m_dir.path() + ":" + environment.value("PATH"));
        return environment;
    }

private:
    QTemporaryDir m_dir;
};

// A taken port, and a name with no address, end the bot at the start: nothing it could wait for
// would mend them (unlike a window that does not listen yet).
TEST(BotProgram, a_taken_port_or_a_name_without_an_address_exits_1_with_the_reason)
{
    Peer holder;
    const int nPort = holder.Listen();
    ASSERT_NE(nPort, 0);
    const ProgramRun listen = RunBot({"--loopback-only", "--port", QString::number(nPort)});
    EXPECT_EQ(listen.nStatus, 1);
    EXPECT_TRUE(listen.err.contains("cannot listen on port " + QByteArray::number(nPort) +
                                    ": Address already in use"))
        << listen.err.toStdString();

    const NoNameKnown resolver;
    for (const char* host : {"nikt.example", "nie ma"}) {
        const ProgramRun connect =
            RunBot({"--connect", host, "--port", QString::number(nPort)}, resolver.Environment());
        EXPECT_EQ(connect.nStatus, 1) << host;
        EXPECT_EQ(connect.err,
                  "quirnel-bot: cannot connect to " + QByteArray(host) + ": no address for that name\n");
    }
}

class BotProcess : public ::testing::Test {
protected:
    int Start(const QStringList& args) { return botprocess::StartListening(m_process, args, kWaitMs); }

    long ResidentKb() const
    {
        std::ifstream status("/proc/" + std::to_string(m_process.processId()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("VmRSS:"))
                return std::stol(line.substr(6));
        return -1;
    }

    // The waits of the raw peer run the event loop, which may already have seen the end.
    bool Ended() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(kWaitMs); }

    ~BotProcess() override { botprocess::Kill(m_process); }

    QProcess m_process;
};

// The peer places the same fleet every game, which a bot that learns would find at once and win:
// this one does not learn.
TEST_F(BotProcess, games_n_plays_that_many_games_prints_a_line_for_each_and_keeps_its_size)
{
    constexpr int kGames = 30;
    const int nPort = Start({"--level", "hard", "--games", QString::number(kGames), "--no-learning"});
    ASSERT_NE(nPort, 0);
    long nEarlyKb = 0;
    std::vector<int> shots;
    for (int game = 1; game <= kGames; ++game) {
        Peer peer;
        ASSERT_TRUE(peer.Connect(nPort)) << "game " << game;
        const PeerGame played = PlayAndWin(peer, 12);
        ASSERT_TRUE(played.bSank) << "game " << game;
        shots.push_back(played.nBotShots);
        if (game == 10)
            nEarlyKb = ResidentKb();
        if (game == kGames - 1 && kSizeTellsGrowth) {
            const long nLateKb = ResidentKb();
            EXPECT_LE(nLateKb - nEarlyKb, 64)
                << nEarlyKb << " kB after 10 games, " << nLateKb << " kB after " << game;
        }
    }
    ASSERT_TRUE(Ended());
    EXPECT_EQ(m_process.exitCode(), 0);
    const QStringList lines =
        QString::fromUtf8(m_process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), kGames);
    for (int game = 1; game <= kGames; ++game)
        EXPECT_EQ(lines[game - 1].toStdString(), "game " + std::to_string(game) + ": lost after " +
                                                     std::to_string(shots[std::size_t(game - 1)]) + " shots");
}

// The program started before the window listens keeps knocking, and the window that listens later
// gets its fleet; a stop signal ends it cleanly then.
TEST_F(BotProcess, a_client_started_before_the_window_listens_plays_when_it_does)
{
    const std::uint16_t nPort = FreePort();
    m_process.setReadChannel(QProcess::StandardError);
    ASSERT_TRUE(botprocess::StartConnecting(m_process, nPort, {}, kWaitMs));
    const QByteArray refused = "quirnel-bot: cannot connect to 127.0.0.1 port " + QByteArray::number(nPort) +
                               ": Connection refused\n";
    QByteArray said;
    while (!said.contains(refused) && m_process.waitForReadyRead(kWaitMs))
        said += m_process.readAllStandardError();
    ASSERT_EQ(said, refused);
    Peer window;
    ASSERT_EQ(window.Listen(AF_INET, nPort), nPort);
    ASSERT_TRUE(window.Accept()) << "the bot did not come back";
    const std::optional<WireMessage> fleet = window.Next();
    ASSERT_TRUE(fleet && fleet->kind == WireKind::Fleet);
    ::kill(pid_t(m_process.processId()), SIGTERM);
    ASSERT_TRUE(Ended());
    EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_process.exitCode(), 0);
    EXPECT_EQ(said + m_process.readAllStandardError(), refused) << "the refusal is said once";
}

TEST_F(BotProcess, a_stop_signal_ends_it_with_status_0_and_closes_the_game_in_progress)
{
    // SIGHUP comes when the terminal the bot was started from closes.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const int nPort = Start({});
        ASSERT_NE(nPort, 0);
        Peer peer;
        ASSERT_TRUE(peer.Connect(nPort));
        ASSERT_TRUE(peer.Next());
        ::kill(pid_t(m_process.processId()), signal);
        EXPECT_TRUE(peer.ClosedByOther());
        ASSERT_TRUE(Ended());
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_process.exitCode(), 0);
        EXPECT_TRUE(m_process.readAllStandardOutput().isEmpty())
            << "a game cut short by the signal is no result";
    }
}

}  // namespace

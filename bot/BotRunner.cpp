#include "BotRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "HabitPrior.h"
#include "posix/HostLookup.h"
#include "posix/PlainText.h"
#include "store/Opponent.h"

namespace {

constexpr int kReadsPerTurn = 16;
// What the computer learns is kept where the window keeps its own state, for it to show.
constexpr char kStateName[] = "quirnel";

std::string ErrorText(int nError)
{
    return std::strerror(nError);
}

std::uint64_t FreshSeed()
{
    std::random_device device;
    return (std::uint64_t(device()) << 32) ^ device();
}

const char* OutcomeLine(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Won:
        return "won in";
    case Outcome::Lost:
        return "lost after";
    case Outcome::Playing:
        break;
    }
    return "ended by the opponent after";
}

int MillisecondsUntil(BotRunner::Clock::time_point when)
{
    using std::chrono::milliseconds;
    const auto wait = std::chrono::duration_cast<milliseconds>(when - BotRunner::Clock::now()).count();
    return int(std::clamp<long long>(wait, 0, 60000));
}

}  // namespace

struct BotRunner::Session {
    int fd = -1;
    // Who plays, as the score book names them.
    std::string opponent;
    BotGame game;
    // The last message the game accepted: silence is counted from there, and bytes that make no
    // move (junk, a shot out of turn) do not reset it.
    Clock::time_point lastHeard;
    std::optional<Clock::time_point> shotDue;
    // The game is over and its line written; the connection stays until the other side ends it.
    bool bReported = false;

    // The silence is counted from the moment the game stands: drawing its fleet takes a while.
    Session(int nFd, std::string who, Role role, Level level, std::uint64_t nSeed,
            std::shared_ptr<const HabitPrior> prior)
        : fd(nFd), opponent(std::move(who)), game(role, level, nSeed, std::move(prior)),
          lastHeard(Clock::now())
    {
    }
};

BotRunner::BotRunner(BotOptions options, Sink games, Sink diagnostics)
    : m_options(std::move(options)), m_games(std::move(games)), m_diagnostics(std::move(diagnostics)),
      m_nSeed(m_options.seed ? *m_options.seed : FreshSeed()), m_habits(m_options.bLearning ? kStateName : "")
{
    if (::pipe2(m_stopPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
}

BotRunner::~BotRunner()
{
    if (m_session)
        CloseNormally(m_session->fd);
    for (int fd : {m_listen, m_firstConnection, m_stopPipe[0], m_stopPipe[1]})
        if (fd >= 0)
            ::close(fd);
}

void BotRunner::Say(const std::string& line) const
{
    if (m_diagnostics)
        m_diagnostics("quirnel-bot: " + line);
}

void BotRunner::Stop()
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &byte, 1);
}

bool BotRunner::StopRequested()
{
    pollfd stop{m_stopPipe[0], POLLIN, 0};
    return ::poll(&stop, 1, 0) > 0;
}

// Stopped while connecting, Run sees the request and ends as a stop does.
bool BotRunner::Open()
{
    if (m_options.bForget)
        Forget();
    if (m_options.host.empty())
        return m_bOpen = Listen();
    int fd = -1;
    const Reached reached = ConnectToHost(false, &fd);
    if (reached == Reached::NoAddress)
        return false;
    if (reached == Reached::Connected)
        m_firstConnection = fd;
    return m_bOpen = true;
}

bool BotRunner::Listen()
{
    const int fd = OpenListener(std::uint16_t(m_options.nPort), m_options.bLoopbackOnly);
    if (fd < 0) {
        Say("cannot listen on port " + std::to_string(m_options.nPort) + ": " + ErrorText(errno));
        return false;
    }
    m_listen = fd;
    m_nPort = LocalPort(fd);
    Say("listening on port " + std::to_string(m_nPort) +
        (m_options.bLoopbackOnly ? " (127.0.0.1 only)" : ""));
    if (m_options.bPortMapping) {
        m_mapper = std::make_unique<PortMapper>();
        m_mapper->Map(std::uint16_t(m_nPort));
        Say("asking the router to forward port " + std::to_string(m_nPort));
    }
    if (!m_options.bLoopbackOnly) {
        m_lanOffer = std::make_unique<LanOffer>(m_options.level, std::uint16_t(m_nPort));
        m_lanOffer->SetWaiting(true);
    }
    return true;
}

// What the router said reaches the terminal as plain text only: a device at home could
// otherwise retitle the window, clear the screen or colour it.
void BotRunner::ReportRouterNews()
{
    while (const auto news = m_mapper->TakeNews()) {
        if (news->kind == PortMapper::News::Kind::Mapped)
            Say(RouterForwards(*news));
        else if (news->kind == PortMapper::News::Kind::Failed)
            Say("the router does not forward port " + std::to_string(m_nPort) + ": " +
                PlainText::Ascii(news->why, kMaxReasonBytes));
    }
}

std::string BotRunner::RouterForwards(const PortMapper::News& news)
{
    const std::string port = std::to_string(news.nExternalPort);
    switch (news.externalReach) {
    case Reach::Internet:
        return "the router forwards port " + port + " of " + news.externalAddress + " here (" + news.via +
               ")";
    case Reach::Private:
    case Reach::Shared:
        return "the router forwards port " + port + " of " + news.externalAddress + " here (" + news.via +
               "), but that address is not on the internet: the router sits behind another one";
    case Reach::Nowhere:
        break;
    }
    return "the router forwards port " + port + " here (" + news.via +
           ") but names no address on the internet";
}

// The host's addresses: a numeric one at once, a name's by a lookup that gives up after the
// connect limit, and that a stop request ends at once. Or why there are none.
std::variant<std::vector<SocketAddress>, BotRunner::Reached> BotRunner::Resolve(bool bQuiet)
{
    const auto port = std::uint16_t(m_options.nPort);
    if (const std::optional<SocketAddress> address = NumericAddress(m_options.host, port))
        return std::vector<SocketAddress>{*address};
    HostLookup lookup(m_options.host);
    const Clock::time_point deadline = Clock::now() + kConnectLimit;
    while (!lookup.Done()) {
        pollfd waits[2] = {{m_stopPipe[0], POLLIN, 0}, {lookup.Fd(), POLLIN, 0}};
        const int nWait = MillisecondsUntil(deadline);
        if (nWait == 0) {
            if (!bQuiet)
                Say("cannot connect to " + m_options.host + ": the name lookup took too long");
            return Reached::Failed;
        }
        if (::poll(waits, 2, nWait) < 0 && errno != EINTR)
            return Reached::Failed;
        if (waits[0].revents & POLLIN)
            return Reached::Stopped;
        if (waits[1].revents)
            lookup.Read();
    }
    std::vector<SocketAddress> addresses;
    for (const std::string& text : lookup.Addresses())
        if (const std::optional<SocketAddress> address = NumericAddress(text, port))
            addresses.push_back(*address);
    if (addresses.empty()) {
        if (!bQuiet)
            Say("cannot connect to " + m_options.host + ": no address for that name");
        return Reached::NoAddress;
    }
    return addresses;
}

// Tries the addresses in the order the resolver gives them; the first that answers wins.
BotRunner::Reached BotRunner::ConnectToHost(bool bQuiet, int* pFd)
{
    const std::variant<std::vector<SocketAddress>, Reached> resolved = Resolve(bQuiet);
    if (const Reached* pWhyNone = std::get_if<Reached>(&resolved))
        return *pWhyNone;
    int error = 0;
    for (const SocketAddress& address : std::get<std::vector<SocketAddress>>(resolved)) {
        const Reached reached = ConnectTo(address, pFd, &error);
        if (reached != Reached::Failed)
            return reached;
    }
    if (!bQuiet)
        Say("cannot connect to " + m_options.host + " port " + std::to_string(m_options.nPort) + ": " +
            ErrorText(error));
    return Reached::Failed;
}

BotRunner::Reached BotRunner::ConnectTo(const SocketAddress& address, int* pFd, int* pError)
{
    // A stop request cuts the wait short.
    const int fd = ConnectBounded(address, Deadline(kConnectLimit, m_stopPipe[0]));
    if (fd < 0 && errno == ECANCELED)
        return Reached::Stopped;
    if (fd < 0) {
        *pError = errno;
        return Reached::Failed;
    }
    *pFd = fd;
    return Reached::Connected;
}

// Waits out a pause; false when a stop request came first.
bool BotRunner::Pause(std::chrono::milliseconds pause)
{
    const Clock::time_point end = Clock::now() + pause;
    for (;;) {
        pollfd stop{m_stopPipe[0], POLLIN, 0};
        const int nWait = MillisecondsUntil(end);
        if (::poll(&stop, 1, nWait) > 0)
            return false;
        if (Clock::now() >= end)
            return true;
    }
}

// A window listens only when its player asks it to (before the first game as after each one), so
// the client keeps knocking, after a pause, whatever went wrong; false when stopped.
bool BotRunner::ConnectAgain()
{
    while (!m_session) {
        if (!Pause(m_pause))
            return false;
        // The next pause is longer, unless this connection becomes a game.
        m_pause = std::min(m_pause * 2, kLongestPause);
        int fd = -1;
        const Reached reached = ConnectToHost(true, &fd);
        if (reached == Reached::Stopped)
            return false;
        if (reached == Reached::Connected)
            StartSession(fd);
    }
    return true;
}

// The opponent is the machine the connection comes from, or the host connected to as it was
// written, as a window names them; the hard level weighs what was learned of them.
void BotRunner::StartSession(int fd)
{
    TuneConnection(fd);
    const Role role = m_options.host.empty() ? Role::Server : Role::Client;
    const std::uint64_t nGameSeed = MixSeed(m_nSeed, 100 + std::uint64_t(m_nGames));
    std::string opponent = Opponent::HostKey(role == Role::Server ? PeerAddressText(fd) : m_options.host);
    std::shared_ptr<const HabitPrior> prior;
    if (m_options.bLearning && m_options.level == Level::Hard) {
        const Habits::Learned learned = m_habits.Get(opponent);
        prior = HabitPrior::From(learned.fleets, learned.trust);
    }
    m_session = std::make_unique<Session>(fd, std::move(opponent), role, m_options.level, nGameSeed, prior);
    if (m_lanOffer)
        m_lanOffer->SetWaiting(false);
    // The fleet goes out as soon as the connection stands.
    if (!SendAll(m_session->fd, m_session->game.FleetMessage(), kConnectLimit))
        EndSession(Outcome::Playing, "the fleet could not be sent");
}

// A game that had started is reported (unless it was already) and brings the client's pause back
// to its shortest; a connection that ended before is no game.
void BotRunner::EndSession(Outcome outcome, const char* pszWhy)
{
    if (!m_session)
        return;
    CloseNormally(m_session->fd);
    m_session->game.Close();
    const bool bStarted = m_session->game.Started();
    // A game decided in the same read as the close still gets its result.
    const Outcome decided = m_session->game.Result();
    if (bStarted && !m_session->bReported)
        ReportGame(decided != Outcome::Playing ? decided : outcome,
                   decided != Outcome::Playing ? nullptr : pszWhy);
    if (bStarted)
        m_pause = kFirstPause;
    m_session.reset();
    if (m_lanOffer && !GamesDone())
        m_lanOffer->SetWaiting(true);
}

// One line per game, as soon as it is decided or abandoned, and what it taught kept before it.
void BotRunner::ReportGame(Outcome outcome, const char* pszWhy)
{
    m_session->bReported = true;
    ++m_nGames;
    LearnFromGame();
    if (pszWhy)
        Say("game " + std::to_string(m_nGames) + ": " + pszWhy);
    if (m_games)
        m_games("game " + std::to_string(m_nGames) + ": " + OutcomeLine(outcome) + " " +
                std::to_string(m_session->game.Shots()) + " shots");
}

// Once a game is over, decided or ended by the other side, its fleet is learned, and how well the
// opponent's habits foretold the answers moves the trust in them.
void BotRunner::LearnFromGame()
{
    const std::optional<CellSet> masts = m_session->game.OpponentMastsAfterEnd();
    if (!m_options.bLearning || !masts)
        return;
    const std::optional<double> evidence = m_session->game.HabitEvidence();
    if (!m_habits.Add(m_session->opponent, *masts,
                      [&](double trust) { return HabitPrior::TrustAfter(trust, evidence); }))
        Say("cannot keep what the game taught in " + HabitsPath());
}

// The path as the terminal may show it: it comes from the environment.
std::string BotRunner::HabitsPath() const
{
    return PlainText::Ascii(m_habits.Path(), kMaxReasonBytes);
}

void BotRunner::Forget()
{
    if (m_habits.ForgetAll())
        Say("forgot what it learned of every opponent");
    else
        Say("cannot forget what it learned: " + HabitsPath() + " cannot be written");
}

// A bounded number of reads per turn of the loop, so that a peer that never stops sending
// cannot keep the bot from its own moves and from its signals. Reading goes on past the end of
// the game, so that the peer's close is seen before a newcomer is.
void BotRunner::ReadPeer()
{
    char buffer[4096];
    for (int nRead = 0; nRead < kReadsPerTurn; ++nRead) {
        const ssize_t n = ::recv(m_session->fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            if (m_session->game.Receive(buffer, int(n)) > 0)
                m_session->lastHeard = Clock::now();
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        EndSession(Outcome::Playing, n == 0 ? nullptr : "the connection failed");
        return;
    }
}

void BotRunner::FireIfDue(Clock::time_point now)
{
    BotGame& game = m_session->game;
    if (!game.MayFire()) {
        m_session->shotDue.reset();
        return;
    }
    if (!m_session->shotDue) {
        m_session->shotDue = now + std::chrono::milliseconds(m_options.nDelayMs);
        // The first turn of a game waits too, so a person sees the game start.
    }
    if (now < *m_session->shotDue)
        return;
    m_session->shotDue.reset();
    const std::string shot = game.Fire();
    if (shot.empty() || !SendAll(m_session->fd, shot, kConnectLimit))
        EndSession(Outcome::Playing, "the shot could not be sent");
}

int BotRunner::PollTimeout(Clock::time_point now) const
{
    using std::chrono::milliseconds;
    if (!m_session)
        return -1;
    Clock::time_point wake = m_session->lastHeard + milliseconds(m_options.nIdleLimitMs);
    if (m_session->game.MayFire())
        wake = m_session->shotDue ? *m_session->shotDue : now;
    const auto wait = std::chrono::duration_cast<milliseconds>(wake - now).count();
    return int(std::clamp<long long>(wait + 1, 0, 60000));
}

// A connection while a game is on is taken and closed at once, as the window does.
void BotRunner::AcceptOne()
{
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;
    if (m_session) {
        Say("a second opponent was turned away");
        ::close(fd);
        return;
    }
    StartSession(fd);
}

int BotRunner::Run()
{
    if (!m_bOpen && !Open())
        return 1;
    if (m_firstConnection >= 0)
        StartSession(std::exchange(m_firstConnection, -1));
    // A game that is over keeps its connection until the other side ends it (or keeps silent too
    // long): a window shows the end over the final position for as long as its player likes.
    while (!GamesDone() || m_session) {
        if (!m_session && !m_options.host.empty() && !ConnectAgain())
            break;
        std::vector<pollfd> waits = {{m_stopPipe[0], POLLIN, 0},
                                     {m_listen, POLLIN, 0},
                                     {m_session ? m_session->fd : -1, POLLIN, 0},
                                     {m_mapper ? m_mapper->NotifyFd() : -1, POLLIN, 0},
                                     {m_lanOffer ? m_lanOffer->NotifyFd() : -1, POLLIN, 0}};
        const int ready = ::poll(waits.data(), nfds_t(waits.size()), PollTimeout(Clock::now()));
        if (ready < 0 && errno != EINTR) {
            Say("poll failed: " + ErrorText(errno));
            break;
        }
        if (waits[0].revents & POLLIN)
            break;
        // The peer's close comes first: a window that ends a game and connects again at once
        // must find the bot free, not turned away as a second opponent.
        if (m_session && waits[2].revents)
            ReadPeer();
        if (waits[1].revents & POLLIN)
            AcceptOne();
        if (waits[3].revents & POLLIN)
            ReportRouterNews();
        if (waits[4].revents & POLLIN)
            for (const std::string& line : m_lanOffer->TakeNews())
                Say(line);
        const Clock::time_point now = Clock::now();
        if (m_session && m_session->game.Result() == Outcome::Playing)
            FireIfDue(now);
        if (m_session && m_session->game.Result() != Outcome::Playing && !m_session->bReported)
            ReportGame(m_session->game.Result(), nullptr);
        if (m_session && !m_session->game.MayFire() &&
            now - m_session->lastHeard >= std::chrono::milliseconds(m_options.nIdleLimitMs))
            EndSession(Outcome::Playing, "the opponent kept silent too long");
    }
    if (m_session) {
        if (!m_session->bReported && m_session->game.Started())
            Say("interrupted during game " + std::to_string(m_nGames + 1));
        CloseNormally(m_session->fd);
        m_session.reset();
    }
    // The router is told at once, not left to let the lease run out; the home network too.
    m_mapper.reset();
    m_lanOffer.reset();
    if (m_habits.HasHeldBack() && !m_habits.WriteHeldBack())
        Say("what the last games taught is lost: another program holds " + HabitsPath());
    return 0;
}

#include "BotRunner.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <random>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

constexpr int kBacklog = 5;
constexpr int kConnectTimeoutMs = 10000;
constexpr int kReconnectEveryMs = 1000;
constexpr int kReadsPerTurn = 16;

std::string ErrorText(int nError)
{
    return std::strerror(nError);
}

void SetInt(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// Short moves go out at once; a peer that vanishes without a word is noticed within about
// two minutes, also while the bot waits for it.
void TuneConnection(int fd)
{
    SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetInt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    SetInt(fd, IPPROTO_TCP, TCP_KEEPIDLE, 60);
    SetInt(fd, IPPROTO_TCP, TCP_KEEPINTVL, 10);
    SetInt(fd, IPPROTO_TCP, TCP_KEEPCNT, 6);
}

bool SendAll(int fd, const std::string& bytes)
{
    std::size_t nSent = 0;
    while (nSent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + nSent, bytes.size() - nSent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd out{fd, POLLOUT, 0};
            if (::poll(&out, 1, kConnectTimeoutMs) <= 0)
                return false;
            continue;
        }
        if (n <= 0)
            return false;
        nSent += std::size_t(n);
    }
    return true;
}

// A normal close: what the peer sent is read first, since closing with unread bytes would
// reset the connection instead.
void CloseNormally(int fd)
{
    char buffer[1024];
    while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
    }
    ::close(fd);
}

// "loopback" (any case) is 127.0.0.1, as the window takes it; an IPv6 literal may come in brackets.
std::string HostForLookup(const std::string& host)
{
    if (::strcasecmp(host.c_str(), "loopback") == 0)
        return "127.0.0.1";
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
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

}  // namespace

struct BotRunner::Session {
    int fd = -1;
    BotGame game;
    Clock::time_point lastHeard;
    std::optional<Clock::time_point> shotDue;
    // The game is over and its line written; the connection stays until the other side ends it.
    bool bReported = false;

    Session(int nFd, Role role, Level level, std::uint64_t nSeed, Clock::time_point now)
        : fd(nFd), game(role, level, nSeed), lastHeard(now)
    {
    }
};

BotRunner::BotRunner(BotOptions options, Sink games, Sink diagnostics)
    : m_options(std::move(options)), m_games(std::move(games)), m_diagnostics(std::move(diagnostics)),
      m_nSeed(m_options.seed ? *m_options.seed : FreshSeed())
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

bool BotRunner::Open()
{
    if (m_options.host.empty())
        return Listen();
    m_firstConnection = ConnectToHost(false);
    return m_firstConnection >= 0;
}

// Both IPv6 and IPv4 on one socket where the system allows it, else IPv4 alone.
bool BotRunner::Listen()
{
    int fd = -1;
    if (!m_options.bLoopbackOnly) {
        fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        any.sin6_addr = in6addr_any;
        any.sin6_port = htons(std::uint16_t(m_options.nPort));
        if (fd >= 0) {
            SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
            SetInt(fd, IPPROTO_IPV6, IPV6_V6ONLY, 0);
        }
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(m_options.bLoopbackOnly ? INADDR_LOOPBACK : INADDR_ANY);
        address.sin_port = htons(std::uint16_t(m_options.nPort));
        if (fd >= 0)
            SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            Say("cannot listen on port " + std::to_string(m_options.nPort) + ": " + ErrorText(error));
            return false;
        }
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::listen(fd, kBacklog) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        Say("cannot listen on port " + std::to_string(m_options.nPort) + ": " + ErrorText(errno));
        ::close(fd);
        return false;
    }
    m_listen = fd;
    m_nPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    Say("listening on port " + std::to_string(m_nPort) +
        (m_options.bLoopbackOnly ? " (127.0.0.1 only)" : ""));
    return true;
}

// Tries the addresses in the order the resolver gives them; the first that answers wins.
int BotRunner::ConnectToHost(bool bQuiet)
{
    const std::string host = HostForLookup(m_options.host);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(m_options.nPort);
    const int lookup = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (lookup != 0) {
        if (!bQuiet)
            Say("cannot connect to " + m_options.host + ": " + ::gai_strerror(lookup));
        return -1;
    }
    int error = 0;
    int fd = -1;
    for (const addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = errno;
            continue;
        }
        if (::connect(fd, ai->ai_addr, ai->ai_addrlen) != 0 && errno == EINPROGRESS) {
            pollfd waits[2] = {{fd, POLLOUT, 0}, {m_stopPipe[0], POLLIN, 0}};
            socklen_t length = sizeof error;
            if (::poll(waits, 2, kConnectTimeoutMs) <= 0 || (waits[1].revents & POLLIN))
                error = ETIMEDOUT;
            else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        } else {
            error = errno;
        }
        if (error != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0 && !bQuiet)
        Say("cannot connect to " + m_options.host + " port " + port + ": " + ErrorText(error));
    return fd;
}

void BotRunner::StartSession(int fd)
{
    TuneConnection(fd);
    const Role role = m_options.host.empty() ? Role::Server : Role::Client;
    const std::uint64_t nGameSeed = MixSeed(m_nSeed, 100 + std::uint64_t(m_nGames));
    m_session = std::make_unique<Session>(fd, role, m_options.level, nGameSeed, Clock::now());
    // The fleet goes out as soon as the connection stands.
    if (!SendAll(fd, m_session->game.FleetMessage()))
        EndSession(Outcome::Playing, "the fleet could not be sent");
}

void BotRunner::EndSession(Outcome outcome, const char* pszWhy)
{
    if (!m_session)
        return;
    CloseNormally(m_session->fd);
    // A game decided in the same read as the close still gets its result.
    const Outcome decided = m_session->game.Result();
    if (!m_session->bReported)
        ReportGame(decided != Outcome::Playing ? decided : outcome,
                   decided != Outcome::Playing ? nullptr : pszWhy);
    m_session.reset();
}

// One line per game, as soon as it is decided or abandoned.
void BotRunner::ReportGame(Outcome outcome, const char* pszWhy)
{
    m_session->bReported = true;
    ++m_nGames;
    if (pszWhy)
        Say("game " + std::to_string(m_nGames) + ": " + pszWhy);
    if (m_games)
        m_games("game " + std::to_string(m_nGames) + ": " + OutcomeLine(outcome) + " " +
                std::to_string(m_session->game.Shots()) + " shots");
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
            m_session->lastHeard = Clock::now();
            m_session->game.Receive(buffer, int(n));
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
    if (shot.empty() || !SendAll(m_session->fd, shot))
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

// The window that served the last game listens again only when its player asks it to, so the
// bot keeps knocking.
bool BotRunner::WaitBeforeReconnecting()
{
    for (;;) {
        const int fd = ConnectToHost(true);
        if (fd >= 0) {
            StartSession(fd);
            return true;
        }
        pollfd stop{m_stopPipe[0], POLLIN, 0};
        if (::poll(&stop, 1, kReconnectEveryMs) > 0)
            return false;
    }
}

int BotRunner::Run()
{
    if (m_listen < 0 && m_firstConnection < 0 && !Open())
        return 1;
    if (m_firstConnection >= 0) {
        StartSession(std::exchange(m_firstConnection, -1));
    }
    // A game that is over keeps its connection until the other side ends it (or keeps silent too
    // long): a window shows the end over the final position for as long as its player likes.
    while (!GamesDone() || m_session) {
        if (!m_session && !m_options.host.empty() && !WaitBeforeReconnecting())
            break;
        pollfd waits[3] = {{m_stopPipe[0], POLLIN, 0}, {m_listen, POLLIN, 0}, {-1, POLLIN, 0}};
        if (m_session)
            waits[2].fd = m_session->fd;
        const int ready = ::poll(waits, 3, PollTimeout(Clock::now()));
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
        if (!m_session->bReported)
            Say("interrupted during game " + std::to_string(m_nGames + 1));
        CloseNormally(m_session->fd);
        m_session.reset();
    }
    return 0;
}

// The computer opponent's figures: for each level, shots to win over N simulated games against
// uniformly drawn fleets (median, p90, max) and the time a move takes (median, p99); how close
// the fleet generator comes to the naive uniform sampler; and the quirnel-bot program's start
// time and resident memory over whole games on loopback (learning into a folder of its own).
//
//   bot_bench [--games N] [--levels easy,normal,hard] [--fleets N] [--bot PATH] [--seed S]
//
// A move is one Choose and one Learn of the shooter, timed with the steady clock. Nothing here
// asserts; it prints figures.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "Fleet.h"
#include "bot/Shooter.h"
#include "net/WireFramer.h"
#include "net/WireMessages.h"
#include "posix/Sockets.h"
#include "rules/FleetDrawing.h"
#include "rules/Legality.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    int nGames = 1000;
    std::vector<Level> levels = {Level::Easy, Level::Normal, Level::Hard};
    int nFleets = 20000;
    std::string bot;
    std::uint64_t nSeed = 1;
};

template <typename T> T At(std::vector<T> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const std::size_t i = std::min(values.size() - 1, std::size_t(fraction * double(values.size())));
    return values[i];
}

void PlayLevel(Level level, const Settings& settings)
{
    std::mt19937_64 fleets(settings.nSeed);
    std::vector<int> shots;
    std::vector<double> moveUs;
    const Clock::time_point start = Clock::now();
    for (int game = 0; game < settings.nGames; ++game) {
        const CellSet enemy = DrawFleet(fleets).Masts();
        const std::unique_ptr<Shooter> shooter =
            MakeShooter(level, settings.nSeed * 1000003 + std::uint64_t(game));
        int nHits = 0;
        int nShots = 0;
        while (nHits < kFleetMasts) {
            const Clock::time_point t0 = Clock::now();
            const int cell = shooter->Choose();
            const bool bHit = (enemy & Bit(cell)) != 0;
            shooter->Learn(cell, bHit);
            moveUs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            nHits += bHit ? 1 : 0;
            ++nShots;
        }
        shots.push_back(nShots);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "%-7s %6d games  shots median %3d  p90 %3d  max %3d  mean %5.1f   move median %8.1f us  p99 %8.1f us"
        "  (%.0f s)\n",
        LevelName(level), settings.nGames, At(shots, 0.5), At(shots, 0.9),
        *std::max_element(shots.begin(), shots.end()),
        double(std::accumulate(shots.begin(), shots.end(), 0)) / double(shots.size()), At(moveUs, 0.5),
        At(moveUs, 0.99), seconds);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// Uniformity: the generator against the naive sampler, which draws every ship's place uniformly
// and keeps the fleet only if it is legal.

Fleet NaiveFleet(std::mt19937_64& random)
{
    for (;;) {
        Fleet fleet;
        for (int slot = 0; slot < kShips; ++slot) {
            std::uniform_int_distribution<int> pick(0, int(ShipPlaces(kShipSizes[slot]).size()) - 1);
            fleet.place[slot] = std::int16_t(pick(random));
        }
        if (IsLegal(fleet))
            return fleet;
    }
}

// The upper tail of the chi-square distribution (regularised upper incomplete gamma).
double ChiSquareTail(double chi2, int nDof)
{
    const double a = nDof / 2.0;
    const double x = chi2 / 2.0;
    if (x < a + 1) {  // series for the lower part
        double term = 1.0 / a, sum = term;
        for (int n = 1; n < 500; ++n) {
            term *= x / (a + n);
            sum += term;
        }
        return 1.0 - sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
    }
    // Continued fraction for the upper part (modified Lentz).
    double b = x + 1 - a, c = 1e300, d = 1 / b, h = d;
    for (int i = 1; i < 500; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        d = std::abs(d) < 1e-300 ? 1e-300 : d;
        c = b + an / c;
        c = std::abs(c) < 1e-300 ? 1e-300 : c;
        d = 1 / d;
        h *= d * c;
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

// Two samples' counts over the same categories: chi-square of homogeneity.
void CompareCounts(const char* what, const std::vector<double>& a, const std::vector<double>& b)
{
    double nA = 0, nB = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        nA += a[i];
        nB += b[i];
    }
    double chi2 = 0;
    int nDof = -1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double total = a[i] + b[i];
        if (total == 0)
            continue;
        const double eA = total * nA / (nA + nB);
        const double eB = total * nB / (nA + nB);
        chi2 += (a[i] - eA) * (a[i] - eA) / eA + (b[i] - eB) * (b[i] - eB) / eB;
        ++nDof;
    }
    std::printf("  %-44s chi2 %8.1f on %3d dof  p = %.3f\n", what, chi2, nDof, ChiSquareTail(chi2, nDof));
}

// What a fleet looks like, in categories: the four-master's shape, and how many ships touch.
int FourMasterShape(const Fleet& fleet)
{
    const ShipPlace& four = fleet.Ship(0);
    int minRow = 9, maxRow = 0, minColumn = 9, maxColumn = 0;
    for (int k = 0; k < 4; ++k) {
        minRow = std::min(minRow, four.cells[k] / 10);
        maxRow = std::max(maxRow, four.cells[k] / 10);
        minColumn = std::min(minColumn, four.cells[k] % 10);
        maxColumn = std::max(maxColumn, four.cells[k] % 10);
    }
    const int rows = maxRow - minRow + 1, columns = maxColumn - minColumn + 1;
    if (rows == 1 || columns == 1)
        return 0;  // straight
    if (rows == 2 && columns == 2)
        return 1;  // square

    int nCorners = 0;
    for (int k = 0; k < 4; ++k) {
        const int r = four.cells[k] / 10, c = four.cells[k] % 10;
        nCorners += ((r == minRow || r == maxRow) && (c == minColumn || c == maxColumn)) ? 1 : 0;
    }
    return nCorners == 2 ? 2 : 3;  // an S holds two corners of its box, an L three
}

int TouchingPairs(const Fleet& fleet)
{
    int n = 0;
    for (int a = 0; a < kShips; ++a)
        for (int b = a + 1; b < kShips; ++b)
            n += (fleet.Ship(a).halo & fleet.Ship(b).masts) ? 1 : 0;
    return std::min(n, 4);
}

void MeasureUniformity(const Settings& settings)
{
    std::printf("fleet generator against the naive sampler, %d fleets each:\n", settings.nFleets);
    std::mt19937_64 random(settings.nSeed + 7);
    std::vector<double> cellsA(kCells), cellsB(kCells), shapeA(4), shapeB(4), touchA(5), touchB(5);
    double drawUs = 0, naiveUs = 0;
    for (int i = 0; i < settings.nFleets; ++i) {
        Clock::time_point t0 = Clock::now();
        const Fleet a = DrawFleet(random);
        drawUs += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        t0 = Clock::now();
        const Fleet b = NaiveFleet(random);
        naiveUs += std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        for (int cell = 0; cell < kCells; ++cell) {
            cellsA[std::size_t(cell)] += (a.Masts() & Bit(cell)) ? 1 : 0;
            cellsB[std::size_t(cell)] += (b.Masts() & Bit(cell)) ? 1 : 0;
        }
        shapeA[std::size_t(FourMasterShape(a))] += 1;
        shapeB[std::size_t(FourMasterShape(b))] += 1;
        touchA[std::size_t(TouchingPairs(a))] += 1;
        touchB[std::size_t(TouchingPairs(b))] += 1;
    }
    std::printf("  one fleet: generator %.0f us, naive sampler %.0f us\n", drawUs / settings.nFleets,
                naiveUs / settings.nFleets);
    CompareCounts("masts per cell", cellsA, cellsB);
    CompareCounts("four-master straight/square/L-or-S", shapeA, shapeB);
    CompareCounts("pairs of touching ships (0, 1, 2, 3, 4+)", touchA, touchB);
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------------------------
// The program: start time to listening, and resident memory over whole games on loopback.

long StatusKb(pid_t pid, const char* field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

int ConnectTo(int nPort)
{
    return ConnectWithin(*NumericAddress("loopback", std::uint16_t(nPort)), std::chrono::seconds(10));
}

// Reads until the bot closes or nWant bytes have come; returns what came, the bot's fleet message
// apart.
std::string ReadAll(int fd, std::string* pFleet, std::size_t nWant)
{
    std::string got;
    char buffer[4096];
    pollfd wait{fd, POLLIN, 0};
    while ((nWant == 0 || got.size() < nWant) && ::poll(&wait, 1, 10000) > 0) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, std::size_t(n));
    }
    if (pFleet)
        *pFleet = got.substr(0, std::size_t(kFleetMessageLength));
    return got;
}

// One whole game as a peer that misses on its first turns, then sinks the bot's fleet.
void PlayOneGame(int nPort)
{
    const int fd = ConnectTo(nPort);
    if (fd < 0)
        return;
    std::string fleet;
    ReadAll(fd, &fleet, kFleetMessageLength);
    int mine[kCells] = {};
    for (int cell : bench::kFleet)
        mine[cell] = kMast;
    SendAll(fd, FleetMessage(mine), std::chrono::seconds(10));
    constexpr std::size_t kPrefix = sizeof kFleetPrefix - 1;
    for (int cell = 0; cell < kCells && fleet.size() == std::size_t(kFleetMessageLength); ++cell)
        if (fleet[kPrefix + std::size_t(cell)] == kFleetMastCell)
            SendAll(fd, ShotMessage(cell), std::chrono::seconds(10));
    // The bot keeps a game it lost open until its opponent ends it, as a window would.
    CloseNormally(fd);
}

void MeasureProgram(const Settings& settings)
{
    if (settings.bot.empty())
        return;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return;
    // The program learns as it would at home, into a folder of the run's own.
    char stateHome[] = "/tmp/bot_bench.XXXXXX";
    if (!::mkdtemp(stateHome))
        return;
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_STATE_HOME", stateHome, 1);
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, 1);
        ::execl(settings.bot.c_str(), settings.bot.c_str(), "--level", "hard", "--port", "0", "--delay", "0",
                "--loopback-only", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[256];
    int nPort = 0;
    while (nPort == 0) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, std::size_t(n));
        const std::size_t at = said.find("listening on port ");
        if (at != std::string::npos && said.find('\n', at) != std::string::npos)
            nPort = std::atoi(said.c_str() + at + 18);
    }
    const double startMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("quirnel-bot --level hard: exec to listening %.1f ms; RSS %ld kB at start", startMs,
                StatusKb(pid, "VmRSS:"));
    for (int game = 1; game <= 50 && nPort != 0; ++game) {
        PlayOneGame(nPort);
        if (game == 1 || game == 10 || game == 50)
            std::printf(", %ld kB after %d game%s", StatusKb(pid, "VmRSS:"), game, game == 1 ? "" : "s");
    }
    std::printf(" (peak %ld kB)\n", StatusKb(pid, "VmHWM:"));
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(stateHome);
}

Settings ReadSettings(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--games")
            settings.nGames = std::atoi(value.c_str());
        else if (option == "--fleets")
            settings.nFleets = std::atoi(value.c_str());
        else if (option == "--bot")
            settings.bot = value;
        else if (option == "--seed")
            settings.nSeed = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--levels") {
            settings.levels.clear();
            std::size_t start = 0;
            while (start <= value.size()) {
                const std::size_t comma = std::min(value.find(',', start), value.size());
                if (const auto level = LevelFromName(value.substr(start, comma - start)))
                    settings.levels.push_back(*level);
                start = comma + 1;
            }
        }
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv)
{
    const Settings settings = ReadSettings(argc, argv);
    for (Level level : settings.levels)
        PlayLevel(level, settings);
    if (settings.nFleets > 0)
        MeasureUniformity(settings);
    MeasureProgram(settings);
    return 0;
}

// The hard level against players with habits, learning from each game as quirnel-bot does and,
// on the same fleets and seeds, without learning (as against a stranger): the shots to win per
// block of games (median and p90) and the time a move takes (median and p99).
//
//   habit_bench [--series N] [--games N] [--block N] [--habits uniform,rings,corner,repeat,human,change]
//               [--seed S]
//
// A series is one player met for the first time, then game after game; the blocks gather the
// same games of every series (games 1-15 of all series, then 16-30, ...). The players:
//   uniform  every legal fleet equally likely (what the hard level assumes of a stranger)
//   rings    a legal fleet drawn at random among those within the two outer rings of the board
//   corner   the same within the 8 x 8 cells at the top left: two rows and two columns stay empty
//   repeat   one fleet, drawn at random once, every game
//   human    people as they are said to place ships: see HumanFleet
//   change   rings for the first two thirds of the games, then uniform: a player who changes habits
// A move is one Choose and one Learn of the shooter, timed with the steady clock; the time of the
// first 50 moves of each game is given apart. Nothing here asserts; it prints figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bot/HabitPrior.h"
#include "bot/HardShooter.h"
#include "rules/FleetDrawing.h"
#include "rules/Legality.h"
#include "store/Habits.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
    int nSeries = 20;
    int nGames = 45;
    int nBlock = 15;
    std::vector<std::string> habits = {"uniform", "rings", "corner", "repeat", "human", "change"};
    std::uint64_t nSeed = 1;
};

CellSet CellsWhere(const std::function<bool(int row, int column)>& within)
{
    CellSet cells = 0;
    for (int cell = 0; cell < kCells; ++cell)
        if (within(cell / kBoardSide, cell % kBoardSide))
            cells |= Bit(cell);
    return cells;
}

const CellSet kOuterRings = CellsWhere([](int row, int column) {
    return std::min({row, column, kBoardSide - 1 - row, kBoardSide - 1 - column}) < 2;
});
const CellSet kCorner = CellsWhere([](int row, int column) { return row < 8 && column < 8; });

CellSet FleetWithin(CellSet cells, std::mt19937_64& random)
{
    for (;;)
        if (const std::optional<Fleet> fleet = DrawFleetWithin(cells, random, 100000000))
            return fleet->Masts();
}

bool Straight(const ShipPlace& ship)
{
    bool bRow = true;
    bool bColumn = true;
    for (int k = 1; k < ship.nSize; ++k) {
        bRow = bRow && ship.cells[k] / kBoardSide == ship.cells[0] / kBoardSide;
        bColumn = bColumn && ship.cells[k] % kBoardSide == ship.cells[0] % kBoardSide;
    }
    return bRow || bColumn;
}

bool AgainstEdge(const ShipPlace& ship)
{
    for (int k = 0; k < ship.nSize; ++k) {
        const int row = ship.cells[k] / kBoardSide;
        const int column = ship.cells[k] % kBoardSide;
        if (row == 0 || column == 0 || row == kBoardSide - 1 || column == kBoardSide - 1)
            return true;
    }
    return false;
}

// A person's fleet. What is said of how people place ships, taken as the model (these shares are
// assumptions, not measurements): they draw ships as straight lines (nine ships in ten of two
// masts or more are straight, where a uniform draw bends most of them), leave water between
// every two ships (no ship touches another, not even at a corner, which the rules would allow
// for a ship's later masts), lean on the edges (half the ships touch one) and, three games in
// ten, place the fleet of their last game again. Ships that touch nothing make a legal fleet in
// any order, so every fleet drawn here is one the window accepts.
CellSet HumanFleet(std::mt19937_64& random, const std::vector<CellSet>& earlier)
{
    std::bernoulli_distribution again(0.3), straight(0.9), edge(0.5);
    if (!earlier.empty() && again(random))
        return earlier.back();
    for (;;) {
        CellSet masts = 0;
        CellSet apart = 0;  // every ship's masts and the cells around them
        int nPlaced = 0;
        for (int slot = 0; slot < kShips; ++slot) {
            const int nSize = kShipSizes[slot];
            const bool bStraight = nSize == 1 || straight(random);
            const bool bEdge = edge(random);
            std::vector<int> places;
            for (int place = 0; place < int(ShipPlaces(nSize).size()); ++place) {
                const ShipPlace& ship = ShipPlaces(nSize)[place];
                if (Straight(ship) == bStraight && (!bEdge || AgainstEdge(ship)) && !(ship.masts & apart))
                    places.push_back(place);
            }
            if (places.empty())
                break;
            const ShipPlace& ship = ShipPlaces(
                nSize)[places[std::uniform_int_distribution<std::size_t>(0, places.size() - 1)(random)]];
            masts |= ship.masts;
            apart |= ship.halo;
            ++nPlaced;
        }
        if (nPlaced == kShips)
            return masts;
    }
}

// The player's fleet in a game of the series.
CellSet PlayerFleet(const std::string& habit, int nGame, int nGames, std::mt19937_64& random,
                    const std::vector<CellSet>& earlier)
{
    if (habit == "rings" || (habit == "change" && nGame < nGames * 2 / 3))
        return FleetWithin(kOuterRings, random);
    if (habit == "corner")
        return FleetWithin(kCorner, random);
    if (habit == "repeat")
        return earlier.empty() ? DrawFleet(random).Masts() : earlier.front();
    if (habit == "human")
        return HumanFleet(random, earlier);
    return DrawFleet(random).Masts();
}

struct Played {
    int nShots = 0;
    std::optional<double> evidence;
};

// The time of each move, and of each among a game's first kEarlyMoves: games that end sooner
// leave out the later moves, which cost less as the answers pin the ships down, so the two
// compare the moves themselves.
constexpr int kEarlyMoves = 50;

struct MoveTimes {
    std::vector<double> all;
    std::vector<double> early;
};

Played PlayGame(CellSet enemy, std::uint64_t nSeed, std::shared_ptr<const HabitPrior> prior, MoveTimes& times)
{
    HardShooter shooter(nSeed, HardShooter::Tuning{}, std::move(prior));
    Played played;
    for (int nHits = 0; nHits < kFleetMasts; ++played.nShots) {
        const Clock::time_point t0 = Clock::now();
        const int cell = shooter.Choose();
        const bool bHit = (enemy & Bit(cell)) != 0;
        shooter.Learn(cell, bHit);
        times.all.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        if (played.nShots < kEarlyMoves)
            times.early.push_back(times.all.back());
        nHits += bHit ? 1 : 0;
    }
    played.evidence = shooter.HabitEvidence();
    return played;
}

template <typename T> T At(std::vector<T> values, double fraction)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

double Mean(const std::vector<int>& values)
{
    double sum = 0;
    for (int value : values)
        sum += value;
    return sum / double(values.size());
}

void PlayHabit(const std::string& habit, const Settings& settings)
{
    // Shots per game of the series, learning and not.
    std::vector<std::vector<int>> learning(std::size_t(settings.nGames)),
        stranger(std::size_t(settings.nGames));
    MoveTimes learningUs, strangerUs;
    const Clock::time_point start = Clock::now();
    for (int series = 0; series < settings.nSeries; ++series) {
        std::mt19937_64 player(settings.nSeed * 7919 + std::uint64_t(series));
        Habits::Learned learned;
        std::vector<CellSet> earlier;
        for (int game = 0; game < settings.nGames; ++game) {
            const CellSet enemy = PlayerFleet(habit, game, settings.nGames, player, earlier);
            earlier.push_back(enemy);
            const std::uint64_t nSeed = settings.nSeed * 1000003 + std::uint64_t(series * 1000 + game);
            const auto prior = HabitPrior::From(learned.fleets, learned.trust);
            const Played played = PlayGame(enemy, nSeed, prior, learningUs);
            learning[std::size_t(game)].push_back(played.nShots);
            learned.Add(enemy, HabitPrior::TrustAfter(learned.trust, played.evidence));
            stranger[std::size_t(game)].push_back(PlayGame(enemy, nSeed, nullptr, strangerUs).nShots);
        }
    }
    std::printf("%s: %d series of %d games (%.0f s)\n", habit.c_str(), settings.nSeries, settings.nGames,
                std::chrono::duration<double>(Clock::now() - start).count());
    for (int first = 0; first < settings.nGames; first += settings.nBlock) {
        std::vector<int> withHabits, without;
        for (int game = first; game < std::min(settings.nGames, first + settings.nBlock); ++game) {
            withHabits.insert(withHabits.end(), learning[std::size_t(game)].begin(),
                              learning[std::size_t(game)].end());
            without.insert(without.end(), stranger[std::size_t(game)].begin(),
                           stranger[std::size_t(game)].end());
        }
        std::printf(
            "  games %2d-%2d  learning: median %3d  p90 %3d  mean %5.1f   not learning: median %3d  p90 %3d"
            "  mean %5.1f\n",
            first + 1, std::min(settings.nGames, first + settings.nBlock), At(withHabits, 0.5),
            At(withHabits, 0.9), Mean(withHabits), At(without, 0.5), At(without, 0.9), Mean(without));
    }
    std::printf(
        "  move  learning: median %6.0f us  p99 %6.0f us   not learning: median %6.0f us  p99 %6.0f us\n",
        At(learningUs.all, 0.5), At(learningUs.all, 0.99), At(strangerUs.all, 0.5), At(strangerUs.all, 0.99));
    std::printf("  moves 1-%d of a game  learning: median %6.0f us   not learning: median %6.0f us\n",
                kEarlyMoves, At(learningUs.early, 0.5), At(strangerUs.early, 0.5));
    std::fflush(stdout);
}

Settings ReadSettings(int argc, char** argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--series")
            settings.nSeries = std::max(1, std::atoi(value.c_str()));
        else if (option == "--games")
            settings.nGames = std::max(1, std::atoi(value.c_str()));
        else if (option == "--block")
            settings.nBlock = std::max(1, std::atoi(value.c_str()));
        else if (option == "--seed")
            settings.nSeed = std::strtoull(value.c_str(), nullptr, 10);
        else if (option == "--habits") {
            settings.habits.clear();
            for (std::size_t start = 0; start <= value.size();) {
                const std::size_t comma = std::min(value.find(',', start), value.size());
                settings.habits.push_back(value.substr(start, comma - start));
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
    for (const std::string& habit : settings.habits)
        PlayHabit(habit, settings);
    return 0;
}

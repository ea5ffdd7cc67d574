// The hard shooter's model of the opponent's fleet: after a few answers its chances of a mast in
// each cell must be those of a uniformly drawn legal fleet that agrees with the answers, which
// rejection sampling finds without any sampler of its own: draw fleets with the rules' uniform
// draw, keep those that agree, count masts per cell. The same for fleets weighted by an
// opponent's habits, each drawn fleet counted by its weight; what a few games teach of habits;
// and a fleet placed again and again.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bot/FleetSampler.h"
#include "bot/HabitPrior.h"
#include "bot/HardShooter.h"
#include "rules/FleetDrawing.h"
#include "rules/Legality.h"
#include "store/Habits.h"

namespace {

constexpr int kSide = 10;
constexpr int kSymmetries = 8;

using Chances = std::array<double, kCells>;

CellSet ImageOf(CellSet cells, int nSymmetry)
{
    CellSet image = 0;
    for (; cells; cells &= cells - 1)
        image |= Bit(SymmetricCell(LowestCell(cells), nSymmetry));
    return image;
}

Fleet ImageOf(const Fleet& fleet, int nSymmetry)
{
    Fleet image;
    for (int slot = 0; slot < kShips; ++slot) {
        const ShipPlace& ship = fleet.Ship(slot);
        const CellSet masts = ImageOf(ship.masts, nSymmetry);
        for (int place : ShipPlacesThrough(ship.nSize, LowestCell(masts)))
            if (ShipPlaces(ship.nSize)[place].masts == masts)
                image.place[slot] = std::int16_t(place);
    }
    return image;
}

// A few shots and what they found, the hit last: the moment just after a first hit.
struct Answers {
    std::string name;
    std::vector<int> misses;
    int nHit;
};

// No miss lies beside the hit, so all four of its side neighbours are open.
const std::vector<Answers> kAnswers = {
    {"a first hit diagonally next to a corner", {}, 11},
    {"a hit one in from the left edge after a miss in the middle", {55}, 21},
    {"a hit in the middle after misses in two corners", {0, 99}, 44},
    {"a hit one in from the top edge after a far miss", {77}, 12},
};

bool FiredAt(int nCell, const Answers& answers)
{
    return nCell == answers.nHit ||
           std::find(answers.misses.begin(), answers.misses.end(), nCell) != answers.misses.end();
}

bool Agrees(CellSet masts, const Answers& answers)
{
    for (int cell : answers.misses)
        if (masts & Bit(cell))
            return false;
    return (masts & Bit(answers.nHit)) != 0;
}

// Fleets drawn by the rules' own uniform draw. The rules know no direction, so a fleet turned or
// mirrored is exactly as likely as the fleet itself (a test below checks that it is legal): each
// draw counts in all eight of its images, which steadies the tallies at no cost in draws.
std::vector<CellSet> DrawnFleetsAndImages(int nDraws, std::uint64_t nSeed)
{
    std::mt19937_64 random(nSeed);
    std::vector<CellSet> fleets;
    for (int draw = 0; draw < nDraws; ++draw) {
        const CellSet masts = DrawFleet(random).Masts();
        for (int symmetry = 0; symmetry < kSymmetries; ++symmetry)
            fleets.push_back(ImageOf(masts, symmetry));
    }
    return fleets;
}

// 2,000 draws and their images, drawn once for the two tests below.
const std::vector<CellSet>& DrawnFleets()
{
    static const std::vector<CellSet> fleets = DrawnFleetsAndImages(2000, 17);
    return fleets;
}

// The share of the agreeing fleets with a mast in each cell.
Chances ExactChances(const std::vector<CellSet>& fleets, const Answers& answers, int& nAgreeing)
{
    Chances chances{};
    nAgreeing = 0;
    for (CellSet masts : fleets) {
        if (!Agrees(masts, answers))
            continue;
        ++nAgreeing;
        for (CellSet cells = masts; cells; cells &= cells - 1)
            chances[std::size_t(LowestCell(cells))] += 1;
    }
    for (double& chance : chances)
        chance /= double(std::max(nAgreeing, 1));
    return chances;
}

Chances ShooterChances(const Answers& answers, std::uint64_t nSeed, HardShooter::Tuning tuning)
{
    HardShooter shooter(nSeed, tuning);
    for (int cell : answers.misses)
        shooter.Learn(cell, false);
    shooter.Learn(answers.nHit, true);
    return shooter.Chances();
}

// Over the hit's side neighbours not fired at. With all four open, one of them holds a mast unless
// a one-master took the hit.
double SumAroundHit(const Chances& chances, const Answers& answers)
{
    const int row = answers.nHit / kSide;
    const int column = answers.nHit % kSide;
    double sum = 0;
    for (int cell = 0; cell < kCells; ++cell) {
        const bool bSideBySide = std::abs(cell / kSide - row) + std::abs(cell % kSide - column) == 1;
        if (bSideBySide && !FiredAt(cell, answers))
            sum += chances[std::size_t(cell)];
    }
    return sum;
}

}  // namespace

TEST(BotModel, a_fleet_turned_or_mirrored_stays_legal)
{
    std::mt19937_64 random(3);
    for (int draw = 0; draw < 100; ++draw) {
        const Fleet fleet = DrawFleet(random);
        for (int symmetry = 0; symmetry < kSymmetries; ++symmetry) {
            const Fleet image = ImageOf(fleet, symmetry);
            ASSERT_EQ(image.Masts(), ImageOf(fleet.Masts(), symmetry)) << "draw " << draw;
            ASSERT_TRUE(IsLegal(image)) << "draw " << draw << ", symmetry " << symmetry;
        }
    }
}

// Right after a hit, which ship holds it decides the chances around it: a one-master leaves its
// neighbours empty, any other ship fills one of them. A sampler that cannot move a hit from one
// ship to another keeps too many hits on one-masters and puts the sum over the open neighbours
// 0.1 to 0.25 below the exact one. The shooter runs with three times the game's population and
// moves, which steadies its chances without hiding a fault of that kind: a hit that no move
// hands on stays where it was however long the sampler runs.
TEST(BotModel, chances_after_a_hit_match_those_of_uniform_fleets_that_agree)
{
    // 2,000 draws, eight images each: 2,000 to 3,000 agreeing fleets for each set of answers.
    const std::vector<CellSet>& fleets = DrawnFleets();
    HardShooter::Tuning tuning;
    tuning.nFleets *= 3;
    tuning.nMovesPerShot *= 3;
    double sumOfGaps = 0;
    for (const Answers& answers : kAnswers) {
        int nAgreeing = 0;
        const Chances exact = ExactChances(fleets, answers, nAgreeing);
        ASSERT_GT(nAgreeing, 2000) << answers.name;
        const Chances model = ShooterChances(answers, 5, tuning);
        // Every cell, broadly: the noise of both tallies stays below 0.07 a cell.
        for (int cell = 0; cell < kCells; ++cell) {
            if (!FiredAt(cell, answers)) {
                EXPECT_NEAR(model[std::size_t(cell)], exact[std::size_t(cell)], 0.12)
                    << answers.name << ", cell " << cell;
            }
        }
        const double gap = SumAroundHit(model, answers) - SumAroundHit(exact, answers);
        EXPECT_LT(std::fabs(gap), 0.15)
            << answers.name << ": around the hit the model has " << SumAroundHit(model, answers)
            << ", the fleets " << SumAroundHit(exact, answers);
        sumOfGaps += gap;
    }
    // The mean over the answers is the sharper test: each sum around a hit wanders by about 0.04
    // with the noise of the two tallies, the mean of four by about 0.02; a sampler that leaves
    // the hits on their first ships falls about 0.14 short.
    EXPECT_NEAR(sumOfGaps / double(kAnswers.size()), 0.0, 0.08);
}

namespace {

// A weight for every place that leans to the edges: each mast counts by its ring, from the edge
// inwards. It is the same under the board's symmetries, so each draw counts in its images too.
constexpr std::array<double, 5> kRingWeights = {1.4, 1.12, 1.0, 0.88, 0.72};

double RingWeight(int nCell)
{
    const int row = nCell / kSide;
    const int column = nCell % kSide;
    return kRingWeights[std::size_t(std::min({row, column, kSide - 1 - row, kSide - 1 - column}))];
}

PlaceWeights EdgeWeights()
{
    PlaceWeights weights;
    for (int size = 1; size <= kLargestShip; ++size)
        for (const ShipPlace& ship : ShipPlaces(size)) {
            double weight = 1;
            for (int k = 0; k < size; ++k)
                weight *= RingWeight(ship.cells[std::size_t(k)]);
            weights[std::size_t(size)].push_back(weight);
        }
    return weights;
}

// The agreeing fleets' chances with each fleet counted by its weight: a legal fleet's chance under
// the weights is its weight among the legal fleets, which the uniform draw holds equally likely.
Chances WeightedChances(const std::vector<CellSet>& fleets, const Answers& answers, double& nEffective)
{
    Chances chances{};
    double total = 0;
    double squares = 0;
    for (CellSet masts : fleets) {
        if (!Agrees(masts, answers))
            continue;
        double weight = 1;
        for (CellSet cells = masts; cells; cells &= cells - 1)
            weight *= RingWeight(LowestCell(cells));
        total += weight;
        squares += weight * weight;
        for (CellSet cells = masts; cells; cells &= cells - 1)
            chances[std::size_t(LowestCell(cells))] += weight;
    }
    for (double& chance : chances)
        chance /= total;
    nEffective = total * total / squares;
    return chances;
}

}  // namespace

// The population that draws its moves by weights (the opponent's habits) must hold each legal
// fleet that agrees with the answers as likely as its weight says: a fleet's weight is the product
// of its ships' weights, the moves of one ship and of two draw by them, and the hand-over of a
// hit accepts by the ratio of the weights' sums. Fleets drawn uniformly and counted by their
// weights give the exact chances. The weights lean to the edges beyond the tolerance: a
// population that drew uniformly is off by 0.086 to 0.136 in some cell for every set of answers
// (this one by at most 0.058), and by 0.35 around the hit in the middle, where a one-master is
// likelier under the weights.
// The population is warmed up, and stirred after the hit, as long as the hard level's over a few
// shots: which ship holds a hit settles slowly when the weights favour one-masters there.
TEST(BotModel, weighted_chances_after_a_hit_match_those_of_weighted_fleets_that_agree)
{
    const PlaceWeights weights = EdgeWeights();
    for (const Answers& answers : kAnswers) {
        double nEffective = 0;
        const Chances exact = WeightedChances(DrawnFleets(), answers, nEffective);
        ASSERT_GT(nEffective, 1000) << answers.name;
        std::mt19937_64 random(7);
        FleetSampler sampler(random, 256, 256 * 16, {}, &weights);
        for (int cell : answers.misses)
            sampler.Learn(cell, false, 1280);
        sampler.Learn(answers.nHit, true, 4 * 1280);
        const Chances& model = sampler.Chances();
        for (int cell = 0; cell < kCells; ++cell) {
            if (!FiredAt(cell, answers)) {
                EXPECT_NEAR(model[std::size_t(cell)], exact[std::size_t(cell)], 0.07)
                    << answers.name << ", cell " << cell;
            }
        }
        EXPECT_NEAR(SumAroundHit(model, answers), SumAroundHit(exact, answers), 0.15) << answers.name;
    }
}

// What a handful of games teach: fleets drawn uniformly vary no more than chance makes them, so
// they leave every place's weight near 1; fleets that keep to the two outer rings weigh the rings
// up and the middle down; and the trust moves with each game's evidence, but never beyond where
// one game against a changed player brings it back.
TEST(BotModel, habits_learned_tilt_by_what_the_games_show_beyond_chance)
{
    std::mt19937_64 random(11);
    std::vector<CellSet> uniform, rings;
    for (int game = 0; game < 8; ++game)
        uniform.push_back(DrawFleet(random).Masts());
    CellSet outer = 0;
    for (int cell = 0; cell < kCells; ++cell)
        if (RingWeight(cell) > 1.1)
            outer |= Bit(cell);
    for (int game = 0; game < 8; ++game)
        rings.push_back(DrawFleetWithin(outer, random, 100000000)->Masts());
    auto oneMaster = [](const HabitPrior& prior, int nCell) {
        return prior.Weights()[1][std::size_t(nCell)];
    };

    const auto fromUniform = HabitPrior::From(uniform, 0.5);
    ASSERT_TRUE(fromUniform);
    for (int size = 1; size <= kLargestShip; ++size)
        for (double weight : fromUniform->Weights()[std::size_t(size)])
            ASSERT_NEAR(weight, 1.0, 0.2) << "a place of " << size << " masts";
    const auto fromRings = HabitPrior::From(rings, 0.5);
    ASSERT_TRUE(fromRings);
    for (int cell = 0; cell < kCells; ++cell) {
        if (outer & Bit(cell))
            EXPECT_GT(oneMaster(*fromRings, cell), 1.2) << "cell " << cell;
        else
            EXPECT_LT(oneMaster(*fromRings, cell), 0.3) << "cell " << cell;
    }
    EXPECT_FALSE(HabitPrior::From({}, 0.5)) << "nothing learned is no prior";

    EXPECT_EQ(HabitPrior::TrustAfter(0.3, std::nullopt), 0.3);
    EXPECT_GT(HabitPrior::TrustAfter(0.5, 3.0), 0.9);
    EXPECT_LT(HabitPrior::TrustAfter(0.5, -3.0), 0.1);
    EXPECT_GE(HabitPrior::TrustAfter(0.5, -1000.0), 0.05) << "never beyond what a game brings back";
    EXPECT_LE(HabitPrior::TrustAfter(0.5, 1000.0), 0.95);
}

// A player who places the same fleet every game: the first game is a search, and by the fifth the
// computer goes straight for that fleet (each game learned as the computer learns it: the fleet
// once the game is over, the trust from the game's evidence). A quarter of the hard level's
// population and moves do, for speed.
TEST(BotModel, a_fleet_placed_again_and_again_is_found_far_sooner_by_the_fifth_game)
{
    std::mt19937_64 random(23);
    const CellSet favourite = DrawFleet(random).Masts();
    Habits::Learned learned;
    HardShooter::Tuning quick;
    quick.nFleets /= 4;
    quick.nMovesPerShot /= 4;
    std::vector<int> shots;
    for (int game = 0; game < 5; ++game) {
        const auto prior = HabitPrior::From(learned.fleets, learned.trust);
        HardShooter shooter(std::uint64_t(100 + game), quick, prior);
        int nShots = 0;
        for (int nHits = 0; nHits < kFleetMasts && nShots < kCells; ++nShots) {
            const int cell = shooter.Choose();
            const bool bHit = (favourite & Bit(cell)) != 0;
            shooter.Learn(cell, bHit);
            nHits += bHit ? 1 : 0;
        }
        shots.push_back(nShots);
        learned.Add(favourite, HabitPrior::TrustAfter(learned.trust, shooter.HabitEvidence()));
    }
    EXPECT_GE(shots.front(), 60) << "the first game found the fleet without knowing it";
    EXPECT_LE(shots.back(), 25) << "shots per game: " << ::testing::PrintToString(shots);
}

// The hard shooter's model of the opponent's fleet: after a few answers its chances of a mast in
// each cell must be those of a uniformly drawn legal fleet that agrees with the answers, which
// rejection sampling finds without any sampler of its own: draw fleets with the rules' uniform
// draw, keep those that agree, count masts per cell.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bot/HardShooter.h"
#include "rules/FleetDrawing.h"
#include "rules/Legality.h"

namespace {

constexpr int kSide = 10;
constexpr int kSymmetries = 8;

using Chances = std::array<double, kCells>;

// The cell's image under one of the board's eight symmetries: the bits of nSymmetry mirror left
// to right, top to bottom, and about the main diagonal, in that order.
int ImageOf(int nCell, int nSymmetry)
{
    int row = nCell / kSide;
    int column = nCell % kSide;
    if (nSymmetry & 1)
        column = kSide - 1 - column;
    if (nSymmetry & 2)
        row = kSide - 1 - row;
    if (nSymmetry & 4)
        std::swap(row, column);
    return row * kSide + column;
}

CellSet ImageOf(CellSet cells, int nSymmetry)
{
    CellSet image = 0;
    for (; cells; cells &= cells - 1)
        image |= Bit(ImageOf(LowestCell(cells), nSymmetry));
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
    const std::vector<CellSet> fleets = DrawnFleetsAndImages(2000, 17);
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

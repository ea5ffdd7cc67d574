#include "HabitPrior.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "rules/FleetDrawing.h"
#include "store/Habits.h"

namespace {

// A game one older counts this much less: habits of the last ten to twenty games lead.
constexpr double kRecency = 0.93;
// The least shape of a Gamma prior: however much the counts vary, a cell or a region never seen
// keeps some weight, and a fleet that goes there stays possible.
constexpr double kLeastShape = 0.5;
// Each game, this share of the trust goes back to what it was against a stranger: the chance that
// a player changes habits.
constexpr double kShareOfChange = 0.1;
// One game's evidence moves the trust at most this far, in log odds: the chances it comes from
// are estimates.
constexpr double kMostEvidence = 30;
// Uniform fleets drawn once to tell what habits differ from; each counts in its eight images.
constexpr int kReferenceFleets = 500;
constexpr std::uint64_t kReferenceSeed = 0x51A7F0C5ull;
constexpr int kSymmetries = 8;

enum Shape { kAcross, kDown, kBent, kShapes };

// The rings from the edge inwards (0 to 4), each ring's quarters of the board, and the cells:
// each a finer split of the one before, so that a habit that holds of a whole ring or quarter
// shows long before it does in single cells.
constexpr int kRings = 5;
int RingOf(int nCell)
{
    const int row = nCell / kBoardSide;
    const int column = nCell % kBoardSide;
    return std::min({row, column, kBoardSide - 1 - row, kBoardSide - 1 - column});
}

int RegionOf(int nCell)
{
    const int row = nCell / kBoardSide;
    const int column = nCell % kBoardSide;
    return RingOf(nCell) * 4 + (row >= kBoardSide / 2 ? 2 : 0) + (column >= kBoardSide / 2 ? 1 : 0);
}

int CellItself(int nCell)
{
    return nCell;
}

Shape ShapeOf(const ShipPlace& ship)
{
    bool bOneRow = true;
    bool bOneColumn = true;
    for (int k = 1; k < ship.nSize; ++k) {
        bOneRow = bOneRow && ship.cells[k] / kBoardSide == ship.cells[0] / kBoardSide;
        bOneColumn = bOneColumn && ship.cells[k] % kBoardSide == ship.cells[0] % kBoardSide;
    }
    return bOneRow ? kAcross : bOneColumn ? kDown : kBent;
}

// Calls visit(ship) for each group of side-by-side masts of two to four cells that one ship
// covers. Only masts are seen, not ships: ships that touch make a group no ship covers, and are
// left out, as they are from the uniform fleets they are compared with.
template <typename Visit> void ForEachLoneShip(CellSet masts, Visit visit)
{
    CellSet left = masts;
    while (left) {
        CellSet group = 0;
        std::vector<int> open = {LowestCell(left)};
        while (!open.empty()) {
            const int cell = open.back();
            open.pop_back();
            if (group & Bit(cell))
                continue;
            group |= Bit(cell);
            const int row = cell / kBoardSide;
            const int column = cell % kBoardSide;
            for (const auto& [r, c] : {std::pair{row - 1, column},
                                       {row + 1, column},
                                       {row, column - 1},
                                       std::pair{row, column + 1}}) {
                if (r >= 0 && r < kBoardSide && c >= 0 && c < kBoardSide && (masts & Bit(r * kBoardSide + c)))
                    open.push_back(r * kBoardSide + c);
            }
        }
        left &= ~group;
        const int nSize = CountCells(group);
        if (nSize < 2 || nSize > kLargestShip)
            continue;
        for (int place : ShipPlacesThrough(nSize, LowestCell(group)))
            if (ShipPlaces(nSize)[place].masts == group)
                visit(ShipPlaces(nSize)[place]);
    }
}

using ShapeShares = std::array<std::array<double, kShapes>, kLargestShip + 1>;

// What uniform fleets show: the chance of a mast in each cell, and each shape's share of the lone
// ships of each size.
struct Reference {
    std::array<double, kCells> cells{};
    ShapeShares shapes{};
};

const Reference& UniformReference()
{
    static const Reference reference = [] {
        Reference made;
        std::mt19937_64 random(kReferenceSeed);
        for (int n = 0; n < kReferenceFleets; ++n) {
            const CellSet masts = DrawFleet(random).Masts();
            for (int cell = 0; cell < kCells; ++cell)
                if (masts & Bit(cell))
                    for (int symmetry = 0; symmetry < kSymmetries; ++symmetry)
                        made.cells[std::size_t(SymmetricCell(cell, symmetry))] +=
                            1.0 / (kReferenceFleets * kSymmetries);
            ForEachLoneShip(masts,
                            [&](const ShipPlace& ship) { made.shapes[ship.nSize][ShapeOf(ship)] += 1; });
        }
        for (auto& shares : made.shapes) {
            // Across and down are alike on a square board.
            shares[kAcross] = shares[kDown] = (shares[kAcross] + shares[kDown]) / 2;
            const double total = shares[kAcross] + shares[kDown] + shares[kBent];
            for (double& share : shares)
                share = total > 0 ? share / total : 0;
        }
        return made;
    }();
    return reference;
}

// Each unit's rate against what uniform fleets lead one to expect (observed against expected
// counts), shrunk towards 1 as a Poisson count with a Gamma prior of mean 1. The prior's spread
// is what the rates vary by beyond the Poisson noise of their counts (a moment estimate); where
// they vary no more than that, every rate is 1.
std::vector<double> ShrunkRates(const std::vector<double>& observed, const std::vector<double>& expected)
{
    double nObserved = 0;
    double nExpected = 0;
    int nUnits = 0;
    for (std::size_t i = 0; i < observed.size(); ++i) {
        nObserved += observed[i];
        nExpected += expected[i];
        nUnits += expected[i] > 0 ? 1 : 0;
    }
    std::vector<double> rates(observed.size(), 1.0);
    if (nExpected <= 0)
        return rates;
    const double mean = nObserved / nExpected;
    double spread = 0;
    for (std::size_t i = 0; i < observed.size(); ++i)
        if (expected[i] > 0)
            spread += expected[i] * std::pow(observed[i] / expected[i] - mean, 2);
    const double between = spread / nExpected - mean / (nExpected / nUnits);
    if (between <= 0)
        return rates;
    const double shape = std::max(kLeastShape, 1.0 / between);
    for (std::size_t i = 0; i < observed.size(); ++i)
        rates[i] = (observed[i] + shape) / (expected[i] + shape);
    return rates;
}

// How much more (or less) likely than in uniform fleets a mast is in each cell: the ring's rate,
// times the region's within its ring, times the cell's within its region, each shrunk as far as
// its counts leave it in doubt.
std::array<double, kCells> CellRates(std::span<const CellSet> fleets, std::span<const double> counts)
{
    const Reference& reference = UniformReference();
    double nGames = 0;
    for (double count : counts)
        nGames += count;
    std::array<double, kCells> seen{};
    for (int cell = 0; cell < kCells; ++cell)
        for (std::size_t n = 0; n < fleets.size(); ++n)
            seen[std::size_t(cell)] += (fleets[n] & Bit(cell)) ? counts[n] : 0;
    std::array<double, kCells> rates;
    rates.fill(1.0);
    const std::pair<int (*)(int), int> levels[] = {
        {RingOf, kRings}, {RegionOf, kRings * 4}, {CellItself, kCells}};
    for (const auto& [unitOf, nUnits] : levels) {
        std::vector<double> unitsSeen(std::size_t(nUnits), 0.0), unitsExpected(std::size_t(nUnits), 0.0);
        for (int cell = 0; cell < kCells; ++cell) {
            unitsSeen[std::size_t(unitOf(cell))] += seen[std::size_t(cell)];
            unitsExpected[std::size_t(unitOf(cell))] +=
                nGames * reference.cells[std::size_t(cell)] * rates[std::size_t(cell)];
        }
        const std::vector<double> unitRates = ShrunkRates(unitsSeen, unitsExpected);
        for (int cell = 0; cell < kCells; ++cell)
            rates[std::size_t(cell)] *= unitRates[std::size_t(unitOf(cell))];
    }
    return rates;
}

// How much more (or less) likely than in uniform fleets each shape is for a ship of each size,
// shrunk as the cells are: the shapes of every size together, against their counts in uniform
// fleets of as many lone ships of that size.
ShapeShares ShapeRates(std::span<const CellSet> fleets, std::span<const double> counts)
{
    ShapeShares seen{};
    for (std::size_t n = 0; n < fleets.size(); ++n)
        ForEachLoneShip(fleets[n],
                        [&](const ShipPlace& ship) { seen[ship.nSize][ShapeOf(ship)] += counts[n]; });
    std::vector<double> unitsSeen, unitsExpected;
    for (int size = 2; size <= kLargestShip; ++size) {
        double nShips = 0;
        for (double count : seen[size])
            nShips += count;
        for (int shape = 0; shape < kShapes; ++shape) {
            unitsSeen.push_back(seen[size][shape]);
            unitsExpected.push_back(nShips * UniformReference().shapes[size][shape]);
        }
    }
    const std::vector<double> unitRates = ShrunkRates(unitsSeen, unitsExpected);
    ShapeShares rates{};
    for (auto& shares : rates)
        shares.fill(1.0);
    for (int size = 2; size <= kLargestShip; ++size)
        for (int shape = 0; shape < kShapes; ++shape)
            rates[size][shape] = unitRates[std::size_t((size - 2) * kShapes + shape)];
    return rates;
}

}  // namespace

std::shared_ptr<const HabitPrior> HabitPrior::From(std::span<const CellSet> fleets, double trust)
{
    if (fleets.empty())
        return nullptr;
    auto prior = std::make_shared<HabitPrior>();
    prior->m_trust = std::clamp(trust, 0.0, 1.0);
    // The newest game counts 1, each older one kRecency times the next.
    std::vector<double> counts(fleets.size());
    double weight = 1;
    for (std::size_t n = fleets.size(); n-- > 0; weight *= kRecency)
        counts[n] = weight;

    const std::array<double, kCells> cellRates = CellRates(fleets, counts);
    const ShapeShares shapeRates = ShapeRates(fleets, counts);
    for (int size = 1; size <= kLargestShip; ++size) {
        for (const ShipPlace& ship : ShipPlaces(size)) {
            double placeWeight = size > 1 ? shapeRates[size][ShapeOf(ship)] : 1.0;
            for (int k = 0; k < size; ++k)
                placeWeight *= cellRates[std::size_t(ship.cells[k])];
            prior->m_weights[size].push_back(std::clamp(placeWeight, 1e-9, 1e9));
        }
    }

    // The chance of a repeat: the games that repeated an earlier fleet among those after the
    // first, with half a repeat in two games as the prior (a Beta-Bernoulli estimate).
    double nRepeated = 0;
    double nLater = 0;
    for (std::size_t n = 1; n < fleets.size(); ++n) {
        nLater += counts[n];
        if (std::find(fleets.begin(), fleets.begin() + std::ptrdiff_t(n), fleets[n]) !=
            fleets.begin() + std::ptrdiff_t(n))
            nRepeated += counts[n];
    }
    const double repeatChance = (nRepeated + 0.5) / (nLater + 2);
    double nGames = 0;
    for (double count : counts)
        nGames += count;
    for (std::size_t n = 0; n < fleets.size(); ++n) {
        auto same = std::find_if(prior->m_repeats.begin(), prior->m_repeats.end(),
                                 [&](const Repeat& repeat) { return repeat.masts == fleets[n]; });
        if (same == prior->m_repeats.end())
            same = prior->m_repeats.insert(same, Repeat{fleets[n], 0});
        same->chance += repeatChance * counts[n] / nGames;
    }
    return prior;
}

double HabitPrior::TrustAfter(double trust, std::optional<double> logEvidenceRatio)
{
    if (!logEvidenceRatio)
        return trust;
    trust = std::clamp(trust, 1e-6, 1 - 1e-6);
    const double logOdds =
        std::log(trust / (1 - trust)) + std::clamp(*logEvidenceRatio, -kMostEvidence, kMostEvidence);
    const double believed = 1 / (1 + std::exp(-logOdds));
    return (1 - kShareOfChange) * believed + kShareOfChange * Habits::kFirstTrust;
}

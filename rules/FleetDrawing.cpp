#include "FleetDrawing.h"

#include <algorithm>

#include "Legality.h"
#include "Rules.h"

namespace {

// Draws of the rest of a fleet before every legal rest is listed instead; a draw that fails
// costs well under a microsecond.
constexpr int kDrawAttempts = 1000000;
// The listing's bound: beyond it, legal rests are plentiful and the draws above would have met one.
constexpr long kListingSteps = 50000000;

// What the clicks so far fix: the whole ships in the first slots, and the ship under way.
struct Prefix {
    Fleet fleet;  // the places of the whole ships, slots [0, nWhole)
    int nWhole = 0;
    CellSet masts = 0;          // every mast placed
    CellSet blocked = 0;        // around the whole ships: no later ship may start there
    std::vector<int> underWay;  // the masts of the ship in slot nWhole placed so far, in order
};

int PlaceOf(int nSize, CellSet masts, int nCell)
{
    for (int place : ShipPlacesThrough(nSize, nCell))
        if (ShipPlaces(nSize)[place].masts == masts)
            return place;
    return -1;
}

std::optional<Prefix> ReadPrefix(std::span<const int> placed)
{
    Prefix prefix;
    if (placed.size() > std::size_t(kFleetMasts))
        return std::nullopt;
    for (int cell : placed) {
        if (cell < 0 || cell >= kCells || (prefix.masts & Bit(cell)))
            return std::nullopt;
        prefix.masts |= Bit(cell);
    }
    const int nPlaced = int(placed.size());
    for (int slot = 0; slot < kShips && kSlotStart[slot + 1] <= nPlaced; ++slot) {
        CellSet masts = 0;
        for (int m = kSlotStart[slot]; m < kSlotStart[slot + 1]; ++m)
            masts |= Bit(placed[m]);
        const int place = PlaceOf(kShipSizes[slot], masts, placed[kSlotStart[slot]]);
        if (place < 0)
            return std::nullopt;
        prefix.fleet.place[slot] = std::int16_t(place);
        prefix.blocked |= prefix.fleet.Ship(slot).halo;
        prefix.nWhole = slot + 1;
    }
    prefix.underWay.assign(placed.begin() + kSlotStart[prefix.nWhole], placed.end());
    return prefix;
}

// Every way to finish the ship under way: the chain goes on from its last mast, one cell beside
// the one before, onto cells that hold no mast. One chain is kept for each set of cells it ends on.
void Continue(const Prefix& prefix, std::vector<int>& chain, int nSize, std::vector<int>& places,
              std::vector<std::vector<int>>& clicks)
{
    if (int(chain.size()) == nSize) {
        CellSet masts = 0;
        for (int cell : chain)
            masts |= Bit(cell);
        const int place = PlaceOf(nSize, masts, chain.front());
        if (place >= 0 && std::find(places.begin(), places.end(), place) == places.end()) {
            places.push_back(place);
            clicks.emplace_back(chain.begin() + std::ptrdiff_t(prefix.underWay.size()), chain.end());
        }
        return;
    }
    const int last = chain.back();
    for (int next : {last - kBoardSide, last + kBoardSide, last - 1, last + 1}) {
        if (next < 0 || next >= kCells || !SideBySide(last, next) || (prefix.masts & Bit(next)) ||
            std::find(chain.begin(), chain.end(), next) != chain.end())
            continue;
        chain.push_back(next);
        Continue(prefix, chain, nSize, places, clicks);
        chain.pop_back();
    }
}

// The places each slot still to be drawn may take. Those that overlap a mast placed, or can start
// nowhere clear of the ships placed, can never be part of a legal rest; leaving them out keeps
// the draw uniform and makes it succeed far more often late in the placement.
struct Candidates {
    std::vector<int> continuations;  // places of the ship under way
    std::vector<std::vector<int>> continuationClicks;
    std::array<const std::vector<int>*, kLargestShip + 1> bySize{};  // indexed by size
    std::array<std::vector<int>, kLargestShip + 1> filtered;

    explicit Candidates(const Prefix& prefix, std::optional<CellSet> within = std::nullopt)
    {
        if (within) {
            for (int size = 1; size <= kLargestShip; ++size) {
                const auto& places = ShipPlaces(size);
                for (int i = 0; i < int(places.size()); ++i)
                    if (!(places[i].masts & ~*within))
                        filtered[size].push_back(i);
                bySize[size] = &filtered[size];
            }
            return;
        }
        if (!prefix.underWay.empty()) {
            std::vector<int> chain = prefix.underWay;
            Continue(prefix, chain, kShipSizes[prefix.nWhole], continuations, continuationClicks);
        }
        if (prefix.masts == 0) {
            for (int size = 1; size <= kLargestShip; ++size)
                bySize[size] = &EveryShipPlace(size);
            return;
        }
        CellSet blocked = prefix.blocked;
        for (int cell : prefix.underWay)
            blocked |= CellsAround(cell);
        for (int size = 1; size <= kLargestShip; ++size) {
            const auto& places = ShipPlaces(size);
            for (int i = 0; i < int(places.size()); ++i)
                if (!(places[i].masts & prefix.masts) && FirstMastsClearOf(places[i], blocked))
                    filtered[size].push_back(i);
            bySize[size] = &filtered[size];
        }
    }
};

struct Draw {
    Fleet fleet;
    int nContinuation = -1;
};

// The first slot still to be drawn (the ship under way counts as drawn: it comes first).
int FirstFreeSlot(const Prefix& prefix)
{
    return prefix.nWhole + (prefix.underWay.empty() ? 0 : 1);
}

// One draw of every slot not fixed, each place uniform among its candidates; false as soon as
// the fleet can no longer be legal. Accepting only legal fleets makes every legal rest (as
// numbered ships, and so as a set of ships) equally likely.
bool TryDraw(const Prefix& prefix, const Candidates& candidates, std::mt19937_64& random, Draw& draw)
{
    draw.fleet = prefix.fleet;
    CellSet taken = prefix.masts;
    CellSet blocked = prefix.blocked;  // around every ship before the group's ships to draw
    if (!prefix.underWay.empty()) {
        std::uniform_int_distribution<int> pick(0, int(candidates.continuations.size()) - 1);
        draw.nContinuation = pick(random);
        draw.fleet.place[prefix.nWhole] = std::int16_t(candidates.continuations[draw.nContinuation]);
        taken |= draw.fleet.Ship(prefix.nWhole).masts;
        blocked |= draw.fleet.Ship(prefix.nWhole).halo;
    }
    const int nFree = FirstFreeSlot(prefix);
    for (const auto& [first, end] : kSizeGroups) {
        if (end <= nFree)
            continue;
        const int nFirst = std::max(first, nFree);
        CellSet group = 0;
        for (int slot = nFirst; slot < end; ++slot) {
            const std::vector<int>& places = *candidates.bySize[kShipSizes[slot]];
            if (places.empty())
                return false;
            std::uniform_int_distribution<int> pick(0, int(places.size()) - 1);
            draw.fleet.place[slot] = std::int16_t(places[std::size_t(pick(random))]);
            const ShipPlace& ship = draw.fleet.Ship(slot);
            // Checks that hold in every order come first, so most failures cost little.
            if ((taken & ship.masts) || !FirstMastsClearOf(ship, blocked))
                return false;
            taken |= ship.masts;
            group |= ship.halo;
        }
        if (!FindSlotOrder(draw.fleet, nFirst, end, blocked))
            return false;
        blocked |= group;
    }
    return true;
}

// Lists every legal rest, as sets of ships (the places of interchangeable ships in rising order),
// and keeps one drawn uniformly among them as they go by.
class Listing {
public:
    Listing(const Prefix& prefix, const Candidates& candidates, std::mt19937_64& random)
        : m_prefix(prefix), m_candidates(candidates), m_random(random)
    {
    }

    // False when no legal rest exists (or, past the listing's bound, none was met).
    bool Run(Draw& draw)
    {
        m_draw.fleet = m_prefix.fleet;
        if (m_prefix.underWay.empty()) {
            Group(0, m_prefix.masts, m_prefix.blocked);
        } else {
            for (std::size_t c = 0; c < m_candidates.continuations.size(); ++c) {
                m_draw.nContinuation = int(c);
                m_draw.fleet.place[m_prefix.nWhole] = std::int16_t(m_candidates.continuations[c]);
                const ShipPlace& ship = m_draw.fleet.Ship(m_prefix.nWhole);
                Group(0, m_prefix.masts | ship.masts, m_prefix.blocked | ship.halo);
            }
        }
        if (m_nFound == 0)
            return false;
        draw = m_kept;
        return true;
    }

private:
    // The ships of group g and the groups after it; `blocked` is what every ship before them blocks.
    void Group(std::size_t g, CellSet taken, CellSet blocked)
    {
        if (g == kSizeGroups.size()) {
            Keep();
            return;
        }
        const int nFirst = std::max(kSizeGroups[g].first, FirstFreeSlot(m_prefix));
        if (nFirst >= kSizeGroups[g].end) {
            Group(g + 1, taken, blocked);
            return;
        }
        Ship(g, nFirst, nFirst, taken, blocked, blocked, 0);
    }

    void Ship(std::size_t g, int nFirst, int nSlot, CellSet taken, CellSet blocked, CellSet group,
              std::size_t nLowest)
    {
        if (++m_nSteps > kListingSteps)
            return;
        if (nSlot == kSizeGroups[g].end) {
            if (FindSlotOrder(m_draw.fleet, nFirst, nSlot, blocked))
                Group(g + 1, taken, group);
            return;
        }
        const std::vector<int>& places = *m_candidates.bySize[kShipSizes[nSlot]];
        for (std::size_t i = nLowest; i < places.size(); ++i) {
            m_draw.fleet.place[nSlot] = std::int16_t(places[i]);
            const ShipPlace& ship = m_draw.fleet.Ship(nSlot);
            if (!(taken & ship.masts) && FirstMastsClearOf(ship, blocked))
                Ship(g, nFirst, nSlot + 1, taken | ship.masts, blocked, group | ship.halo, i + 1);
        }
    }

    void Keep()
    {
        ++m_nFound;
        std::uniform_int_distribution<long> pick(0, m_nFound - 1);
        if (pick(m_random) == 0)
            m_kept = m_draw;
    }

    const Prefix& m_prefix;
    const Candidates& m_candidates;
    std::mt19937_64& m_random;
    Draw m_draw;
    Draw m_kept;
    long m_nFound = 0;
    long m_nSteps = 0;
};

bool DrawFromAll(const Prefix& prefix, const Candidates& candidates, std::mt19937_64& random, Draw& draw)
{
    return Listing(prefix, candidates, random).Run(draw);
}

// The clicks that place the drawn rest: the ship under way goes on as drawn, then the ships of
// each size in an order the rules accept, each from a first mast clear of the ships before it.
std::vector<int> RestOfClicks(const Prefix& prefix, const Candidates& candidates, const Draw& draw)
{
    std::vector<int> clicks;
    CellSet blocked = prefix.blocked;
    if (!prefix.underWay.empty()) {
        const auto& rest = candidates.continuationClicks[std::size_t(draw.nContinuation)];
        clicks.insert(clicks.end(), rest.begin(), rest.end());
        blocked |= draw.fleet.Ship(prefix.nWhole).halo;
    }
    const int nFree = FirstFreeSlot(prefix);
    for (const auto& [first, end] : kSizeGroups) {
        if (end <= nFree)
            continue;
        const int nFirst = std::max(first, nFree);
        std::array<int, kShips> order{};
        FindSlotOrder(draw.fleet, nFirst, end, blocked, std::span(order).first(std::size_t(end - nFirst)));
        for (int k = 0; k < end - nFirst; ++k) {
            const ShipPlace& ship = draw.fleet.Ship(order[std::size_t(k)]);
            const std::vector<int> chain = ChainOf(ship, LowestCell(FirstMastsClearOf(ship, blocked)));
            clicks.insert(clicks.end(), chain.begin(), chain.end());
            blocked |= ship.halo;
        }
    }
    return clicks;
}

}  // namespace

Fleet DrawFleet(std::mt19937_64& random)
{
    const Prefix nothing;
    const Candidates candidates(nothing);
    Draw draw;
    while (!TryDraw(nothing, candidates, random, draw)) {
    }
    return draw.fleet;
}

std::optional<Fleet> DrawFleetWithin(CellSet cells, std::mt19937_64& random, long nDraws)
{
    const Prefix nothing;
    const Candidates candidates(nothing, cells);
    Draw draw;
    for (long n = 0; n < nDraws; ++n)
        if (TryDraw(nothing, candidates, random, draw))
            return draw.fleet;
    return std::nullopt;
}

std::optional<std::vector<int>> DrawRestOfFleet(std::span<const int> placed, std::mt19937_64& random)
{
    return DrawRestOfFleet(placed, random, kDrawAttempts);
}

std::optional<std::vector<int>> DrawRestOfFleet(std::span<const int> placed, std::mt19937_64& random,
                                                int nDraws)
{
    const std::optional<Prefix> prefix = ReadPrefix(placed);
    if (!prefix)
        return std::nullopt;
    if (placed.size() == std::size_t(kFleetMasts))
        return std::vector<int>{};
    const Candidates candidates(*prefix);
    if (!prefix->underWay.empty() && candidates.continuations.empty())
        return std::nullopt;
    Draw draw;
    for (int nDraw = 0; nDraw < nDraws; ++nDraw)
        if (TryDraw(*prefix, candidates, random, draw))
            return RestOfClicks(*prefix, candidates, draw);
    // Few legal fleets begin with these clicks, or none: list them all and pick one.
    if (!DrawFromAll(*prefix, candidates, random, draw))
        return std::nullopt;
    return RestOfClicks(*prefix, candidates, draw);
}

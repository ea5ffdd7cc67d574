#include "Fleet.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "Rules.h"

namespace {

bool OnBoard(int nRow, int nColumn)
{
    return nRow >= 0 && nRow < kBoardSide && nColumn >= 0 && nColumn < kBoardSide;
}

CellSet Around(int nCell)
{
    CellSet cells = 0;
    for (int r = nCell / kBoardSide - 1; r <= nCell / kBoardSide + 1; ++r)
        for (int c = nCell % kBoardSide - 1; c <= nCell % kBoardSide + 1; ++c)
            if (OnBoard(r, c))
                cells |= Bit(r * kBoardSide + c);
    return cells;
}

// Extends the chain by one side-by-side cell at a time; each chain of the size is a ship.
void Chains(std::vector<int>& chain, int nSize, std::vector<std::vector<int>>& out)
{
    if (int(chain.size()) == nSize) {
        out.push_back(chain);
        return;
    }
    const int last = chain.back();
    for (int next : {last - kBoardSide, last + kBoardSide, last - 1, last + 1}) {
        if (next < 0 || next >= kCells || !SideBySide(last, next))
            continue;
        if (std::find(chain.begin(), chain.end(), next) != chain.end())
            continue;
        chain.push_back(next);
        Chains(chain, nSize, out);
        chain.pop_back();
    }
}

ShipPlace MakePlace(const std::vector<int>& cells, CellSet starts)
{
    ShipPlace place;
    place.nSize = int(cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        place.cells[i] = std::int8_t(cells[i]);
        place.masts |= Bit(cells[i]);
        place.halo |= Around(cells[i]);
    }
    place.starts = starts;
    return place;
}

std::vector<ShipPlace> EnumeratePlaces(int nSize)
{
    std::vector<std::vector<int>> chains;
    for (int cell = 0; cell < kCells; ++cell) {
        std::vector<int> chain{cell};
        Chains(chain, nSize, chains);
    }
    // One place per set of cells; each chain that covers it adds its first cell as a start.
    std::vector<std::pair<std::vector<int>, CellSet>> places;
    for (const std::vector<int>& chain : chains) {
        std::vector<int> sorted = chain;
        std::sort(sorted.begin(), sorted.end());
        auto same =
            std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == sorted; });
        if (same == places.end())
            places.push_back({sorted, 0});
        same = std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == sorted; });
        same->second |= Bit(chain.front());
    }
    std::vector<ShipPlace> out;
    for (const auto& [cells, starts] : places)
        out.push_back(MakePlace(cells, starts));
    return out;
}

struct PlaceTables {
    std::array<std::vector<ShipPlace>, 5> places;
    std::array<std::array<std::vector<int>, kCells>, 5> through;
    std::array<std::vector<int>, 5> all;

    PlaceTables()
    {
        for (int size = 1; size <= 4; ++size) {
            places[size] = EnumeratePlaces(size);
            for (int i = 0; i < int(places[size].size()); ++i) {
                all[size].push_back(i);
                for (int k = 0; k < size; ++k)
                    through[size][places[size][i].cells[k]].push_back(i);
            }
        }
    }
};

const PlaceTables& Tables()
{
    static const PlaceTables tables;
    return tables;
}

// 0, 1, 2 ... for each place of the size: every place a candidate.
const std::vector<int>& AllPlaces(int nSize)
{
    return Tables().all[nSize];
}

// Whether the ships of one size can follow one another in some order, each starting clear of
// what `blocked` holds and of the ships of its size placed before it. Fills `order` if asked.
bool Orderable(const Fleet& fleet, int nFirst, int nEnd, unsigned used, CellSet blocked, int* pOrder)
{
    if (used == (1u << (nEnd - nFirst)) - 1)
        return true;
    for (int slot = nFirst; slot < nEnd; ++slot) {
        const unsigned bit = 1u << (slot - nFirst);
        if (used & bit)
            continue;
        const ShipPlace& ship = fleet.Ship(slot);
        if ((ship.starts & ~blocked) == 0)
            continue;
        if (Orderable(fleet, nFirst, nEnd, used | bit, blocked | ship.halo, pOrder ? pOrder + 1 : nullptr)) {
            if (pOrder)
                *pOrder = slot;
            return true;
        }
    }
    return false;
}

bool Disjoint(const Fleet& fleet)
{
    CellSet taken = 0;
    for (int slot = 0; slot < kShips; ++slot) {
        const CellSet masts = fleet.Ship(slot).masts;
        if (taken & masts)
            return false;
        taken |= masts;
    }
    return true;
}

// Fills `order` with the slots in a legal order of placement; false when there is none.
// The ships must not share a mast (see Disjoint).
bool PlacementOrder(const Fleet& fleet, std::array<int, kShips>* pOrder)
{
    CellSet blocked = 0;
    for (const auto& [first, end] : kSizeGroups) {
        if (!Orderable(fleet, first, end, 0, blocked, pOrder ? pOrder->data() + first : nullptr))
            return false;
        for (int slot = first; slot < end; ++slot)
            blocked |= fleet.Ship(slot).halo;
    }
    return true;
}

// Orderable for the ships of one size, given as places: the check the samplers make most often.
// Which ships come first fixes what they block, so a set of ships placed first that led nowhere
// is remembered and not tried again.
bool GroupOrderable(const ShipPlace* const* ships, int nShips, unsigned used, CellSet blocked,
                    unsigned& failed)
{
    if (used == (1u << nShips) - 1)
        return true;
    if (failed & (1u << used))
        return false;
    for (int i = 0; i < nShips; ++i) {
        const unsigned bit = 1u << i;
        if ((used & bit) || !(ships[i]->starts & ~blocked))
            continue;
        if (GroupOrderable(ships, nShips, used | bit, blocked | ships[i]->halo, failed))
            return true;
    }
    failed |= 1u << used;
    return false;
}

// A chain through all the ship's masts beginning at the cell.
bool ChainFrom(const ShipPlace& ship, int nCell, unsigned used, std::vector<int>& chain)
{
    chain.push_back(nCell);
    if (int(chain.size()) == ship.nSize)
        return true;
    for (int k = 0; k < ship.nSize; ++k)
        if (!(used & (1u << k)) && SideBySide(nCell, ship.cells[k]) &&
            ChainFrom(ship, ship.cells[k], used | (1u << k), chain))
            return true;
    chain.pop_back();
    return false;
}

// The ship's masts in the order of a chain that begins at the cell.
std::vector<int> ChainOf(const ShipPlace& ship, int nCell)
{
    std::vector<int> chain;
    for (int k = 0; k < ship.nSize; ++k)
        if (ship.cells[k] == nCell)
            ChainFrom(ship, nCell, 1u << k, chain);
    return chain;
}

// ---- Drawing a fleet, or the rest of one a player has begun ----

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
    std::array<const std::vector<int>*, 5> bySize{};
    std::array<std::vector<int>, 5> filtered;

    explicit Candidates(const Prefix& prefix)
    {
        if (!prefix.underWay.empty()) {
            std::vector<int> chain = prefix.underWay;
            Continue(prefix, chain, kShipSizes[prefix.nWhole], continuations, continuationClicks);
        }
        if (prefix.masts == 0) {
            for (int size = 1; size <= 4; ++size)
                bySize[size] = &AllPlaces(size);
            return;
        }
        CellSet blocked = prefix.blocked;
        for (int cell : prefix.underWay)
            blocked |= Around(cell);
        for (int size = 1; size <= 4; ++size) {
            const auto& places = ShipPlaces(size);
            for (int i = 0; i < int(places.size()); ++i)
                if (!(places[i].masts & prefix.masts) && (places[i].starts & ~blocked))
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
            if ((taken & ship.masts) || (ship.starts & ~blocked) == 0)
                return false;
            taken |= ship.masts;
            group |= ship.halo;
        }
        if (!Orderable(draw.fleet, nFirst, end, 0, blocked, nullptr))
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
            if (Orderable(m_draw.fleet, nFirst, nSlot, 0, blocked, nullptr))
                Group(g + 1, taken, group);
            return;
        }
        const std::vector<int>& places = *m_candidates.bySize[kShipSizes[nSlot]];
        for (std::size_t i = nLowest; i < places.size(); ++i) {
            m_draw.fleet.place[nSlot] = std::int16_t(places[i]);
            const ShipPlace& ship = m_draw.fleet.Ship(nSlot);
            if (!(taken & ship.masts) && (ship.starts & ~blocked))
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
        Orderable(draw.fleet, nFirst, end, 0, blocked, order.data());
        for (int k = 0; k < end - nFirst; ++k) {
            const ShipPlace& ship = draw.fleet.Ship(order[std::size_t(k)]);
            const std::vector<int> chain = ChainOf(ship, LowestCell(ship.starts & ~blocked));
            clicks.insert(clicks.end(), chain.begin(), chain.end());
            blocked |= ship.halo;
        }
    }
    return clicks;
}

}  // namespace

int CountCells(CellSet cells)
{
    return std::popcount(std::uint64_t(cells)) + std::popcount(std::uint64_t(cells >> 64));
}

int LowestCell(CellSet cells)
{
    const std::uint64_t low = std::uint64_t(cells);
    return low ? std::countr_zero(low) : 64 + std::countr_zero(std::uint64_t(cells >> 64));
}

const std::vector<ShipPlace>& ShipPlaces(int nSize)
{
    return Tables().places[nSize];
}

const std::vector<int>& ShipPlacesThrough(int nSize, int nCell)
{
    return Tables().through[nSize][nCell];
}

CellSet Fleet::Masts() const
{
    CellSet masts = 0;
    for (int slot = 0; slot < kShips; ++slot)
        masts |= Ship(slot).masts;
    return masts;
}

bool IsLegal(const Fleet& fleet)
{
    return Disjoint(fleet) && PlacementOrder(fleet, nullptr);
}

bool HasPlacementOrder(const Fleet& fleet)
{
    return HasPlacementOrderWithout(fleet, -1);
}

bool HasPlacementOrderWithout(const Fleet& fleet, int nLeftOut)
{
    const PlaceTables& tables = Tables();
    CellSet blocked = 0;
    for (const auto& [first, end] : kSizeGroups) {
        ShipsOfOneSize group(blocked);
        for (int slot = first; slot < end; ++slot)
            if (slot != nLeftOut)
                group.Add(tables.places[kShipSizes[slot]][fleet.place[slot]]);
        if (!group.Orderable())
            return false;
        blocked |= group.Halos();
    }
    return true;
}

void ShipsOfOneSize::Add(const ShipPlace& ship)
{
    const std::size_t k = std::size_t(m_nShips++);
    m_ships[k] = &ship;
    m_starts |= ship.starts;
    m_halos |= ship.halo;
    m_open[k] = ship.starts & ~m_blocked;
    m_clear[k] = m_open[k];
    for (std::size_t i = 0; i < k; ++i) {
        m_clear[k] &= ~m_ships[i]->halo;
        m_clear[i] &= ~ship.halo;
    }
}

bool ShipsOfOneSize::Orderable(CellSet alsoBlocked) const
{
    bool bAnyOrder = true;
    for (std::size_t k = 0; k < std::size_t(m_nShips); ++k) {
        if (!(m_open[k] & ~alsoBlocked))
            return false;
        if (!(m_clear[k] & ~alsoBlocked))
            bAnyOrder = false;
    }
    if (bAnyOrder)
        return true;
    unsigned failed = 0;
    return GroupOrderable(m_ships.data(), m_nShips, 0, m_blocked | alsoBlocked, failed);
}

CellSet ShipsOfOneSize::LoneStarts() const
{
    CellSet lone = 0;
    for (std::size_t k = 0; k < std::size_t(m_nShips); ++k)
        if (CountCells(m_open[k]) == 1)
            lone |= m_open[k];
    return lone;
}

SlotLegality::SlotLegality(const Fleet& fleet, int nSlot) : m_pPlaces(&ShipPlaces(kShipSizes[nSlot]))
{
    CellSet blocked = 0;
    for (const auto& [first, end] : kSizeGroups) {
        ShipsOfOneSize group(blocked);
        for (int slot = first; slot < end; ++slot)
            if (slot != nSlot)
                group.Add(fleet.Ship(slot));
        if (first == kFirstOfSize[nSlot]) {
            m_own = group;
        } else if (first > nSlot) {
            m_later[std::size_t(m_nLater++)] = group;
            m_loneStarts |= group.LoneStarts();
        }
        blocked |= group.Halos();
    }
}

bool SlotLegality::Allows(int nPlace) const
{
    const ShipPlace& ship = (*m_pPlaces)[std::size_t(nPlace)];
    if (!(ship.starts & ~m_own.Blocked()) || (ship.halo & m_loneStarts))
        return false;
    // Placed last among its size the ship changes nothing for the others of its size; only if it
    // cannot come last must their orders be asked with it among them.
    if (!(ship.starts & ~(m_own.Blocked() | m_own.Halos()))) {
        ShipsOfOneSize withShip = m_own;
        withShip.Add(ship);
        if (!withShip.Orderable())
            return false;
    }
    // A later size is touched only where the ship's surroundings cover a first mast of it.
    for (int g = 0; g < m_nLater; ++g) {
        const ShipsOfOneSize& later = m_later[std::size_t(g)];
        if ((ship.halo & later.Starts()) && !later.Orderable(ship.halo))
            return false;
    }
    return true;
}

Fleet DrawFleet(std::mt19937_64& random)
{
    const Prefix nothing;
    const Candidates candidates(nothing);
    Draw draw;
    while (!TryDraw(nothing, candidates, random, draw)) {
    }
    return draw.fleet;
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

std::array<int, kFleetMasts> ClickOrder(const Fleet& fleet)
{
    std::array<int, kShips> order{};
    PlacementOrder(fleet, &order);
    std::array<int, kFleetMasts> clicks{};
    std::size_t n = 0;
    CellSet blocked = 0;
    for (int slot : order) {
        const ShipPlace& ship = fleet.Ship(slot);
        for (int cell : ChainOf(ship, LowestCell(ship.starts & ~blocked)))
            clicks[n++] = cell;
        blocked |= ship.halo;
    }
    return clicks;
}

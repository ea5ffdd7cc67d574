#include "Fleet.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace {

constexpr int kSide = 10;

bool OnBoard(int nRow, int nColumn)
{
    return nRow >= 0 && nRow < kSide && nColumn >= 0 && nColumn < kSide;
}

bool SideBySide(int a, int b)
{
    return (a / kSide == b / kSide && std::abs(a - b) == 1) || std::abs(a - b) == kSide;
}

CellSet Around(int nCell)
{
    CellSet cells = 0;
    for (int r = nCell / kSide - 1; r <= nCell / kSide + 1; ++r)
        for (int c = nCell % kSide - 1; c <= nCell % kSide + 1; ++c)
            if (OnBoard(r, c))
                cells |= Bit(r * kSide + c);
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
    for (int next : {last - kSide, last + kSide, last - 1, last + 1}) {
        if (next < 0 || next >= kBoardCells || !SideBySide(last, next))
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
    for (int cell = 0; cell < kBoardCells; ++cell) {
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
    std::array<std::array<std::vector<int>, kBoardCells>, 5> through;

    PlaceTables()
    {
        for (int size = 1; size <= 4; ++size) {
            places[size] = EnumeratePlaces(size);
            for (int i = 0; i < int(places[size].size()); ++i)
                for (int k = 0; k < size; ++k)
                    through[size][places[size][i].cells[k]].push_back(i);
        }
    }
};

const PlaceTables& Tables()
{
    static const PlaceTables tables;
    return tables;
}

// The slots of each size: [first, end).
constexpr std::array<std::pair<int, int>, 4> kGroups = {{{0, 1}, {1, 3}, {3, 6}, {6, 10}}};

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
    for (const auto& [first, end] : kGroups) {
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
    const PlaceTables& tables = Tables();
    std::array<const ShipPlace*, kShips> ships;
    for (int slot = 0; slot < kShips; ++slot)
        ships[slot] = &tables.places[kShipSizes[slot]][fleet.place[slot]];
    CellSet blocked = 0;
    for (const auto& [first, end] : kGroups) {
        unsigned failed = 0;
        if (!GroupOrderable(ships.data() + first, end - first, 0, blocked, failed))
            return false;
        for (int slot = first; slot < end; ++slot)
            blocked |= ships[slot]->halo;
    }
    return true;
}

Fleet DrawFleet(std::mt19937_64& random)
{
    for (;;) {
        Fleet fleet;
        CellSet taken = 0;
        CellSet blocked = 0;  // by the ships of the sizes before the current one
        CellSet group = 0;
        bool bFailed = false;
        for (int g = 0; g < int(kGroups.size()) && !bFailed; ++g) {
            const auto [first, end] = kGroups[g];
            group = 0;
            for (int slot = first; slot < end && !bFailed; ++slot) {
                const auto& places = ShipPlaces(kShipSizes[slot]);
                std::uniform_int_distribution<int> pick(0, int(places.size()) - 1);
                fleet.place[slot] = std::int16_t(pick(random));
                const ShipPlace& ship = places[fleet.place[slot]];
                // Checks that hold in every order come first, so most failures cost little.
                bFailed = (taken & ship.masts) || (ship.starts & ~blocked) == 0;
                taken |= ship.masts;
                group |= ship.halo;
            }
            bFailed = bFailed || !Orderable(fleet, first, end, 0, blocked, nullptr);
            blocked |= group;
        }
        if (!bFailed)
            return fleet;
    }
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
        const int first = LowestCell(ship.starts & ~blocked);
        std::vector<int> chain;
        for (int k = 0; k < ship.nSize; ++k)
            if (ship.cells[k] == first)
                ChainFrom(ship, first, 1u << k, chain);
        for (int cell : chain)
            clicks[n++] = cell;
        blocked |= ship.halo;
    }
    return clicks;
}

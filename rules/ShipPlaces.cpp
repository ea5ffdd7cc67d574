/*
 * Works out every place a ship can take and does the bit work on sets of cells. The
 * ShipPlaceTables constructor has EnumeratePlaces grow chains with Chains, merge those that cover
 * the same cells, and hand each set to MakePlace for its bit sets. ChainOf goes the other way:
 * from a finished place it finds a mast order again through ChainFrom.
 */
#include "ShipPlaces.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "Rules.h"

namespace {

bool OnBoard(int nRow, int nColumn)
{
    return nRow >= 0 && nRow < kBoardSide && nColumn >= 0 && nColumn < kBoardSide;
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
        // The range test is needed beside SideBySide: -1 / 10 is 0 in C++, so cells 0 and -1 would
        // pass as neighbours in a row. SideBySide in turn stops the wrap from cell 9 to cell 10.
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
        place.halo |= CellsAround(cells[i]);
    }
    place.starts = starts;
    return place;
}

// A set is met once for each chain through it, so its starts gather over the loop. The bent ship
// 0, 1, 10 comes from the chains 1-0-10 and 10-0-1: its starts are 1 and 10, while the corner 0
// cannot begin it. The cells are kept in ascending order, not in chain order.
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
        // Searched again because push_back may move the vector's storage and leave the iterator
        // dangling.
        same = std::find_if(places.begin(), places.end(), [&](const auto& p) { return p.first == sorted; });
        same->second |= Bit(chain.front());
    }
    std::vector<ShipPlace> out;
    for (const auto& [cells, starts] : places)
        out.push_back(MakePlace(cells, starts));
    return out;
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
    // Cell 70 is bit 6 of the high half, hence 64 + 6. An empty set gives 128, which is no cell.
    return low ? std::countr_zero(low) : 64 + std::countr_zero(std::uint64_t(cells >> 64));
}

CellSet CellsAround(int nCell)
{
    CellSet cells = 0;
    for (int r = nCell / kBoardSide - 1; r <= nCell / kBoardSide + 1; ++r)
        for (int c = nCell % kBoardSide - 1; c <= nCell % kBoardSide + 1; ++c)
            if (OnBoard(r, c))
                cells |= Bit(r * kBoardSide + c);
    return cells;
}

ShipPlaceTables::ShipPlaceTables()
{
    for (int size = 1; size <= kLargestShip; ++size) {
        places[size] = EnumeratePlaces(size);
        for (int i = 0; i < int(places[size].size()); ++i) {
            all[size].push_back(i);
            for (int k = 0; k < size; ++k)
                through[size][places[size][i].cells[k]].push_back(i);
        }
    }
}

std::vector<int> ChainOf(const ShipPlace& ship, int nCell)
{
    std::vector<int> chain;
    for (int k = 0; k < ship.nSize; ++k)
        if (ship.cells[k] == nCell)
            ChainFrom(ship, nCell, 1u << k, chain);
    // Empty when the cell is no mast of the ship, or is one from which no chain reaches all the
    // others.
    return chain;
}

CellSet Fleet::Masts() const
{
    CellSet masts = 0;
    for (int slot = 0; slot < kShips; ++slot)
        masts |= Ship(slot).masts;
    return masts;
}

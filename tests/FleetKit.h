// Fleets for the rules tests and the computer opponent's: a fleet from the cells of its ships,
// a ship moved anywhere, and the placement rules checked the slow way, from the cells alone, as
// the reference the quick checks of rules/Legality must agree with.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "rules/ShipPlaces.h"

namespace fleetkit {

using Cells = std::vector<int>;

inline CellSet CellsOf(const Cells& cells)
{
    CellSet set = 0;
    for (int cell : cells)
        set |= Bit(cell);
    return set;
}

// The place index of the ship of the size on exactly these cells.
inline int PlaceOf(int nSize, CellSet cells)
{
    const auto& places = ShipPlaces(nSize);
    for (int i = 0; i < int(places.size()); ++i)
        if (places[i].masts == cells)
            return i;
    ADD_FAILURE() << "no place of size " << nSize << " on those cells";
    return 0;
}

// A fleet from the cells of its ten ships, in the order of their sizes.
inline Fleet MakeFleet(const std::vector<Cells>& ships)
{
    Fleet fleet;
    for (int slot = 0; slot < kShips; ++slot)
        fleet.place[slot] = std::int16_t(PlaceOf(kShipSizes[slot], CellsOf(ships[std::size_t(slot)])));
    return fleet;
}

// Moves the slot's ship to any of its places, legal or not, even onto another ship.
inline void MoveAnywhere(Fleet& fleet, int nSlot, std::mt19937_64& random)
{
    fleet.place[nSlot] = std::int16_t(random() % ShipPlaces(kShipSizes[nSlot]).size());
}

// Rows 0, 2, 4 and 6 hold the ships, well apart.
inline const std::vector<Cells> kApart = {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28},
                                          {40, 41},     {43},      {45},         {47},     {49}};

inline bool Touch(int a, int b)
{
    return std::abs(a / 10 - b / 10) <= 1 && std::abs(a % 10 - b % 10) <= 1;
}

inline bool SideBySideCells(int a, int b)
{
    return (a / 10 == b / 10 && std::abs(a - b) == 1) || std::abs(a - b) == 10;
}

// Whether some chain through the ship's cells, each beside the one before, begins at a cell that
// touches none of the masts placed before it.
inline bool CanStartClear(Cells cells, const Cells& placed)
{
    std::sort(cells.begin(), cells.end());
    do {
        bool bChain = true;
        for (std::size_t k = 1; k < cells.size(); ++k)
            bChain = bChain && SideBySideCells(cells[k - 1], cells[k]);
        if (bChain && std::none_of(placed.begin(), placed.end(), [&](int m) { return Touch(cells[0], m); }))
            return true;
    } while (std::next_permutation(cells.begin(), cells.end()));
    return false;
}

// The window's placement rules tried in every order: no two ships share a mast, and the ships of
// each size, after every ship of the sizes before, follow one another in some order, each from a
// first mast clear of every mast placed before it, diagonals included.
inline bool IsLegalByEveryOrder(const Fleet& fleet)
{
    std::set<int> taken;
    for (int slot = 0; slot < kShips; ++slot)
        for (int k = 0; k < fleet.Ship(slot).nSize; ++k)
            if (!taken.insert(fleet.Ship(slot).cells[std::size_t(k)]).second)
                return false;
    Cells placed;
    for (const SizeGroup& group : kSizeGroups) {
        Cells order;  // the slots of the size, in the order tried
        for (int slot = group.first; slot < group.end; ++slot)
            order.push_back(slot);
        bool bPlaced = false;
        do {
            Cells after = placed;
            bPlaced = true;
            for (int slot : order) {
                const ShipPlace& ship = fleet.Ship(slot);
                const Cells cells(ship.cells.begin(), ship.cells.begin() + ship.nSize);
                if (!CanStartClear(cells, after)) {
                    bPlaced = false;
                    break;
                }
                after.insert(after.end(), cells.begin(), cells.end());
            }
            if (bPlaced)
                placed = after;
        } while (!bPlaced && std::next_permutation(order.begin(), order.end()));
        if (!bPlaced)
            return false;
    }
    return true;
}

}  // namespace fleetkit

// Ships and fleets as sets of the 100 cells. A ship is a chain of side-by-side masts (it may
// bend); its first mast must stand clear of every mast placed before it, diagonals included; its
// later masts need only follow the previous one. Here are the tables of every place a ship of each
// size can take, worked out once, and a fleet as ten such places.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Board.h"
#include "FleetMakeup.h"

// Bit n stands for cell n (row * 10 + column).
__extension__ typedef unsigned __int128 CellSet;
static_assert(sizeof(CellSet) * 8 >= kCells);

inline constexpr CellSet Bit(int nCell)
{
    return CellSet(1) << nCell;
}
int CountCells(CellSet cells);
int LowestCell(CellSet cells);
// The cell and every cell around it on the board, diagonals included.
CellSet CellsAround(int nCell);

// One place on the board that a ship of some size can take.
struct ShipPlace {
    int nSize = 0;
    std::array<std::int8_t, kLargestShip> cells{};
    CellSet masts = 0;
    // The masts and every cell around them: what the ship blocks for the first mast of a later one.
    CellSet halo = 0;
    // The masts from which a chain through all of them can start.
    CellSet starts = 0;
};

// The placement's first-mast rule: the masts a ship may begin at when `blocked` holds what the
// ships placed before it block. None means the ship cannot be placed after them.
inline CellSet FirstMastsClearOf(const ShipPlace& ship, CellSet blocked)
{
    return ship.starts & ~blocked;
}

// The places of every size, indexed by size from 1 to the largest, worked out on first use. The
// samplers reach them millions of times a game, so the lookups below are inline everywhere.
struct ShipPlaceTables {
    ShipPlaceTables();

    std::array<std::vector<ShipPlace>, kLargestShip + 1> places;
    std::array<std::array<std::vector<int>, kCells>, kLargestShip + 1> through;
    std::array<std::vector<int>, kLargestShip + 1> all;
};

inline const ShipPlaceTables& PlaceTables()
{
    static const ShipPlaceTables tables;
    return tables;
}

// Every place a ship of the size can take, each set of cells once.
inline const std::vector<ShipPlace>& ShipPlaces(int nSize)
{
    return PlaceTables().places[nSize];
}
// The indexes into ShipPlaces(nSize) of the places that hold the cell.
inline const std::vector<int>& ShipPlacesThrough(int nSize, int nCell)
{
    return PlaceTables().through[nSize][nCell];
}
// 0, 1, 2 ... for each place of the size: every index into ShipPlaces(nSize).
inline const std::vector<int>& EveryShipPlace(int nSize)
{
    return PlaceTables().all[nSize];
}
// The ship's masts in the order of a chain through them that begins at the cell.
std::vector<int> ChainOf(const ShipPlace& ship, int nCell);

// Ten ships, slot by slot in the order of kShipSizes; each entry indexes ShipPlaces of its size.
struct Fleet {
    std::array<std::int16_t, kShips> place{};

    const ShipPlace& Ship(int nSlot) const { return ShipPlaces(kShipSizes[nSlot])[place[nSlot]]; }
    CellSet Masts() const;
};

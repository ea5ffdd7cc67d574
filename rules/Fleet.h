// Ships and fleets as the window's placement rules make them, over sets of the 100 cells.
// A ship is a chain of side-by-side masts (it may bend); its first mast must stand clear of
// every mast placed before it, diagonals included; its later masts need only follow the
// previous one. The ships come in a fixed order: 4, 3, 3, 2, 2, 2, 1, 1, 1, 1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "Board.h"
#include "FleetMakeup.h"

// Bit n stands for cell n (row * 10 + column).
__extension__ typedef unsigned __int128 CellSet;

inline constexpr CellSet Bit(int nCell)
{
    return CellSet(1) << nCell;
}
int CountCells(CellSet cells);
int LowestCell(CellSet cells);

// One place on the board that a ship of some size can take.
struct ShipPlace {
    int nSize = 0;
    std::array<std::int8_t, 4> cells{};
    CellSet masts = 0;
    // The masts and every cell around them: what the ship blocks for the first mast of a later one.
    CellSet halo = 0;
    // The masts from which a chain through all of them can start.
    CellSet starts = 0;
};

// Every place a ship of the size can take, each set of cells once.
const std::vector<ShipPlace>& ShipPlaces(int nSize);
// The indexes into ShipPlaces(nSize) of the places that hold the cell.
const std::vector<int>& ShipPlacesThrough(int nSize, int nCell);

// Ten ships, slot by slot in the order of kShipSizes; each entry indexes ShipPlaces of its size.
struct Fleet {
    std::array<std::int16_t, kShips> place{};

    const ShipPlace& Ship(int nSlot) const { return ShipPlaces(kShipSizes[nSlot])[place[nSlot]]; }
    CellSet Masts() const;
};

// Whether some order of the ships within each size, and some first mast of each, passes the
// window's rules. Ships of one size are interchangeable, so a fleet is legal when any of its
// orders is.
bool IsLegal(const Fleet& fleet);
// The same for ships known to share no mast.
bool HasPlacementOrder(const Fleet& fleet);
// The same for the other nine ships, the one in the slot left out (as before it is placed anew).
bool HasPlacementOrderWithout(const Fleet& fleet, int nLeftOut);

// Ships of one size and what the ships placed before them block: whether they still follow one
// another in some order when more cells are blocked. What does not depend on those cells is
// worked out once, so that most questions are settled without a search: none if a ship can
// start nowhere, every order if each can start clear of all the others.
class ShipsOfOneSize {
public:
    explicit ShipsOfOneSize(CellSet blocked = 0) : m_blocked(blocked) {}

    // At most four ships; each adds what it blocks for the others.
    void Add(const ShipPlace& ship);
    bool Orderable(CellSet alsoBlocked = 0) const;

    CellSet Blocked() const { return m_blocked; }
    CellSet Starts() const { return m_starts; }
    CellSet Halos() const { return m_halos; }
    // First masts that are some ship's only one clear of what came before.
    CellSet LoneStarts() const;

private:
    std::array<const ShipPlace*, 4> m_ships{};
    int m_nShips = 0;
    CellSet m_blocked;
    CellSet m_starts = 0;
    CellSet m_halos = 0;
    std::array<CellSet, 4> m_open{};   // each ship's first masts clear of m_blocked
    std::array<CellSet, 4> m_clear{};  // those clear of the others' halos too
};

// Whether the ship of one slot may stand at place after place while the other nine hold still,
// for a sampler that asks this of every place a ship can take. What the nine fix is worked out
// once; a place then costs a few set operations, and a search for an order only among the ships
// of a size whose first masts it blocks. The other nine must stand legal on their own (as they do
// whenever the whole fleet does), and a place asked about must share no mast with them.
class SlotLegality {
public:
    SlotLegality(const Fleet& fleet, int nSlot);

    bool Allows(int nPlace) const;

private:
    const std::vector<ShipPlace>* m_pPlaces;
    ShipsOfOneSize m_own;                   // the other ships of the slot's size
    std::array<ShipsOfOneSize, 3> m_later;  // the sizes placed after the slot's
    int m_nLater = 0;
    // First masts that a later ship has only one of: a place whose surroundings cover one is out.
    CellSet m_loneStarts = 0;
};

// A legal fleet drawn uniformly: each ship's place is drawn uniformly and the whole draw starts
// again as soon as it can no longer be legal, which is rejection sampling stopped early. Every
// legal fleet (as ten numbered ships) is equally likely, and so every fleet as a set of ships.
Fleet DrawFleet(std::mt19937_64& random);

// The rest of a fleet a player has begun: `placed` holds the masts placed so far in the order of
// their clicks, as the window's rules accepted them. Draws uniformly among the legal fleets
// whose placement can begin with those clicks (the same draw as DrawFleet, with the ships placed
// so far held fixed) and returns the clicks that place the rest, in an order the rules accept;
// nothing when no legal fleet begins so.
std::optional<std::vector<int>> DrawRestOfFleet(std::span<const int> placed, std::mt19937_64& random);
// The same, drawing at most nDraws times before it lists every legal rest and picks one of them
// (the draws are quick where legal rests are many, the listing where they are few).
std::optional<std::vector<int>> DrawRestOfFleet(std::span<const int> placed, std::mt19937_64& random,
                                                int nDraws);

// The masts in an order in which clicks on the window's own board place the fleet.
std::array<int, kFleetMasts> ClickOrder(const Fleet& fleet);

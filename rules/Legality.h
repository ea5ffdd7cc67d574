// Which fleets the window's placement rules allow. The ships of one size are interchangeable and
// the sizes come in a fixed order, so a fleet is legal when its ships share no mast and the ships
// of each size, after every ship of the sizes before, can follow one another in some order, each
// from a first mast clear of the ships placed before it. One search answers that for a group.
#pragma once

#include <array>
#include <span>

#include "ShipPlaces.h"

// The one search for an order of placement among ships of one size: whether they can follow one
// another, each from a first mast clear of `blocked` and of the ships before it. Fills `order`
// (indexes into `ships`, one per ship) with the first such order found, if it is given.
bool FindOrder(std::span<const ShipPlace* const> ships, CellSet blocked, std::span<int> order = {});
// The same for the fleet's ships in the slots [nFirst, nEnd), all of one size; `slots` gets the
// slots in the order found.
bool FindSlotOrder(const Fleet& fleet, int nFirst, int nEnd, CellSet blocked, std::span<int> slots = {});

// Whether the fleet passes the window's rules in some order of its ships.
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

    // At most kMostOfOneSize ships; each adds what it blocks for the others.
    void Add(const ShipPlace& ship);
    bool Orderable(CellSet alsoBlocked = 0) const;

    CellSet Blocked() const { return m_blocked; }
    CellSet Starts() const { return m_starts; }
    CellSet Halos() const { return m_halos; }
    // First masts that are some ship's only one clear of what came before.
    CellSet LoneStarts() const;

private:
    std::array<const ShipPlace*, kMostOfOneSize> m_ships{};
    int m_nShips = 0;
    CellSet m_blocked;
    CellSet m_starts = 0;
    CellSet m_halos = 0;
    std::array<CellSet, kMostOfOneSize> m_open{};   // each ship's first masts clear of m_blocked
    std::array<CellSet, kMostOfOneSize> m_clear{};  // those clear of the others' halos too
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
    ShipsOfOneSize m_own;                                     // the other ships of the slot's size
    std::array<ShipsOfOneSize, kSizeGroupCount - 1> m_later;  // the sizes placed after the slot's
    int m_nLater = 0;
    // First masts that a later ship has only one of: a place whose surroundings cover one is out.
    CellSet m_loneStarts = 0;
};

// The masts of a legal fleet in an order in which clicks on the window's own board place it.
std::array<int, kFleetMasts> ClickOrder(const Fleet& fleet);

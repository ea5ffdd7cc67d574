#include "Legality.h"

#include <cstdint>

namespace {

// Which sets of ships placed first led nowhere, one bit for each set.
using FailedSets = std::uint32_t;
static_assert(sizeof(FailedSets) * 8 >= (1u << kMostOfOneSize));

// Which ships come first fixes what they block, so a set of ships placed first that led nowhere
// is remembered and not tried again. Ships are tried in their given order, so the order found is
// the first in that order that works.
bool FindOrderFrom(std::span<const ShipPlace* const> ships, unsigned used, CellSet blocked,
                   FailedSets& failed, int* pOrder)
{
    const int nShips = int(ships.size());
    if (used == (1u << nShips) - 1)
        return true;
    if (failed & (FailedSets(1) << used))
        return false;
    for (int i = 0; i < nShips; ++i) {
        const unsigned bit = 1u << i;
        if ((used & bit) || !FirstMastsClearOf(*ships[i], blocked))
            continue;
        if (FindOrderFrom(ships, used | bit, blocked | ships[i]->halo, failed,
                          pOrder ? pOrder + 1 : nullptr)) {
            if (pOrder)
                *pOrder = i;
            return true;
        }
    }
    failed |= FailedSets(1) << used;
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

// The slots in a legal order of placement; false when there is none. The ships must not share a
// mast (see Disjoint).
bool PlacementOrder(const Fleet& fleet, std::array<int, kShips>& order)
{
    CellSet blocked = 0;
    for (const auto& [first, end] : kSizeGroups) {
        if (!FindSlotOrder(fleet, first, end, blocked, std::span(order).subspan(first, end - first)))
            return false;
        for (int slot = first; slot < end; ++slot)
            blocked |= fleet.Ship(slot).halo;
    }
    return true;
}

}  // namespace

bool FindOrder(std::span<const ShipPlace* const> ships, CellSet blocked, std::span<int> order)
{
    FailedSets failed = 0;
    return FindOrderFrom(ships, 0, blocked, failed, order.empty() ? nullptr : order.data());
}

bool FindSlotOrder(const Fleet& fleet, int nFirst, int nEnd, CellSet blocked, std::span<int> slots)
{
    std::array<const ShipPlace*, kMostOfOneSize> ships{};
    for (int slot = nFirst; slot < nEnd; ++slot)
        ships[slot - nFirst] = &fleet.Ship(slot);
    const std::span<const ShipPlace* const> group(ships.data(), std::size_t(nEnd - nFirst));
    if (!FindOrder(group, blocked, slots))
        return false;
    for (int& slot : slots)
        slot += nFirst;
    return true;
}

bool IsLegal(const Fleet& fleet)
{
    return Disjoint(fleet) && HasPlacementOrder(fleet);
}

bool HasPlacementOrder(const Fleet& fleet)
{
    return HasPlacementOrderWithout(fleet, -1);
}

bool HasPlacementOrderWithout(const Fleet& fleet, int nLeftOut)
{
    CellSet blocked = 0;
    for (const auto& [first, end] : kSizeGroups) {
        ShipsOfOneSize group(blocked);
        for (int slot = first; slot < end; ++slot)
            if (slot != nLeftOut)
                group.Add(fleet.Ship(slot));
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
    m_open[k] = FirstMastsClearOf(ship, m_blocked);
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
    return FindOrder(std::span(m_ships.data(), std::size_t(m_nShips)), m_blocked | alsoBlocked);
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
    if (!FirstMastsClearOf(ship, m_own.Blocked()) || (ship.halo & m_loneStarts))
        return false;
    // Placed last among its size the ship changes nothing for the others of its size; only if it
    // cannot come last must their orders be asked with it among them.
    if (!FirstMastsClearOf(ship, m_own.Blocked() | m_own.Halos())) {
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

std::array<int, kFleetMasts> ClickOrder(const Fleet& fleet)
{
    std::array<int, kShips> order{};
    PlacementOrder(fleet, order);
    std::array<int, kFleetMasts> clicks{};
    std::size_t n = 0;
    CellSet blocked = 0;
    for (int slot : order) {
        const ShipPlace& ship = fleet.Ship(slot);
        for (int cell : ChainOf(ship, LowestCell(FirstMastsClearOf(ship, blocked))))
            clicks[n++] = cell;
        blocked |= ship.halo;
    }
    return clicks;
}

// The fleet's make-up, written once: the sizes of its ships in the order a player places them.
// Every other table of the fleet is worked out from it here, so none can drift: how many ships
// and masts, the largest ship, the count of clicks at which each ship begins, and the groups of
// ships of one size, which the rules let stand in any order among themselves.
#pragma once

#include <algorithm>
#include <array>

inline constexpr auto kShipSizes = std::to_array({4, 3, 3, 2, 2, 2, 1, 1, 1, 1});

inline constexpr int kShips = int(kShipSizes.size());
inline constexpr int kLargestShip = std::ranges::max(kShipSizes);
// Twenty masts, and twenty hits win.
inline constexpr int kFleetMasts = [] {
    int nMasts = 0;
    for (int size : kShipSizes)
        nMasts += size;
    return nMasts;
}();

// The count of masts placed at which each slot's ship begins, and the count after the last.
inline constexpr std::array<int, kShips + 1> kSlotStart = [] {
    std::array<int, kShips + 1> start{};
    for (int slot = 0; slot < kShips; ++slot)
        start[slot + 1] = start[slot] + kShipSizes[slot];
    return start;
}();

// The slots [first, end) of the ships of one size, in placement order.
struct SizeGroup {
    int first;
    int end;
};

inline constexpr int kSizeGroupCount = [] {
    int nGroups = 1;
    for (int slot = 1; slot < kShips; ++slot)
        nGroups += kShipSizes[slot] != kShipSizes[slot - 1];
    return nGroups;
}();

inline constexpr std::array<SizeGroup, kSizeGroupCount> kSizeGroups = [] {
    std::array<SizeGroup, kSizeGroupCount> groups{};
    int g = 0;
    for (int slot = 1; slot <= kShips; ++slot)
        if (slot == kShips || kShipSizes[slot] != kShipSizes[slot - 1]) {
            groups[g].end = slot;
            if (++g < kSizeGroupCount)
                groups[g].first = slot;
        }
    return groups;
}();

// For each slot, the first slot of the ships of its size.
inline constexpr std::array<int, kShips> kFirstOfSize = [] {
    std::array<int, kShips> first{};
    for (const SizeGroup& group : kSizeGroups)
        for (int slot = group.first; slot < group.end; ++slot)
            first[slot] = group.first;
    return first;
}();

inline constexpr int kMostOfOneSize = [] {
    int nMost = 0;
    for (const SizeGroup& group : kSizeGroups)
        nMost = std::max(nMost, group.end - group.first);
    return nMost;
}();

// A ship has at least one mast, and the ships of one size stand together: a size that came back
// after another would make a second group, in which the rules would order its ships apart.
static_assert(std::ranges::min(kShipSizes) >= 1);
static_assert([] {
    for (int a = 0; a < kSizeGroupCount; ++a)
        for (int b = a + 1; b < kSizeGroupCount; ++b)
            if (kShipSizes[kSizeGroups[a].first] == kShipSizes[kSizeGroups[b].first])
                return false;
    return true;
}());
static_assert(kSlotStart[kShips] == kFleetMasts);

// The group of the slot's size.
constexpr const SizeGroup& GroupOfSlot(int nSlot)
{
    int g = 0;
    while (kSizeGroups[g].end <= nSlot)
        ++g;
    return kSizeGroups[g];
}

// Whether the count of masts placed is where a new ship begins.
constexpr bool IsFirstMastOfShip(int nMasts)
{
    return std::ranges::find(kSlotStart.begin(), kSlotStart.end() - 1, nMasts) != kSlotStart.end() - 1;
}

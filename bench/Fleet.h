// The fleet the benchmarks play, shared by the programs that place it, draw it and fire at it.
#pragma once

#include <array>

#include "rules/Board.h"
#include "rules/FleetMakeup.h"

namespace bench {

using ::kCells;

// A legal fleet in placement order: a four-master, two three-masters, three two-masters and
// four one-masters, none touching another. The benchmark places it by clicks on the game's
// own board and the raw peer plays it too.
inline constexpr std::array<int, kFleetMasts> kFleet = {0,  1,  2,  3,  20, 21, 22, 24, 25, 26,
                                                        40, 41, 43, 44, 46, 47, 60, 62, 64, 66};

}  // namespace bench

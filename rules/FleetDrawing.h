// Legal fleets drawn uniformly, whole for the computer opponent, or the rest of one a player has
// begun for the window's random placement.
#pragma once

#include <optional>
#include <random>
#include <span>
#include <vector>

#include "ShipPlaces.h"

// A legal fleet drawn uniformly: each ship's place is drawn uniformly and the whole draw starts
// again as soon as it can no longer be legal, which is rejection sampling stopped early. Every
// legal fleet (as ten numbered ships) is equally likely, and so every fleet as a set of ships.
Fleet DrawFleet(std::mt19937_64& random);
// The same among the legal fleets whose every mast stands in the cells; nothing when nDraws
// draws met none (or there is none).
std::optional<Fleet> DrawFleetWithin(CellSet cells, std::mt19937_64& random, long nDraws);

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

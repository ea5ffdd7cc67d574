// What the hard level expects of an opponent's next fleet, learned from the fleets it saw at the
// ends of earlier games against that opponent. Three beliefs, blended:
//
// - uniform: every legal fleet equally likely, as the hard level assumes of a stranger;
// - habits: legal fleets weighted by where this opponent's masts stood (each cell) and how their
//   ships lay (straight across, straight down, bent), the weight of a fleet the product of its
//   ships' weights, so that the sampler's moves can draw by them;
// - repeats: each fleet seen before, placed again exactly.
//
// Every figure is shrunk towards what uniform fleets show, by as much as the games so far leave
// in doubt (empirical Bayes: each cell's and each region's count of masts against its count
// under uniform fleets, Poisson with a Gamma prior whose spread the counts themselves estimate),
// so that a few games, or counts that vary no more than chance makes them, tilt little. Recent
// games count more than old ones. How much habits are believed against uniform is the trust,
// learned game by game from how well each foretold the answers of the game just over (the
// evidence of each belief is the product of the chances it gave the answers) and pulled a
// little towards even every game (fixed share), so that a player who changes habits is followed
// within a game or two. How likely a repeat is comes from how often this opponent has repeated.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "FleetSampler.h"
#include "rules/ShipPlaces.h"

class HabitPrior {
public:
    struct Repeat {
        CellSet masts = 0;
        double chance = 0;  // that the next fleet is this one
    };

    // From the masts of the fleets seen, the oldest first, and the trust; nothing without fleets.
    static std::shared_ptr<const HabitPrior> From(std::span<const CellSet> fleets, double trust);

    // The trust to keep after a game in which habits gave the answers exp(logEvidenceRatio)
    // times the chance uniform fleets gave them; the same trust after a game that weighed no
    // habits.
    static double TrustAfter(double trust, std::optional<double> logEvidenceRatio);

    const PlaceWeights& Weights() const { return m_weights; }
    double Trust() const { return m_trust; }
    // Each fleet seen, once, with its chance; these chances sum to the chance of a repeat.
    const std::vector<Repeat>& Repeats() const { return m_repeats; }

private:
    PlaceWeights m_weights;
    double m_trust = 0;
    std::vector<Repeat> m_repeats;
};

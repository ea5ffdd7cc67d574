// The hard shooter fires where a mast is likeliest, given every hit and miss so far. Against an
// opponent it knows nothing of, it assumes a uniformly drawn legal fleet, whose chances come from
// one population of fleets kept consistent with what was seen (FleetSampler).
//
// Against an opponent whose earlier fleets it saw (HabitPrior), it blends three beliefs, each
// weighted by its prior chance times its evidence, the product of the chances it gave the
// answers so far: uniform fleets (one population), fleets weighted by the opponent's habits (a
// second population, whose moves draw by the habits' weights) and each earlier fleet placed again
// (kept while it agrees with every answer). The two populations share the moves of one shot, the
// likelier belief taking more of them. While an earlier fleet that agrees with every answer
// outweighs them both many times over, the populations are left alone and take the answers up
// later, should that fleet be ruled out: hits the populations found unlikely would only cost
// repairs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "FleetSampler.h"
#include "HabitPrior.h"
#include "Shooter.h"

class HardShooter : public Shooter {
public:
    struct Tuning {
        int nFleets = 128;          // the population
        int nMovesPerShot = 640;    // Gibbs moves after each answer, spread over the population
        int nPairEvery = 2;         // a move of two hit ships together after one move in so many
        int nHandOversPerMove = 1;  // tries, after each move, to hand a hit to another ship
    };

    explicit HardShooter(std::uint64_t nSeed) : HardShooter(nSeed, Tuning{}) {}
    // Without a prior it plays as against a stranger.
    HardShooter(std::uint64_t nSeed, Tuning tuning, std::shared_ptr<const HabitPrior> prior = nullptr);

    int Choose() override;
    void Learn(int nCell, bool bHit) override;

    // The estimated chance of a mast in each cell (0 for cells fired at).
    const std::array<double, kCells>& Chances() const { return m_chance; }
    std::optional<double> HabitEvidence() const override;

private:
    struct Answer {
        int nCell;
        bool bHit;
    };
    // The beliefs' weights, all scaled by exp(-logScale).
    struct Beliefs {
        double uniform;
        double habits;
        double repeats;
        double logScale;
    };

    bool RepeatsOutweighTheRest() const;
    void CatchUp();
    Beliefs Weigh() const;
    void Blend();

    Tuning m_tuning;
    std::shared_ptr<const HabitPrior> m_prior;
    std::mt19937_64 m_random;
    CellSet m_tried = 0;
    FleetSampler m_uniform;
    std::optional<FleetSampler> m_habits;
    double m_logUniform = 0;
    double m_logHabits = 0;
    std::vector<HabitPrior::Repeat> m_repeats;  // those that agree with every answer
    std::vector<Answer> m_pending;              // answers the populations have yet to take in
    double m_habitsShare = 0.5;                 // of the continuous beliefs' weight, after the last answer
    std::array<double, kCells> m_chance{};
};

// The hard shooter fires where a mast is likeliest, given every hit and miss so far. Against an
// opponent it knows nothing of, it assumes a uniformly drawn legal fleet, whose chances come from
// one population of fleets kept consistent with what was seen (FleetSampler).
//
// Against an opponent whose earlier fleets it saw (HabitPrior), it blends three beliefs, each
// weighted by its prior chance times its evidence, the product of the chances it gave the
// answers so far: uniform fleets (one population), fleets weighted by the opponent's habits (a
// second population, whose moves draw by the habits' weights) and each earlier fleet placed again
// (kept while it agrees with every answer). The two populations share the moves of one shot, the
// likelier belief taking more of them. A population whose belief the others outweigh many times
// over is left alone, and takes the answers in later, should its belief come back: answers it
// found unlikely (hits where a fleet placed again stands) would only cost it repairs.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <utility>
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
    // A population, and how far it has taken the answers in.
    struct Population {
        template <typename... Args> explicit Population(Args&&... args) : sampler(std::forward<Args>(args)...)
        {
        }

        FleetSampler sampler;
        double logEvidence = 0;  // the log of the product of the chances it gave those answers
        std::size_t nTaken = 0;  // of m_answers
    };
    // The beliefs' weights, all scaled by exp(-logScale).
    struct Beliefs {
        double uniform;
        double habits;
        double repeats;
        double logScale;
    };

    void TakeIn(Population& population, int nMoves);
    Beliefs Weigh() const;
    void Blend();

    Tuning m_tuning;
    std::shared_ptr<const HabitPrior> m_prior;
    std::mt19937_64 m_random;
    CellSet m_tried = 0;
    std::vector<Answer> m_answers;
    Population m_uniform;
    std::optional<Population> m_habits;
    std::vector<HabitPrior::Repeat> m_repeats;  // those that agree with every answer
    std::array<double, kCells> m_chance{};
};

// The hard shooter fires where a mast is likeliest, given every hit and miss so far. Against an
// opponent it knows nothing of, it assumes a uniformly drawn legal fleet, whose chances come from
// one population of fleets kept consistent with what was seen (FleetSampler).
#pragma once

#include <array>
#include <cstdint>
#include <random>

#include "FleetSampler.h"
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
    HardShooter(std::uint64_t nSeed, Tuning tuning);

    int Choose() override;
    void Learn(int nCell, bool bHit) override;

    // The estimated chance of a mast in each cell (0 for cells fired at).
    const std::array<double, kCells>& Chances() const { return m_chance; }

private:
    Tuning m_tuning;
    std::mt19937_64 m_random;
    CellSet m_tried = 0;
    FleetSampler m_uniform;
    std::array<double, kCells> m_chance{};
};

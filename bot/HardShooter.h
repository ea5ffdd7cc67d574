// The hard shooter fires where a mast is likeliest, given every hit and miss so far, under the
// assumption that the opponent's fleet is a uniformly drawn legal one. The chances come from a
// population of fleets kept consistent with what was seen: each answer mends the fleets that
// disagree by moving one ship where that is enough, drops the rest and refills the population
// with copies of the others, and Gibbs moves stir it (one ship at a time goes to a place drawn
// uniformly among those that keep the fleet legal and consistent), with moves of two ships that
// trade hits or hand a hit from one ship to another, which one ship alone cannot. A cell's
// chance is averaged over the whole distribution of each single move, not only over the places
// the moves land on, which steadies it at little cost.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "Shooter.h"
#include "rules/ShipPlaces.h"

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
    struct Sample {
        Fleet fleet;
        CellSet masts = 0;
    };

    bool Consistent(CellSet masts) const { return (masts & m_hits) == m_hits && (masts & m_misses) == 0; }
    int Violations(CellSet masts) const;
    void Thin(int nCell, bool bHit);
    bool Mend(Sample& sample, int nCell, bool bHit);
    void Repair(Sample& sample);
    void Stir();
    void FindPlaces(const Fleet& fleet, int nSlot, CellSet others, std::size_t nEnough = SIZE_MAX);
    // One Gibbs move of the slot; adds its distribution of the cells to the tallies.
    void Move(Sample& sample, int nSlot);
    bool MovePair(Sample& sample, int nSlotA, int nSlotB, bool bEachTakesHits);
    void HandOverSomeHit(Sample& sample);
    bool HandOver(Sample& sample, int nHit, int nGiver, int nTaker);
    int PlacesThrough(int nSlot, int nCell, CellSet forbidden);
    void MoveRelaxed(Sample& sample, int nSlot);
    void Replace(Sample& sample, int nSlot, int nPlace);

    Tuning m_tuning;
    std::mt19937_64 m_random;
    CellSet m_hits = 0;
    CellSet m_misses = 0;
    std::vector<Sample> m_samples;
    std::array<double, kCells> m_tally{};
    double m_nTallied = 0;
    std::array<double, kCells> m_chance{};
    std::vector<int> m_candidates;
    std::vector<int> m_throughHit;
    std::vector<int> m_agreeing;
    std::vector<double> m_weights;
    std::vector<std::pair<int, int>> m_pairs;
    std::vector<bool> m_seen;
};

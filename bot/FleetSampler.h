// A population of legal fleets kept consistent with the hits and misses so far, stirred by Gibbs
// moves, for the hard shooter. Each answer mends the fleets that disagree by moving one ship
// where that is enough, drops the rest and refills the population with copies of the others;
// then the moves stir it: one ship at a time goes to a place drawn among those that keep the
// fleet legal and consistent, with moves of two ships that trade hits or hand a hit from one
// ship to another, which one ship alone cannot. A cell's chance is averaged over the whole
// distribution of each single move, not only over the places the moves land on, which steadies
// it at little cost.
//
// Without weights every legal consistent fleet is equally likely. With weights (one per place of
// each size) a fleet's chance is the product of its ten ships' weights, among the legal consistent
// fleets: every move draws in proportion to the weights, and the hand-over accepts by the ratio
// of the weights' sums where it would by the ratio of the counts.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "rules/ShipPlaces.h"

// A weight for every place a ship of each size can take, indexed as ShipPlaces(size); all
// positive.
using PlaceWeights = std::array<std::vector<double>, kLargestShip + 1>;

class FleetSampler {
public:
    struct Moves {
        int nPairEvery = 2;         // a move of two hit ships together after one move in so many
        int nHandOversPerMove = 1;  // tries, after each move, to hand a hit to another ship
    };

    // Draws nFleets legal fleets uniformly and stirs them with nMoves moves. The weights, if any,
    // must outlive the sampler.
    FleetSampler(std::mt19937_64& random, int nFleets, int nMoves, Moves moves,
                 const PlaceWeights* pWeights = nullptr);

    // Takes in the answer, then stirs with nMoves moves.
    void Learn(int nCell, bool bHit, int nMoves);

    // The estimated chance of a mast in each cell, from the last stir.
    const std::array<double, kCells>& Chances() const { return m_chance; }

private:
    struct Sample {
        Fleet fleet;
        CellSet masts = 0;
    };

    bool Consistent(CellSet masts) const { return (masts & m_hits) == m_hits && (masts & m_misses) == 0; }
    int Violations(CellSet masts) const;
    double Weight(int nSize, int nPlace) const { return m_pWeights ? (*m_pWeights)[nSize][nPlace] : 1.0; }
    void Thin(int nCell, bool bHit);
    bool Mend(Sample& sample, int nCell, bool bHit);
    void Repair(Sample& sample);
    void Stir(int nMoves);
    void FindPlaces(const Fleet& fleet, int nSlot, CellSet others, std::size_t nEnough = SIZE_MAX,
                    double massEnough = std::numeric_limits<double>::infinity());
    // One Gibbs move of the slot; adds its distribution of the cells to the tallies.
    void Move(Sample& sample, int nSlot);
    std::size_t PickWeighted(const std::vector<double>& weights, double total);
    bool MovePair(Sample& sample, int nSlotA, int nSlotB, bool bEachTakesHits);
    void HandOverSomeHit(Sample& sample);
    bool HandOver(Sample& sample, int nHit, int nGiver, int nTaker);
    bool HandOverWeighted(Sample& sample, int nHit, int nGiver, int nTaker);
    int PlacesThrough(int nSlot, int nCell, CellSet forbidden);
    void MoveRelaxed(Sample& sample, int nSlot);
    void Replace(Sample& sample, int nSlot, int nPlace);

    std::mt19937_64& m_random;
    Moves m_moves;
    const PlaceWeights* m_pWeights;
    CellSet m_hits = 0;
    CellSet m_misses = 0;
    std::vector<Sample> m_samples;
    std::array<double, kCells> m_tally{};
    double m_nTallied = 0;
    std::array<double, kCells> m_chance{};
    std::vector<int> m_candidates;
    double m_candidateMass = 0;  // the candidates' weights summed, with weights
    std::vector<int> m_throughHit;
    std::vector<int> m_agreeing;
    std::vector<double> m_weights;
    std::vector<std::pair<int, int>> m_pairs;
    std::vector<bool> m_seen;
};

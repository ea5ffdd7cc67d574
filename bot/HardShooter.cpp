#include "HardShooter.h"

#include <vector>

namespace {

FleetSampler::Moves MovesOf(const HardShooter::Tuning& tuning)
{
    return {tuning.nPairEvery, tuning.nHandOversPerMove};
}

}  // namespace

HardShooter::HardShooter(std::uint64_t nSeed, Tuning tuning)
    : m_tuning(tuning), m_random(nSeed),
      m_uniform(m_random, m_tuning.nFleets, m_tuning.nMovesPerShot, MovesOf(m_tuning))
{
    m_chance = m_uniform.Chances();
}

int HardShooter::Choose()
{
    double best = -1;
    std::vector<int> bestCells;
    for (int cell = 0; cell < kCells; ++cell) {
        if (m_tried & Bit(cell))
            continue;
        // Chances equal up to rounding are drawn among at random.
        if (m_chance[cell] > best + 1e-9) {
            best = m_chance[cell];
            bestCells.clear();
        }
        if (m_chance[cell] > best - 1e-9)
            bestCells.push_back(cell);
    }
    if (bestCells.empty())
        return -1;
    return bestCells[std::uniform_int_distribution<std::size_t>(0, bestCells.size() - 1)(m_random)];
}

void HardShooter::Learn(int nCell, bool bHit)
{
    if (nCell < 0 || nCell >= kCells)
        return;
    m_tried |= Bit(nCell);
    m_uniform.Learn(nCell, bHit, m_tuning.nMovesPerShot);
    m_chance = m_uniform.Chances();
}

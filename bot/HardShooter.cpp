#include "HardShooter.h"

#include <algorithm>
#include <cmath>

namespace {

// The habits' population starts from uniform fleets: this many moves per fleet bring it to the
// habits before the first shot.
constexpr int kHabitWarmUpMovesPerFleet = 16;
// Neither population gets less than this share of a shot's moves, nor both together of the
// moves of a shot against a stranger.
constexpr double kLeastShareOfMoves = 0.25;
// The chance an answer is given is taken as at least this: the chances are estimates.
constexpr double kLeastChance = 1e-3;
// A population whose belief holds less than this share of the weight is left alone.
constexpr double kNegligible = 1e-4;

FleetSampler::Moves MovesOf(const HardShooter::Tuning& tuning)
{
    return {tuning.nPairEvery, tuning.nHandOversPerMove};
}

// Two populations share the fleets of one, and so the time of a shot.
int FleetsPerBelief(const HardShooter::Tuning& tuning, bool bTwo)
{
    return bTwo ? std::max(1, tuning.nFleets / 2) : tuning.nFleets;
}

double LogChanceOf(double chanceOfMast, bool bHit)
{
    return std::log(std::clamp(bHit ? chanceOfMast : 1 - chanceOfMast, kLeastChance, 1.0));
}

}  // namespace

HardShooter::HardShooter(std::uint64_t nSeed, Tuning tuning, std::shared_ptr<const HabitPrior> prior)
    : m_tuning(tuning), m_prior(std::move(prior)), m_random(nSeed),
      m_uniform(m_random, FleetsPerBelief(m_tuning, m_prior != nullptr), m_tuning.nMovesPerShot,
                MovesOf(m_tuning))
{
    if (m_prior) {
        const int nFleets = FleetsPerBelief(m_tuning, true);
        m_habits.emplace(m_random, nFleets, nFleets * kHabitWarmUpMovesPerFleet, MovesOf(m_tuning),
                         &m_prior->Weights());
        m_repeats = m_prior->Repeats();
    }
    Blend();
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
    if (!m_habits) {
        m_uniform.sampler.Learn(nCell, bHit, m_tuning.nMovesPerShot);
        Blend();
        return;
    }
    m_answers.push_back({nCell, bHit});
    std::erase_if(m_repeats,
                  [&](const HabitPrior::Repeat& repeat) { return bool(repeat.masts & Bit(nCell)) != bHit; });
    // A population's evidence as far as it took the answers in only falls as it takes in more: if
    // that is negligible beside the rest, so is the evidence of every answer.
    const Beliefs beliefs = Weigh();
    const double total = beliefs.uniform + beliefs.habits + beliefs.repeats;
    const bool bUniform = beliefs.uniform >= kNegligible * total;
    const bool bHabits = beliefs.habits >= kNegligible * total;
    double habitsShare = bUniform ? 0 : 1;
    if (bUniform && bHabits)
        habitsShare = std::clamp(beliefs.habits / (beliefs.uniform + beliefs.habits), kLeastShareOfMoves,
                                 1 - kLeastShareOfMoves);
    // While the fleets seen before hold most of the weight, the populations' chances count for
    // little, and so do their moves.
    const double populationsShare = (beliefs.uniform + beliefs.habits) / total;
    const int nMoves =
        int(std::lround(m_tuning.nMovesPerShot * std::clamp(populationsShare, kLeastShareOfMoves, 1.0)));
    const int nHabitMoves = int(std::lround(habitsShare * nMoves));
    if (bUniform)
        TakeIn(m_uniform, nMoves - nHabitMoves);
    if (bHabits)
        TakeIn(*m_habits, nHabitMoves);
    Blend();
}

// Each population's evidence counts the answers it took in: one left alone to the end gave the
// rest so little weight that the evidence of the answers it missed could only have made it less.
std::optional<double> HardShooter::HabitEvidence() const
{
    if (!m_habits)
        return std::nullopt;
    return m_habits->logEvidence - m_uniform.logEvidence;
}

// The population takes in the answers it has not yet, one by one, each answer's evidence from the
// chances it gave just before it; the older ones with a quarter of the moves, to catch up soon.
void HardShooter::TakeIn(Population& population, int nMoves)
{
    for (; population.nTaken < m_answers.size(); ++population.nTaken) {
        const Answer& answer = m_answers[population.nTaken];
        population.logEvidence += LogChanceOf(population.sampler.Chances()[answer.nCell], answer.bHit);
        const bool bLatest = population.nTaken + 1 == m_answers.size();
        population.sampler.Learn(answer.nCell, answer.bHit, bLatest ? nMoves : nMoves / 4);
    }
}

// Each belief's weight is its prior chance times its evidence, scaled alike so the largest
// is 1.
HardShooter::Beliefs HardShooter::Weigh() const
{
    double repeatChance = 0;
    for (const HabitPrior::Repeat& repeat : m_prior->Repeats())
        repeatChance += repeat.chance;
    const double continuous = std::max(1e-12, 1 - repeatChance);
    const double trust = std::clamp(m_prior->Trust(), 1e-6, 1 - 1e-6);
    const double logUniform = std::log(continuous * (1 - trust)) + m_uniform.logEvidence;
    const double logHabits = std::log(continuous * trust) + m_habits->logEvidence;
    double largest = std::max(logUniform, logHabits);
    for (const HabitPrior::Repeat& repeat : m_repeats)
        largest = std::max(largest, std::log(repeat.chance));
    Beliefs beliefs{std::exp(logUniform - largest), std::exp(logHabits - largest), 0, largest};
    for (const HabitPrior::Repeat& repeat : m_repeats)
        beliefs.repeats += std::exp(std::log(repeat.chance) - largest);
    return beliefs;
}

// The chance of a mast in a cell is the beliefs' chances averaged by their weights.
void HardShooter::Blend()
{
    if (!m_habits) {
        m_chance = m_uniform.sampler.Chances();
        return;
    }
    const Beliefs beliefs = Weigh();
    const double total = beliefs.uniform + beliefs.habits + beliefs.repeats;
    const auto& uniform = m_uniform.sampler.Chances();
    const auto& habits = m_habits->sampler.Chances();
    for (int cell = 0; cell < kCells; ++cell)
        m_chance[cell] = (beliefs.uniform * uniform[cell] + beliefs.habits * habits[cell]) / total;
    for (const HabitPrior::Repeat& repeat : m_repeats) {
        const double weight = std::exp(std::log(repeat.chance) - beliefs.logScale) / total;
        for (CellSet masts = repeat.masts; masts; masts &= masts - 1)
            m_chance[LowestCell(masts)] += weight;
    }
}

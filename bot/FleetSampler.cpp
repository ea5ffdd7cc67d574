#include "FleetSampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "rules/FleetDrawing.h"
#include "rules/Legality.h"

namespace {

// How strongly a repair prefers places that break fewer of the observations.
constexpr double kRepairPull = 3.0;
constexpr int kRepairMoves = 400;
constexpr int kRepairRestarts = 20;

// Calls visit(place) for each place of a ship of the size that agrees with the answers while
// `others` holds the other ships' masts: clear of them and of the misses, taking in every hit they
// leave open. Legal or not. Stops when visit returns false.
template <typename Visit>
void ForEachAgreeingPlace(int nSize, CellSet others, CellSet hits, CellSet misses, Visit visit)
{
    const CellSet needed = hits & ~others;
    const CellSet forbidden = others | misses;
    const auto& places = ShipPlaces(nSize);
    auto agrees = [&](int place) {
        const CellSet masts = places[std::size_t(place)].masts;
        return !(masts & forbidden) && !(needed & ~masts);
    };
    if (needed) {
        // Only places through one of the needed hits can take them all in.
        for (int place : ShipPlacesThrough(nSize, LowestCell(needed)))
            if (agrees(place) && !visit(place))
                return;
    } else {
        for (int place = 0; place < int(places.size()); ++place)
            if (agrees(place) && !visit(place))
                return;
    }
}

// The least count m with m * step >= bound; none (no limit) where m would pass every count of
// places a ship can have.
std::size_t CountReaching(double bound, double step)
{
    if (step * double(ShipPlaces(kLargestShip).size()) < bound)
        return SIZE_MAX;
    return std::size_t(std::ceil(bound / step));
}

}  // namespace

FleetSampler::FleetSampler(std::mt19937_64& random, int nFleets, int nMoves, Moves moves,
                           const PlaceWeights* pWeights)
    : m_random(random), m_moves(moves), m_pWeights(pWeights)
{
    m_samples.resize(std::size_t(std::max(1, nFleets)));
    for (Sample& sample : m_samples) {
        sample.fleet = DrawFleet(m_random);
        sample.masts = sample.fleet.Masts();
    }
    Stir(nMoves);
}

void FleetSampler::Learn(int nCell, bool bHit, int nMoves)
{
    if (nCell < 0 || nCell >= kCells)
        return;
    (bHit ? m_hits : m_misses) |= Bit(nCell);
    Thin(nCell, bHit);
    Stir(nMoves);
}

int FleetSampler::Violations(CellSet masts) const
{
    return CountCells(m_hits & ~masts) + CountCells(m_misses & masts);
}

// A fleet that the newest answer breaks is mended by moving one ship, where that is enough:
// after a miss the ship on the cell, after a hit any ship that can take it in.
bool FleetSampler::Mend(Sample& sample, int nCell, bool bHit)
{
    std::array<int, kShips> slots;
    std::iota(slots.begin(), slots.end(), 0);
    std::shuffle(slots.begin(), slots.end(), m_random);
    for (int slot : slots) {
        if (!bHit && !(sample.fleet.Ship(slot).masts & Bit(nCell)))
            continue;
        Move(sample, slot);
        if (Consistent(sample.masts))
            return true;
    }
    return false;
}

// Keeps the fleets that agree with every answer, mended or not, and refills the population with
// copies of them; when none agrees, one is repaired into one that does. Mending rather than
// dropping keeps the population varied after an unlikely answer, and spares most repairs.
void FleetSampler::Thin(int nCell, bool bHit)
{
    std::vector<Sample> kept;
    for (Sample& sample : m_samples)
        if (Consistent(sample.masts) || Mend(sample, nCell, bHit))
            kept.push_back(sample);
    if (kept.empty()) {
        // One repaired fleet seeds the population; the moves that follow spread it out.
        Sample& first =
            m_samples[std::uniform_int_distribution<std::size_t>(0, m_samples.size() - 1)(m_random)];
        Repair(first);
        kept.push_back(first);
    }
    for (std::size_t i = 0; i < m_samples.size(); ++i)
        m_samples[i] = kept[i % kept.size()];
}

// Moves ships towards places that break fewer observations until none is broken; a fleet that
// stays stuck is drawn anew. The best found is kept even if it still breaks some.
void FleetSampler::Repair(Sample& sample)
{
    // Most often one ship can simply move to agree with the newest answer.
    for (int pass = 0; pass < 3 && Violations(sample.masts) > 0; ++pass)
        for (int slot = 0; slot < kShips; ++slot)
            Move(sample, slot);
    if (Violations(sample.masts) == 0)
        return;
    // Else two ships trade places, such as a two-master giving way to a three-master that
    // takes in its hits.
    std::vector<std::pair<int, int>> pairs;
    for (int a = 0; a < kShips; ++a)
        for (int b = a + 1; b < kShips; ++b)
            pairs.push_back({a, b});
    std::shuffle(pairs.begin(), pairs.end(), m_random);
    for (const auto& [a, b] : pairs)
        if (MovePair(sample, a, b, false) && Violations(sample.masts) == 0)
            return;
    Sample best = sample;
    for (int attempt = 0; attempt < kRepairRestarts; ++attempt) {
        for (int move = 0; move < kRepairMoves && Violations(sample.masts) > 0; ++move)
            MoveRelaxed(sample, std::uniform_int_distribution<int>(0, kShips - 1)(m_random));
        if (Violations(sample.masts) < Violations(best.masts))
            best = sample;
        if (Violations(best.masts) == 0)
            break;
        sample.fleet = DrawFleet(m_random);
        sample.masts = sample.fleet.Masts();
    }
    sample = best;
}

void FleetSampler::Stir(int nMoves)
{
    m_tally.fill(0);
    m_nTallied = 0;
    const int nFleets = int(m_samples.size());
    nMoves = std::max(nMoves, nFleets);
    std::uniform_int_distribution<int> anySlot(0, kShips - 1);
    // Drawn rather than counted: a count would fall on the same fleets each round.
    std::uniform_int_distribution<int> pairNow(1, std::max(1, m_moves.nPairEvery));
    for (int move = 0; move < nMoves; ++move) {
        Sample& sample = m_samples[std::size_t(move % nFleets)];
        Move(sample, anySlot(m_random));
        if (pairNow(m_random) == 1) {
            const int a = anySlot(m_random);
            const int b = anySlot(m_random);
            if (a != b && (sample.fleet.Ship(a).masts & m_hits) && (sample.fleet.Ship(b).masts & m_hits))
                MovePair(sample, a, b, true);
        }
        for (int handOver = 0; handOver < m_moves.nHandOversPerMove && m_hits; ++handOver)
            HandOverSomeHit(sample);
    }
    for (int cell = 0; cell < kCells; ++cell)
        m_chance[cell] = m_nTallied > 0 ? m_tally[cell] / m_nTallied : 0;
}

void FleetSampler::Replace(Sample& sample, int nSlot, int nPlace)
{
    sample.masts &= ~sample.fleet.Ship(nSlot).masts;
    sample.fleet.place[nSlot] = std::int16_t(nPlace);
    sample.masts |= sample.fleet.Ship(nSlot).masts;
}

// Every place the slot's ship may take with `others` holding the other nine ships' masts: clear of
// them and of the misses, taking in every hit they leave open, the fleet legal. Fills m_candidates
// (and, with weights, m_candidateMass). The other nine must stand legal on their own, as they do
// whenever the whole fleet does. Stops once nEnough are found, or their weights reach
// massEnough, for a caller that only asks whether there are as many.
void FleetSampler::FindPlaces(const Fleet& fleet, int nSlot, CellSet others, std::size_t nEnough,
                              double massEnough)
{
    const SlotLegality legality(fleet, nSlot);
    const int nSize = kShipSizes[nSlot];
    m_candidates.clear();
    m_candidateMass = 0;
    if (nEnough == 0)
        return;
    ForEachAgreeingPlace(nSize, others, m_hits, m_misses, [&](int place) {
        if (!legality.Allows(place))
            return true;
        m_candidates.push_back(place);
        if (m_pWeights)
            m_candidateMass += Weight(nSize, place);
        return m_candidates.size() < nEnough && m_candidateMass < massEnough;
    });
}

void FleetSampler::Move(Sample& sample, int nSlot)
{
    const int nSize = kShipSizes[nSlot];
    const CellSet others = sample.masts & ~sample.fleet.Ship(nSlot).masts;
    FindPlaces(sample.fleet, nSlot, others);
    if (m_candidates.empty())
        return;  // only a sample that breaks an observation has no place to go
    // The other ships stand where they are; this one is spread over all its candidates.
    for (int cell = 0; cell < kCells; ++cell)
        if (others & Bit(cell))
            m_tally[cell] += 1;
    const auto& places = ShipPlaces(nSize);
    if (!m_pWeights) {
        const double share = 1.0 / double(m_candidates.size());
        for (int place : m_candidates)
            for (int k = 0; k < nSize; ++k)
                m_tally[places[place].cells[k]] += share;
        m_nTallied += 1;
        const std::size_t pick =
            std::uniform_int_distribution<std::size_t>(0, m_candidates.size() - 1)(m_random);
        Replace(sample, nSlot, m_candidates[pick]);
        return;
    }
    m_weights.clear();
    for (int place : m_candidates) {
        m_weights.push_back(Weight(nSize, place));
        const double share = m_weights.back() / m_candidateMass;
        for (int k = 0; k < nSize; ++k)
            m_tally[places[place].cells[k]] += share;
    }
    m_nTallied += 1;
    Replace(sample, nSlot, m_candidates[PickWeighted(m_weights, m_candidateMass)]);
}

// An index drawn in proportion to the weights, which sum to `total`.
std::size_t FleetSampler::PickWeighted(const std::vector<double>& weights, double total)
{
    double rest = std::uniform_real_distribution<double>(0, total)(m_random);
    for (std::size_t i = 0; i + 1 < weights.size(); ++i) {
        rest -= weights[i];
        if (rest < 0)
            return i;
    }
    return weights.size() - 1;
}

void FleetSampler::MoveRelaxed(Sample& sample, int nSlot)
{
    const int nSize = kShipSizes[nSlot];
    const int nOld = sample.fleet.place[nSlot];
    const CellSet others = sample.masts & ~sample.fleet.Ship(nSlot).masts;
    const auto& places = ShipPlaces(nSize);
    m_candidates.clear();
    m_weights.clear();
    for (int place = 0; place < int(places.size()); ++place) {
        if (places[place].masts & others)
            continue;
        sample.fleet.place[nSlot] = std::int16_t(place);
        if (!HasPlacementOrder(sample.fleet))
            continue;
        m_candidates.push_back(place);
        m_weights.push_back(std::exp(-kRepairPull * Violations(others | places[place].masts)));
    }
    sample.fleet.place[nSlot] = std::int16_t(nOld);
    if (m_candidates.empty())
        return;
    std::discrete_distribution<std::size_t> pick(m_weights.begin(), m_weights.end());
    Replace(sample, nSlot, m_candidates[pick(m_random)]);
}

// Both ships drawn anew together, among the pairs of places that agree with every answer and in
// which the first ship takes in some of the hits the other eight leave open (and the second too,
// if asked), uniformly or in proportion to the product of the two weights. This lets two hit
// ships trade hits, which moving one ship at a time cannot. Whether a pair was found.
bool FleetSampler::MovePair(Sample& sample, int nSlotA, int nSlotB, bool bEachTakesHits)
{
    const Fleet old = sample.fleet;
    const CellSet others = sample.masts & ~old.Ship(nSlotA).masts & ~old.Ship(nSlotB).masts;
    const CellSet needed = m_hits & ~others;
    if (!needed)
        return false;
    const CellSet forbidden = others | m_misses;
    const int nSizeA = kShipSizes[nSlotA];
    const int nSizeB = kShipSizes[nSlotB];
    const auto& placesA = ShipPlaces(nSizeA);
    const auto& placesB = ShipPlaces(nSizeB);
    m_pairs.clear();
    m_weights.clear();
    double total = 0;
    m_seen.assign(placesA.size(), false);
    for (CellSet open = needed; open; open &= open - 1) {
        for (int placeA : ShipPlacesThrough(nSizeA, LowestCell(open))) {
            const CellSet mastsA = placesA[placeA].masts;
            if (m_seen[placeA] || (mastsA & forbidden))
                continue;
            m_seen[placeA] = true;
            const CellSet rest = needed & ~mastsA;
            auto consider = [&](int placeB) {
                const CellSet mastsB = placesB[placeB].masts;
                if ((mastsB & (forbidden | mastsA)) || (rest & ~mastsB))
                    return;
                sample.fleet.place[nSlotA] = std::int16_t(placeA);
                sample.fleet.place[nSlotB] = std::int16_t(placeB);
                if (!HasPlacementOrder(sample.fleet))
                    return;
                m_pairs.push_back({placeA, placeB});
                if (m_pWeights) {
                    m_weights.push_back(Weight(nSizeA, placeA) * Weight(nSizeB, placeB));
                    total += m_weights.back();
                }
            };
            if (rest) {
                for (int placeB : ShipPlacesThrough(nSizeB, LowestCell(rest)))
                    consider(placeB);
            } else if (!bEachTakesHits) {
                for (int placeB = 0; placeB < int(placesB.size()); ++placeB)
                    consider(placeB);
            }
        }
    }
    sample.fleet = old;
    if (m_pairs.empty())
        return false;
    const std::size_t pick =
        m_pWeights ? PickWeighted(m_weights, total)
                   : std::uniform_int_distribution<std::size_t>(0, m_pairs.size() - 1)(m_random);
    const auto [placeA, placeB] = m_pairs[pick];
    sample.fleet.place[nSlotA] = std::int16_t(placeA);
    sample.fleet.place[nSlotB] = std::int16_t(placeB);
    sample.masts = others | sample.fleet.Ship(nSlotA).masts | sample.fleet.Ship(nSlotB).masts;
    return true;
}

// Picks a hit at random, the ship on it and another ship at random, and tries to hand the hit
// over from the one to the other.
void FleetSampler::HandOverSomeHit(Sample& sample)
{
    if (!Consistent(sample.masts))
        return;
    int nSkipped = std::uniform_int_distribution<int>(0, CountCells(m_hits) - 1)(m_random);
    CellSet hits = m_hits;
    for (; nSkipped > 0; --nSkipped)
        hits &= hits - 1;
    const int nHit = LowestCell(hits);
    int nGiver = 0;
    while (!(sample.fleet.Ship(nGiver).masts & Bit(nHit)))
        ++nGiver;
    int nTaker = std::uniform_int_distribution<int>(0, kShips - 2)(m_random);
    nTaker += nTaker >= nGiver ? 1 : 0;
    if (kShipSizes[nTaker] == kShipSizes[nGiver])
        return;
    if (m_pWeights)
        HandOverWeighted(sample, nHit, nGiver, nTaker);
    else
        HandOver(sample, nHit, nGiver, nTaker);
}

// The ship on the hit gives it to another ship: a Metropolis-Hastings move of the pair, and the
// only move that changes which ship covers a hit (a single move keeps every hit on its ship, and
// MovePair only trades hits between ships that both hold some), so without it a one-master that
// took a first hit would keep it. The taker goes to a place through the hit drawn uniformly among
// those clear of the other ships and the misses, and the giver to one drawn uniformly among its
// places given the taker's. The move back picks the same hit and the same two ships with the
// same chance, the roles swapped; so with T and G the numbers of places through the hit for the
// taker and the giver, and N and M the numbers of places the giver has after the move and the
// taker before it, accepting with min(1, T N / (G M)) keeps every legal consistent fleet
// equally likely (detailed balance). Whether the hit changed hands.
//
// Most tries are refused, so the move decides with as little counting as it can: it accepts when
// u G M < T N for u drawn uniformly from [0, 1), and N is at most A, the number of the giver's
// places that agree with the answers, legal or not. So the taker's places are counted only until
// u G M reaches T A, and the giver's only until T N passes u G M; the giver's new place is then
// drawn among the agreeing ones until a legal one comes up, which is uniform among the legal.
bool FleetSampler::HandOver(Sample& sample, int nHit, int nGiver, int nTaker)
{
    const CellSet giverMasts = sample.fleet.Ship(nGiver).masts;
    const CellSet others = sample.masts & ~giverMasts & ~sample.fleet.Ship(nTaker).masts;
    const CellSet forbidden = others | m_misses;
    const int nTakerThrough = PlacesThrough(nTaker, nHit, forbidden);
    if (nTakerThrough == 0)
        return false;
    Fleet after = sample.fleet;
    after.place[nTaker] = std::int16_t(
        m_throughHit[std::uniform_int_distribution<std::size_t>(0, m_throughHit.size() - 1)(m_random)]);
    const int nGiverThrough = PlacesThrough(nGiver, nHit, forbidden);
    const CellSet takerMasts = after.Ship(nTaker).masts;
    if (!HasPlacementOrderWithout(after, nGiver))
        return false;  // a ship added never makes an illegal fleet legal
    m_agreeing.clear();
    ForEachAgreeingPlace(kShipSizes[nGiver], others | takerMasts, m_hits, m_misses, [&](int place) {
        m_agreeing.push_back(place);
        return true;
    });
    if (m_agreeing.empty())
        return false;
    const double uG = std::uniform_real_distribution<double>(0, 1)(m_random) * double(nGiverThrough);
    const double tA = double(nTakerThrough) * double(m_agreeing.size());
    // Refused once u G M reaches T A: the taker's places are counted no further.
    FindPlaces(sample.fleet, nTaker, others | giverMasts, CountReaching(tA, uG));
    const double uGM = uG * double(m_candidates.size());
    if (uGM >= tA)
        return false;
    // Accepted once T N passes u G M.
    const auto nGiverNeeded = std::size_t(uGM / double(nTakerThrough)) + 1;
    const SlotLegality giverLegality(after, nGiver);
    std::size_t nGiverFound = 0;
    for (std::size_t i = 0; i < m_agreeing.size() && nGiverFound < nGiverNeeded; ++i)
        nGiverFound += giverLegality.Allows(m_agreeing[i]) ? 1 : 0;
    if (nGiverFound < nGiverNeeded)
        return false;
    std::uniform_int_distribution<std::size_t> anyAgreeing(0, m_agreeing.size() - 1);
    do
        after.place[nGiver] = std::int16_t(m_agreeing[anyAgreeing(m_random)]);
    while (!giverLegality.Allows(after.place[nGiver]));
    sample.fleet = after;
    sample.masts = others | takerMasts | after.Ship(nGiver).masts;
    return true;
}

// The same move where fleets are weighted: the taker's place through the hit and the giver's new
// place are drawn in proportion to their weights, and T, G, N, M above become the sums of the
// weights of those places. The weights of the two ships' old and new places cancel out of the
// ratio (each stands once in the fleets' chances and once in the proposals), so accepting with
// min(1, T N / (G M)) keeps every legal consistent fleet as likely as its weights say.
bool FleetSampler::HandOverWeighted(Sample& sample, int nHit, int nGiver, int nTaker)
{
    const int nGiverSize = kShipSizes[nGiver];
    const int nTakerSize = kShipSizes[nTaker];
    const CellSet giverMasts = sample.fleet.Ship(nGiver).masts;
    const CellSet others = sample.masts & ~giverMasts & ~sample.fleet.Ship(nTaker).masts;
    const CellSet forbidden = others | m_misses;
    if (PlacesThrough(nTaker, nHit, forbidden) == 0)
        return false;
    auto weigh = [&](int nSize, const std::vector<int>& places) {
        m_weights.clear();
        double total = 0;
        for (int place : places) {
            m_weights.push_back(Weight(nSize, place));
            total += m_weights.back();
        }
        return total;
    };
    const double takerThrough = weigh(nTakerSize, m_throughHit);
    Fleet after = sample.fleet;
    after.place[nTaker] = std::int16_t(m_throughHit[PickWeighted(m_weights, takerThrough)]);
    PlacesThrough(nGiver, nHit, forbidden);
    const double giverThrough = weigh(nGiverSize, m_throughHit);
    const CellSet takerMasts = after.Ship(nTaker).masts;
    if (!HasPlacementOrderWithout(after, nGiver))
        return false;
    m_agreeing.clear();
    ForEachAgreeingPlace(nGiverSize, others | takerMasts, m_hits, m_misses, [&](int place) {
        m_agreeing.push_back(place);
        return true;
    });
    if (m_agreeing.empty())
        return false;
    const double agreeing = weigh(nGiverSize, m_agreeing);
    const double uG = std::uniform_real_distribution<double>(0, 1)(m_random) * giverThrough;
    const double tA = takerThrough * agreeing;
    // Refused once u G M reaches T A.
    FindPlaces(sample.fleet, nTaker, others | giverMasts, SIZE_MAX,
               uG > 0 ? tA / uG : std::numeric_limits<double>::infinity());
    const double uGM = uG * m_candidateMass;
    if (uGM >= tA)
        return false;
    // Accepted once T N passes u G M.
    const SlotLegality giverLegality(after, nGiver);
    double giverMass = 0;
    for (std::size_t i = 0; i < m_agreeing.size() && takerThrough * giverMass <= uGM; ++i)
        if (giverLegality.Allows(m_agreeing[i]))
            giverMass += m_weights[i];
    if (takerThrough * giverMass <= uGM)
        return false;
    do
        after.place[nGiver] = std::int16_t(m_agreeing[PickWeighted(m_weights, agreeing)]);
    while (!giverLegality.Allows(after.place[nGiver]));
    sample.fleet = after;
    sample.masts = others | takerMasts | after.Ship(nGiver).masts;
    return true;
}

// How many of the slot's places hold the cell and stand clear of the forbidden cells; they go
// into m_throughHit.
int FleetSampler::PlacesThrough(int nSlot, int nCell, CellSet forbidden)
{
    const int nSize = kShipSizes[nSlot];
    m_throughHit.clear();
    for (int place : ShipPlacesThrough(nSize, nCell))
        if (!(ShipPlaces(nSize)[place].masts & forbidden))
            m_throughHit.push_back(place);
    return int(m_throughHit.size());
}

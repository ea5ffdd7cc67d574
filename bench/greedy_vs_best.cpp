// How far firing at the likeliest cell is from the best play, measured exactly on boards small
// enough to try every plan:
//
//     greedy_vs_best WIDTH HEIGHT SHIP... [--table-bits N]
//
// e.g. `greedy_vs_best 5 4 3 2 1 1` for a 5-column, 4-row board with ships of 3, 2, 1 and 1
// masts. The placement rules are the game's, on the smaller board: ships are placed from the
// first given, each a chain of side-by-side masts, and every ship's first mast (after the first
// ship) must lie clear of all earlier masts, diagonals included. Every legal fleet is listed and
// each set of masts weighted by the number of fleets that give it, so all chances are exact.
// Answers are hit or miss only. It prints the expected shots to the last mast for greedy firing
// (the likeliest open cell, the first on a tie) and for the best play (every open cell tried at
// every position), which is searched with a table of 2^N positions (default 2^26; the 5 x 4
// boards want 2^28, 6 GiB).
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Cells = std::uint64_t;

Cells Bit(int cell)
{
    return Cells{1} << cell;
}

struct Board {
    int width = 0;
    int height = 0;
    int CellCount() const { return width * height; }
    bool Beside(int a, int b) const
    {
        return std::abs(a / width - b / width) + std::abs(a % width - b % width) == 1;
    }
    Cells Around(int cell) const
    {
        Cells around = 0;
        for (int row = cell / width - 1; row <= cell / width + 1; ++row)
            for (int col = cell % width - 1; col <= cell % width + 1; ++col)
                if (row >= 0 && row < height && col >= 0 && col < width)
                    around |= Bit(row * width + col);
        return around;
    }
};

// Lists every legal fleet as the set of its ships (ships of one size in sorted order, so a
// fleet reached by several placing orders counts once) and sums, per set of masts, the fleets.
class FleetCount {
public:
    FleetCount(const Board& board, std::vector<int> ships) : m_board(board), m_ships(std::move(ships))
    {
        PlaceShip(0, 0, 0);
    }

    std::size_t Fleets() const { return m_fleets.size(); }

    std::map<Cells, double> WeightPerMastSet() const
    {
        std::map<Cells, double> weight;
        for (const auto& fleet : m_fleets) {
            Cells masts = 0;
            for (Cells ship : fleet)
                masts |= ship;
            weight[masts] += 1;
        }
        return weight;
    }

private:
    void PlaceShip(std::size_t ship, Cells masts, Cells blocked)
    {
        if (ship == m_ships.size())
            return Record();
        for (int cell = 0; cell < m_board.CellCount(); ++cell)
            if (!(masts & Bit(cell)) && (ship == 0 || !(blocked & Bit(cell))))
                Extend(ship, cell, Bit(cell), masts | Bit(cell), blocked | m_board.Around(cell));
    }

    void Extend(std::size_t ship, int last, Cells shipCells, Cells masts, Cells blocked)
    {
        if (std::popcount(shipCells) == m_ships[ship]) {
            m_placed.push_back(shipCells);
            PlaceShip(ship + 1, masts, blocked);
            m_placed.pop_back();
            return;
        }
        for (int cell = 0; cell < m_board.CellCount(); ++cell)
            if (!(masts & Bit(cell)) && m_board.Beside(last, cell))
                Extend(ship, cell, shipCells | Bit(cell), masts | Bit(cell), blocked | m_board.Around(cell));
    }

    void Record()
    {
        std::vector<Cells> fleet = m_placed;
        for (std::size_t first = 0; first < fleet.size();) {
            std::size_t end = first;
            while (end < fleet.size() && m_ships[end] == m_ships[first])
                ++end;
            std::sort(fleet.begin() + first, fleet.begin() + end);
            first = end;
        }
        m_fleets.insert(std::move(fleet));
    }

    Board m_board;
    std::vector<int> m_ships;
    std::vector<Cells> m_placed;
    std::set<std::vector<Cells>> m_fleets;
};

// The expected shots to the last mast from a position, a position being the mast sets still
// consistent with every answer. Positions are remembered by a 128-bit key summed over their
// sets, in one open-addressed table.
class Search {
public:
    Search(const std::map<Cells, double>& weights, int tableBits)
        : m_slots(std::size_t{1} << tableBits), m_mask(m_slots.size() - 1)
    {
        std::uint64_t state = 0x9E3779B97F4A7C15ull;
        const auto next = [&state] {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return state;
        };
        for (const auto& [masts, weight] : weights) {
            m_masts.push_back(masts);
            m_weight.push_back(weight);
            m_keyLow.push_back(next());
            m_keyHigh.push_back(next());
        }
    }

    double Expected(bool greedy)
    {
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_used = 0;
        std::vector<int> all(m_masts.size());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = int(i);
        m_greedy = greedy;
        return Shots(all);
    }

    std::size_t Positions() const { return m_used; }

private:
    struct Slot {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        float shots = 0;
    };

    // Cells that every consistent set has as a mast are fired at without choice (each costs a
    // shot and tells nothing); cells that none has are never fired at. Only the rest is a choice,
    // and what it costs depends on the consistent sets alone, which is what the table keys on.
    double Shots(const std::vector<int>& sets)
    {
        Cells inAll = ~Cells{0};
        Cells inAny = 0;
        for (int set : sets) {
            inAll &= m_masts[set];
            inAny |= m_masts[set];
        }
        const Cells open = inAny & ~inAll;
        const Cells certain = inAll & ~m_fired;
        if (!open)
            return std::popcount(certain);
        Slot& slot = Find(sets);
        if (slot.low || slot.high)
            return std::popcount(certain) + slot.shots;
        const Cells before = m_fired;
        m_fired |= certain;
        const double best = m_greedy ? Fire(sets, Likeliest(sets, open)) : Best(sets, open);
        m_fired = before;
        Store(sets, best);
        return std::popcount(certain) + best;
    }

    double Best(const std::vector<int>& sets, Cells open)
    {
        double best = 1e300;
        for (int cell = 0; cell < 64; ++cell)
            if (open & Bit(cell))
                best = std::min(best, Fire(sets, cell));
        return best;
    }

    int Likeliest(const std::vector<int>& sets, Cells open) const
    {
        int likeliest = -1;
        double most = -1;
        for (int cell = 0; cell < 64; ++cell) {
            if (!(open & Bit(cell)))
                continue;
            double weight = 0;
            for (int set : sets)
                if (m_masts[set] & Bit(cell))
                    weight += m_weight[set];
            if (weight > most + 1e-9) {
                most = weight;
                likeliest = cell;
            }
        }
        return likeliest;
    }

    double Fire(const std::vector<int>& sets, int cell)
    {
        std::vector<int> hit, miss;
        double hitWeight = 0, total = 0;
        for (int set : sets) {
            total += m_weight[set];
            if (m_masts[set] & Bit(cell)) {
                hit.push_back(set);
                hitWeight += m_weight[set];
            } else {
                miss.push_back(set);
            }
        }
        const Cells before = m_fired;
        m_fired |= Bit(cell);
        const double pHit = hitWeight / total;
        const double shots = 1 + pHit * Shots(hit) + (1 - pHit) * Shots(miss);
        m_fired = before;
        return shots;
    }

    Slot& Find(const std::vector<int>& sets)
    {
        const auto [low, high] = Key(sets);
        for (std::size_t i = low & m_mask;; i = (i + 1) & m_mask)
            if ((m_slots[i].low == low && m_slots[i].high == high) || !(m_slots[i].low | m_slots[i].high))
                return m_slots[i];
    }

    void Store(const std::vector<int>& sets, double shots)
    {
        Slot& slot = Find(sets);
        std::tie(slot.low, slot.high) = Key(sets);
        slot.shots = float(shots);
        if (++m_used > m_mask / 10 * 9) {
            std::fprintf(stderr, "the table is full: give a larger --table-bits\n");
            std::exit(1);
        }
    }

    std::pair<std::uint64_t, std::uint64_t> Key(const std::vector<int>& sets) const
    {
        std::uint64_t low = 1, high = 1;
        for (int set : sets) {
            low ^= m_keyLow[set];
            high += m_keyHigh[set];
        }
        return {low, high};
    }

    std::vector<Cells> m_masts;
    std::vector<double> m_weight;
    std::vector<std::uint64_t> m_keyLow, m_keyHigh;
    std::vector<Slot> m_slots;
    std::size_t m_mask;
    std::size_t m_used = 0;
    Cells m_fired = 0;
    bool m_greedy = false;
};

int Usage()
{
    std::fprintf(stderr, "usage: greedy_vs_best WIDTH HEIGHT SHIP... [--table-bits N]\n"
                         "  a board of at most 64 cells; each SHIP is its number of masts\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<int> numbers;
    int tableBits = 26;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--table-bits" && i + 1 < argc)
            tableBits = std::atoi(argv[++i]);
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    if (numbers.size() < 3 || tableBits < 10 || tableBits > 34)
        return Usage();
    const Board board{numbers[0], numbers[1]};
    const std::vector<int> ships(numbers.begin() + 2, numbers.end());
    if (board.width < 1 || board.height < 1 || board.CellCount() > 64 ||
        std::any_of(ships.begin(), ships.end(), [](int masts) { return masts < 1; }))
        return Usage();

    const FleetCount fleets(board, ships);
    const auto weights = fleets.WeightPerMastSet();
    std::printf("board %d x %d, ships", board.width, board.height);
    for (int masts : ships)
        std::printf(" %d", masts);
    std::printf(": %zu legal fleets, %zu sets of masts\n", fleets.Fleets(), weights.size());
    if (weights.empty())
        return 0;

    Search search(weights, tableBits);
    const double greedy = search.Expected(true);
    std::printf("greedy:    %.4f shots\n", greedy);
    std::fflush(stdout);
    const double best = search.Expected(false);
    std::printf("best play: %.4f shots (%zu positions)\n", best, search.Positions());
    std::printf("greedy's excess: %.4f shots, %.2f %%\n", greedy - best, 100 * (greedy - best) / greedy);
}

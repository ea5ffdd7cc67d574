// The rest of a fleet a player has begun, drawn for the window's random placement: it always
// follows the placement rules, it is drawn uniformly among the legal rests, and it is the
// computer's own draw of a fleet when nothing is placed.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "dialog/Board.h"
#include "rules/Fleet.h"

namespace {

using Clicks = std::vector<int>;

bool IsFirstMastOfShip(int nMasts)
{
    return nMasts == 0 || nMasts == 4 || nMasts == 7 || nMasts == 10 || nMasts == 12 || nMasts == 14 ||
           nMasts >= 16;
}

bool SideBySide(int a, int b)
{
    return (a / 10 == b / 10 && std::abs(a - b) == 1) || std::abs(a - b) == 10;
}

bool Touch(int a, int b)
{
    return std::abs(a / 10 - b / 10) <= 1 && std::abs(a % 10 - b % 10) <= 1;
}

// A board placed click by click under the window's rules: a mast only on a cell without one,
// a ship's later masts beside the mast before, a new ship's first mast clear of every mast.
class RuleBoard {
public:
    bool Accepts(int nCell) const
    {
        if (nCell < 0 || nCell >= kCells || m_cells[nCell] == kMast)
            return false;
        const int n = int(m_clicks.size());
        if (IsFirstMastOfShip(n))
            return n == 0 || m_cells[nCell] != kBlocked;
        return SideBySide(nCell, m_clicks.back());
    }
    void Place(int nCell)
    {
        m_clicks.push_back(nCell);
        for (int cell = 0; cell < kCells; ++cell)
            if (Touch(cell, nCell) && m_cells[cell] != kMast)
                m_cells[cell] = kBlocked;
        m_cells[nCell] = kMast;
    }
    bool PlaceAll(const Clicks& clicks)
    {
        for (int cell : clicks) {
            if (!Accepts(cell))
                return false;
            Place(cell);
        }
        return true;
    }
    const Clicks& Placed() const { return m_clicks; }
    bool IsFree(int nCell) const { return m_cells[nCell] == kFree; }

private:
    int m_cells[kCells] = {};
    Clicks m_clicks;
};

// Clicks chosen at random among those the rules accept, as a careless player makes them.
Clicks RandomLegalClicks(std::mt19937_64& random, int nCount)
{
    RuleBoard board;
    while (int(board.Placed().size()) < nCount) {
        Clicks accepted;
        for (int cell = 0; cell < kCells; ++cell)
            if (board.Accepts(cell))
                accepted.push_back(cell);
        if (accepted.empty())
            break;
        board.Place(accepted[std::uniform_int_distribution<std::size_t>(0, accepted.size() - 1)(random)]);
    }
    return board.Placed();
}

// Pearson's statistic of the counts against the expected shares.
double ChiSquare(const std::vector<double>& counts, const std::vector<double>& shares)
{
    double total = 0;
    for (double c : counts)
        total += c;
    double chi = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double expected = total * shares[i];
        chi += (counts[i] - expected) * (counts[i] - expected) / expected;
    }
    return chi;
}

// Far in the tail of the chi-square distribution of the degrees of freedom (about four
// standard deviations): a uniform draw passes with a fixed seed, a biased one does not.
double ChiSquareLimit(std::size_t nDegrees)
{
    return double(nDegrees) + 4.0 * std::sqrt(2.0 * double(nDegrees));
}

// The fleet drawn by the careless player's random clicks up to the point where no click is
// legal any more: the rest must be drawn without refusal at every point before.
TEST(RestOfFleet, from_any_point_of_a_placement_the_rest_follows_the_rules_to_twenty_masts)
{
    std::mt19937_64 random(5);
    for (int nTrial = 0; nTrial < 300; ++nTrial) {
        const Clicks placed = RandomLegalClicks(random, nTrial % (kFleetMasts + 1));
        const std::optional<Clicks> rest = DrawRestOfFleet(placed, random);
        ASSERT_TRUE(rest) << "no rest after " << placed.size() << " masts";
        RuleBoard board;
        ASSERT_TRUE(board.PlaceAll(placed));
        ASSERT_TRUE(board.PlaceAll(*rest)) << "a drawn click was refused after " << placed.size() << " masts";
        EXPECT_EQ(board.Placed().size(), std::size_t(kFleetMasts));
    }
}

TEST(RestOfFleet, drawn_from_nothing_is_the_computer_s_own_draw_of_a_fleet)
{
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        std::mt19937_64 forWindow(seed), forComputer(seed);
        const std::optional<Clicks> clicks = DrawRestOfFleet({}, forWindow);
        ASSERT_TRUE(clicks);
        CellSet masts = 0;
        for (int cell : *clicks)
            masts |= Bit(cell);
        EXPECT_EQ(masts, DrawFleet(forComputer).Masts());
    }
}

// Two one-masters are left; every pair of free cells that do not touch is a legal rest, and
// each must come up equally often. The free cells lie so that placing one after the other,
// each uniformly among the cells left, would favour some pairs far beyond this test's limit.
// Whether the rest is drawn (where legal rests are many) or picked from the list of all of them
// (where they are few), the result must be the same uniform choice.
class RestDrawnOrListed : public ::testing::TestWithParam<int> {
protected:
    std::optional<Clicks> Rest(const Clicks& placed, std::mt19937_64& random)
    {
        return GetParam() < 0 ? DrawRestOfFleet(placed, random) : DrawRestOfFleet(placed, random, GetParam());
    }
};
INSTANTIATE_TEST_SUITE_P(Way, RestDrawnOrListed, ::testing::Values(-1, 0),
                         [](const auto& info) { return info.param < 0 ? "drawn" : "listed"; });

TEST_P(RestDrawnOrListed, the_last_ships_are_uniform_among_the_legal_rests)
{
    const Clicks placed = {8, 7, 17, 16, 48, 58, 57, 82, 81, 80, 54, 44, 85, 84, 41, 31, 0, 14};
    RuleBoard board;
    ASSERT_TRUE(board.PlaceAll(placed));
    std::map<std::pair<int, int>, std::size_t> index;
    for (int a = 0; a < kCells; ++a)
        for (int b = a + 1; b < kCells; ++b)
            if (board.IsFree(a) && board.IsFree(b) && !Touch(a, b))
                index.emplace(std::pair{a, b}, index.size());
    ASSERT_GT(index.size(), 20u);

    std::mt19937_64 random(17);
    std::vector<double> counts(index.size());
    const int nDraws = 150 * int(index.size());
    for (int i = 0; i < nDraws; ++i) {
        const std::optional<Clicks> rest = Rest(placed, random);
        ASSERT_TRUE(rest && rest->size() == 2u);
        const auto found = index.find(std::minmax((*rest)[0], (*rest)[1]));
        ASSERT_NE(found, index.end()) << "not a legal rest";
        ++counts[found->second];
    }
    const std::vector<double> shares(index.size(), 1.0 / double(index.size()));
    EXPECT_LT(ChiSquare(counts, shares), ChiSquareLimit(index.size() - 1));
}

// The ship under way can go on in several ways, and each leaves room for a different number
// of ways to place the four one-masters after it. A fleet drawn uniformly picks each way in
// proportion to those numbers, not each way equally often.
TEST(RestOfFleet, the_ship_under_way_goes_on_in_proportion_to_the_fleets_each_way_leaves)
{
    // The four-master, both three-masters and two two-masters are placed, and the first mast of
    // the third two-master, whose second mast may go up, down, left or right.
    const Clicks placed = {0, 1, 2, 3, 20, 21, 22, 5, 6, 7, 40, 41, 60, 61, 44};
    RuleBoard board;
    ASSERT_TRUE(board.PlaceAll(placed));

    std::vector<int> ways;
    std::vector<double> fleets;
    for (int next : {34, 54, 43, 45}) {
        if (!board.Accepts(next))
            continue;
        RuleBoard after = board;
        after.Place(next);
        Clicks free;
        for (int cell = 0; cell < kCells; ++cell)
            if (after.IsFree(cell))
                free.push_back(cell);
        // Four one-masters: sets of four free cells, none touching another.
        double nSets = 0;
        const std::size_t n = free.size();
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = a + 1; b < n; ++b) {
                if (Touch(free[a], free[b]))
                    continue;
                for (std::size_t c = b + 1; c < n; ++c) {
                    if (Touch(free[a], free[c]) || Touch(free[b], free[c]))
                        continue;
                    for (std::size_t d = c + 1; d < n; ++d)
                        nSets +=
                            !Touch(free[a], free[d]) && !Touch(free[b], free[d]) && !Touch(free[c], free[d]);
                }
            }
        ways.push_back(next);
        fleets.push_back(nSets);
    }
    ASSERT_EQ(ways.size(), 4u);
    double total = 0;
    for (double f : fleets)
        total += f;
    std::vector<double> shares;
    for (double f : fleets)
        shares.push_back(f / total);
    // The ways differ enough that drawing each equally often would be caught.
    ASSERT_GT(ChiSquare(std::vector<double>(4, 2000.0), shares), 4 * ChiSquareLimit(3));

    std::mt19937_64 random(23);
    std::vector<double> counts(4);
    for (int i = 0; i < 8000; ++i) {
        const std::optional<Clicks> rest = DrawRestOfFleet(placed, random);
        ASSERT_TRUE(rest && !rest->empty());
        const auto way = std::find(ways.begin(), ways.end(), rest->front());
        ASSERT_NE(way, ways.end());
        ++counts[std::size_t(way - ways.begin())];
    }
    EXPECT_LT(ChiSquare(counts, shares), ChiSquareLimit(3));
}

TEST(RestOfFleet, clicks_that_no_legal_fleet_begins_with_give_nothing)
{
    struct Case {
        const char* name;
        Clicks placed;
    };
    const Case cases[] = {
        // Legal so far, but the two one-masters left have no free cell.
        {"no room left", {88, 87, 86, 85, 71, 81, 82, 58, 48, 47, 54, 55, 18, 17, 24, 14, 41, 11}},
        {"a mast placed twice", {0, 1, 0}},
        {"a whole ship that is no chain", {0, 1, 2, 13}},
        {"a cell off the board", {0, 1, 100}},
    };
    std::mt19937_64 random(3);
    for (const Case& c : cases)
        EXPECT_FALSE(DrawRestOfFleet(c.placed, random)) << c.name;
}

}  // namespace

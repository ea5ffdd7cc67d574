// The game's rules on their own: the cells' names both ways, the tables worked out from the
// fleet's make-up, and, as tables over the board arrays, where the next mast may stand, what a
// mast blocks, how a shot is judged. Then the fleets: every place a ship can take, which fleets
// the placement rules allow (against the rules tried in every order), the fleets drawn for the
// computer (legal, varied, complete in shape), and the rest of a fleet a player has begun, drawn
// for the window's random placement: it always follows the placement rules, it is drawn
// uniformly among the legal rests, and it is the computer's own draw when nothing is placed.
#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FleetKit.h"
#include "rules/Board.h"
#include "rules/FleetDrawing.h"
#include "rules/Legality.h"
#include "rules/Rules.h"

namespace {

using namespace fleetkit;
using Clicks = std::vector<int>;

int IndexOf(const std::string& name)
{
    return CellIndex(name.c_str(), int(name.size()));
}
bool IsName(const std::string& name)
{
    return IsCellName(name.c_str(), int(name.size()));
}

// A board placed click by click as the window places it: each mast only where the rules allow.
class RuleBoard {
public:
    bool Accepts(int nCell) const
    {
        return nCell >= 0 && nCell < kCells && int(m_clicks.size()) < kFleetMasts &&
               JudgeMast(m_board, m_order, int(m_clicks.size()), nCell) == MastVerdict::Allowed;
    }
    void Place(int nCell)
    {
        m_order[m_clicks.size()] = nCell;
        m_clicks.push_back(nCell);
        PlaceMast(m_board, nCell);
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
    bool IsFree(int nCell) const { return m_board[nCell] == kFree; }

private:
    BoardArray m_board = {};
    MastOrder m_order = {};
    Clicks m_clicks;
};

// ---- Cell names ------------------------------------------------------------------------------

TEST(CellNames, the_corners_and_b7_convert_both_ways)
{
    struct Row {
        int index;
        const char* name;
    };
    const std::vector<Row> rows = {{0, "A1"},  {9, "J1"},  {90, "A10"}, {99, "J10"},
                                   {61, "B7"}, {10, "A2"}, {89, "J9"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(CellName(row.index), row.name);
        EXPECT_TRUE(IsName(row.name));
        EXPECT_EQ(IndexOf(row.name), row.index);
    }
}

TEST(CellNames, every_cell_has_a_name_that_leads_back_to_it)
{
    for (int i = 0; i < kCells; ++i) {
        const std::string name = CellName(i);
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsName(name));
        EXPECT_EQ(IndexOf(name), i);
        EXPECT_EQ(name.size(), i >= 90 ? 3u : 2u);
    }
}

// The board's eight symmetries: mirrors left to right and top to bottom, the turn about the main
// diagonal, and each twice over is no change.
TEST(CellNames, the_board_s_symmetries_carry_each_cell_where_its_mirror_stands)
{
    struct Case {
        const char* cell;
        int nSymmetry;
        const char* image;
    };
    const Case cases[] = {
        {"A1", 0, "A1"}, {"A1", 1, "J1"}, {"A1", 2, "A10"}, {"A1", 3, "J10"}, {"B1", 4, "A2"},
        {"B7", 1, "I7"}, {"B7", 2, "B4"}, {"B7", 4, "G2"},  {"B7", 7, "D9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CellName(SymmetricCell(IndexOf(c.cell), c.nSymmetry)), c.image)
            << c.cell << " " << c.nSymmetry;
    for (int nSymmetry = 0; nSymmetry < 8; ++nSymmetry) {
        std::set<int> images;
        for (int i = 0; i < kCells; ++i) {
            images.insert(SymmetricCell(i, nSymmetry));
            if (nSymmetry <= 4)
                EXPECT_EQ(SymmetricCell(SymmetricCell(i, nSymmetry), nSymmetry), i)
                    << "a mirror undoes itself";
        }
        EXPECT_EQ(images.size(), std::size_t(kCells)) << "every cell has its own image";
    }
}

// A name of three characters is in row 10 by its length alone: only its letter is read.
TEST(CellNames, a_three_character_name_is_read_from_its_letter_alone)
{
    struct Row {
        const char* name;
        int index;
    };
    const std::vector<Row> rows = {{"A10", 90}, {"C10", 92}, {"J10", 99}, {"C99", 92}, {"E1x", 94}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(IndexOf(row.name), row.index);
    }
}

TEST(CellNames, names_outside_a1_to_j10_are_refused)
{
    const std::vector<std::string> refused = {
        "",    "A",   "a1", "j10", "K1", "@1",  "A0",  "A11", "A100", "A10x", "B07",
        "B7 ", " B7", "1A", "AA",  "A:", "J01", "A1 ", "Z10", "A20",  "A1\t", std::string{'A', '\0', '1'},
    };
    for (const std::string& name : refused) {
        SCOPED_TRACE("\"" + name + "\"");
        EXPECT_FALSE(IsName(name));
    }
}

// ---- The fleet's make-up ---------------------------------------------------------------------

// Four masts, three, three, two, two, two and four one-masters, in that order.
TEST(FleetMakeup, the_tables_worked_out_from_the_ship_sizes_follow_them)
{
    EXPECT_EQ(kShips, 10);
    EXPECT_EQ(kFleetMasts, 20);
    EXPECT_EQ(kLargestShip, 4);
    EXPECT_EQ(std::vector<int>(kSlotStart.begin(), kSlotStart.end()),
              (std::vector<int>{0, 4, 7, 10, 12, 14, 16, 17, 18, 19, 20}));
    EXPECT_EQ(std::vector<int>(kFirstOfSize.begin(), kFirstOfSize.end()),
              (std::vector<int>{0, 1, 1, 3, 3, 3, 6, 6, 6, 6}));
    std::vector<std::pair<int, int>> groups;
    for (const SizeGroup& group : kSizeGroups)
        groups.emplace_back(group.first, group.end);
    EXPECT_EQ(groups, (std::vector<std::pair<int, int>>{{0, 1}, {1, 3}, {3, 6}, {6, 10}}));
    EXPECT_EQ(kMostOfOneSize, 4);
    std::vector<int> firstMasts;
    for (int nMasts = 0; nMasts < kFleetMasts; ++nMasts)
        if (IsFirstMastOfShip(nMasts))
            firstMasts.push_back(nMasts);
    EXPECT_EQ(firstMasts, (std::vector<int>{0, 4, 7, 10, 12, 14, 16, 17, 18, 19}));
}

// ---- The rules, cell by cell ------------------------------------------------------------------

// A board with these masts placed, in this order, as the rules place them.
struct Placed {
    BoardArray board = {};
    MastOrder order = {};
    int nMasts = 0;

    explicit Placed(const Clicks& clicks)
    {
        for (int cell : clicks) {
            order[nMasts++] = cell;
            PlaceMast(board, cell);
        }
    }
};

struct MastCase {
    const char* name;
    Clicks placed;
    int nCell;
    MastVerdict verdict;
};

TEST(Rules, the_next_mast_passes_the_rules_in_their_order)
{
    const MastCase cases[] = {
        {"the first mast anywhere", {}, 55, MastVerdict::Allowed},
        {"a mast on a mast", {0}, 0, MastVerdict::MastTaken},
        {"the next mast beside the last, in its row", {0}, 1, MastVerdict::Allowed},
        {"the next mast beside the last, in its column", {0}, 10, MastVerdict::Allowed},
        {"the next mast on the diagonal", {0}, 11, MastVerdict::NotBeside},
        {"the next mast two cells on", {0}, 2, MastVerdict::NotBeside},
        {"the next mast beside an earlier mast of the ship, not the last",
         {0, 1, 2},
         10,
         MastVerdict::NotBeside},
        {"a row does not run on into the next", {7, 8, 9}, 10, MastVerdict::NotBeside},
        {"nor back", {30, 20, 10}, 9, MastVerdict::NotBeside},
        {"a ship bends into a square", {0, 1, 11}, 10, MastVerdict::Allowed},
        {"a new ship beside an earlier one", {0, 1, 2, 3}, 4, MastVerdict::TooClose},
        {"a new ship on the diagonal of an earlier one", {0, 1, 2, 3}, 14, MastVerdict::TooClose},
        {"a new ship one cell clear", {0, 1, 2, 3}, 5, MastVerdict::Allowed},
        {"a new ship's later mast beside an earlier ship", {0, 1, 2, 3, 20}, 10, MastVerdict::Allowed},
        {"a mast taken is told before the chain", {0, 1, 2, 3, 20, 21}, 2, MastVerdict::MastTaken},
        {"a one-master clear of all",
         {0, 1, 2, 3, 20, 21, 22, 5, 6, 7, 40, 41, 43, 44, 46, 47},
         60,
         MastVerdict::Allowed},
        {"a one-master beside another",
         {0, 1, 2, 3, 20, 21, 22, 5, 6, 7, 40, 41, 43, 44, 46, 47, 60},
         61,
         MastVerdict::TooClose},
    };
    for (const MastCase& c : cases) {
        const Placed placed(c.placed);
        EXPECT_EQ(JudgeMast(placed.board, placed.order, placed.nMasts, c.nCell), c.verdict) << c.name;
    }
}

struct BlockingCase {
    const char* name;
    int nMast;
    std::set<int> blocked;
};

TEST(Rules, a_mast_blocks_exactly_the_cells_around_it_on_the_board)
{
    const BlockingCase cases[] = {
        {"interior F6", 55, {44, 45, 46, 54, 56, 64, 65, 66}},
        {"top edge E1", 4, {3, 5, 13, 14, 15}},
        {"bottom edge F10", 95, {84, 85, 86, 94, 96}},
        {"left edge A6", 50, {40, 41, 51, 60, 61}},
        {"right edge J6", 59, {48, 49, 58, 68, 69}},
        {"corner A1", 0, {1, 10, 11}},
        {"corner J1", 9, {8, 18, 19}},
        {"corner A10", 90, {80, 81, 91}},
        {"corner J10", 99, {88, 89, 98}},
    };
    for (const BlockingCase& c : cases) {
        BoardArray board = {};
        PlaceMast(board, c.nMast);
        for (int cell = 0; cell < kCells; ++cell)
            EXPECT_EQ(board[cell], cell == c.nMast         ? kMast
                                   : c.blocked.count(cell) ? kBlocked
                                                           : kFree)
                << c.name << ", cell " << cell;
    }
}

TEST(Rules, blocking_never_overwrites_a_mast)
{
    BoardArray board = {};
    PlaceMast(board, 0);
    PlaceMast(board, 1);
    EXPECT_EQ(board[0], kMast);
    EXPECT_EQ(board[1], kMast);
    MarkCell(board, 1, kBlocked);
    EXPECT_EQ(board[1], kMast);
}

TEST(Rules, a_shot_is_judged_against_the_fleet_and_a_mast_counts_once)
{
    BoardArray fleet = {};
    fleet[61] = kMast;
    struct ShotCase {
        const char* name;
        int nCell;
        bool bHit;
        int nHitsAfter;
        int nMarkAfter;
    };
    const ShotCase shots[] = {
        {"water", 0, false, 0, kMiss},
        {"the mast", 61, true, 1, kHit},
        {"the mast again: a hit that counts no more", 61, true, 1, kHit},
        {"water again", 0, false, 1, kMiss},
    };
    BoardArray record = {};
    int nHits = 0;
    for (const ShotCase& shot : shots) {
        EXPECT_EQ(JudgeShot(fleet, record, nHits, shot.nCell), shot.bHit) << shot.name;
        EXPECT_EQ(nHits, shot.nHitsAfter) << shot.name;
        EXPECT_EQ(record[shot.nCell], shot.nMarkAfter) << shot.name;
    }
    EXPECT_FALSE(IsFleetSunk(kFleetMasts - 1));
    EXPECT_TRUE(IsFleetSunk(kFleetMasts));
}

// ---- Ship places and legality ----------------------------------------------------------------

TEST(ShipPlaces, every_chain_shape_is_a_place_and_the_t_shape_is_not)
{
    // Four masts: 140 straight, 81 squares, 576 L and 288 S shapes; the T has no chain through it.
    const struct {
        int nSize;
        std::size_t nPlaces;
    } rows[] = {{1, 100}, {2, 180}, {3, 160 + 324}, {4, 140 + 81 + 576 + 288}};
    for (const auto& row : rows)
        EXPECT_EQ(ShipPlaces(row.nSize).size(), row.nPlaces) << "size " << row.nSize;
    for (const ShipPlace& place : ShipPlaces(4))
        EXPECT_NE(place.masts, CellsOf({1, 10, 11, 12})) << "the T shape";
}

TEST(ShipPlaces, a_square_starts_anywhere_and_an_l_only_at_its_two_ends)
{
    EXPECT_EQ(ShipPlaces(4)[PlaceOf(4, CellsOf({0, 1, 10, 11}))].starts, CellsOf({0, 1, 10, 11}));
    EXPECT_EQ(ShipPlaces(4)[PlaceOf(4, CellsOf({0, 10, 20, 21}))].starts, CellsOf({0, 21}));
    EXPECT_EQ(ShipPlaces(3)[PlaceOf(3, CellsOf({0, 1, 11}))].starts, CellsOf({0, 11}));
}

TEST(Legality, legality_follows_the_window_s_first_mast_rule)
{
    struct Row {
        const char* name;
        std::vector<Cells> ships;
        bool bLegal;
    };
    std::vector<Row> rows = {
        {"ships apart", kApart, true},
        // The L three-master 15, 14, 4 starts at 15, clear of the four-master, and ends beside it.
        {"a later mast beside an earlier ship",
         {{0, 1, 2, 3}, {4, 14, 15}, {20, 21, 22}, {27, 28}, {40, 41}, {60, 61}, {43}, {45}, {47}, {49}},
         true},
        // Both ends of the L 4, 14, 13 lie next to the four-master.
        {"a first mast beside an earlier ship, whichever end",
         {{0, 1, 2, 3}, {4, 14, 13}, {20, 21, 22}, {27, 28}, {40, 41}, {60, 61}, {43}, {45}, {47}, {49}},
         false},
        // 36, 35 starts clear of 24, 34 and ends beside it; the other order cannot work.
        {"two-masters that touch, one placed before the other",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 34}, {35, 36}, {40, 41}, {60}, {62}, {64}, {66}},
         true},
        {"a one-master beside a ship",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {42}, {45}, {47}, {49}},
         false},
        {"one-masters diagonally next to each other",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {43}, {54}, {47}, {49}},
         false},
        {"ships sharing a cell",
         {{0, 1, 2, 3}, {3, 13, 23}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {43}, {45}, {47}, {49}},
         false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(IsLegal(MakeFleet(row.ships)), row.bLegal) << row.name;
        EXPECT_EQ(IsLegalByEveryOrder(MakeFleet(row.ships)), row.bLegal) << row.name << ", every order tried";
    }
}

// The legality check searches one order per size and settles most fleets without a search; it
// must answer as trying every order of the ships does, on legal fleets and on the many near misses
// that one to three ships moved at random make, ships that share a cell among them.
TEST(Legality, the_legality_check_agrees_with_trying_every_order)
{
    std::mt19937_64 random(11);
    int nLegal = 0;
    int nIllegal = 0;
    for (int i = 0; i < 20000; ++i) {
        Fleet fleet = DrawFleet(random);
        const int nMoved = int(random() % 4);
        for (int n = 0; n < nMoved; ++n)
            MoveAnywhere(fleet, int(random() % kShips), random);
        const bool bLegal = IsLegalByEveryOrder(fleet);
        ASSERT_EQ(IsLegal(fleet), bLegal) << "fleet " << i;
        // The search alone, for ships that share no cell.
        if (CountCells(fleet.Masts()) == kFleetMasts) {
            ASSERT_EQ(HasPlacementOrder(fleet), bLegal) << "fleet " << i;
        }
        (bLegal ? nLegal : nIllegal) += 1;
    }
    // Both answers must have been put to the test many times over.
    EXPECT_GT(nLegal, 1000);
    EXPECT_GT(nIllegal, 1000);
}

// The sampler lists the places a ship may take with the other nine held still through a check
// that works out once what they fix; for every place it must answer as the full check does. The
// nine come from drawn fleets, some with a second ship moved as long as the nine stay legal, so
// that ships touch, block each other's first masts and leave some ship a single one.
TEST(Legality, a_ship_moved_alone_is_judged_as_the_whole_fleet_is)
{
    std::mt19937_64 random(13);
    int nLegal = 0;
    int nIllegal = 0;
    for (int i = 0; i < 300; ++i) {
        Fleet fleet = DrawFleet(random);
        const int slot = int(random() % kShips);
        if (i % 2 == 1) {
            Fleet stirred = fleet;
            const int other = int(random() % kShips);
            MoveAnywhere(stirred, other, random);
            if (other != slot && HasPlacementOrderWithout(stirred, slot) &&
                CountCells(stirred.Masts() & ~stirred.Ship(slot).masts) == kFleetMasts - kShipSizes[slot])
                fleet = stirred;
        }
        const CellSet others = fleet.Masts() & ~fleet.Ship(slot).masts;
        const SlotLegality legality(fleet, slot);
        for (int place = 0; place < int(ShipPlaces(kShipSizes[slot]).size()); ++place) {
            if (ShipPlaces(kShipSizes[slot])[std::size_t(place)].masts & others)
                continue;
            fleet.place[slot] = std::int16_t(place);
            const bool bLegal = IsLegalByEveryOrder(fleet);
            ASSERT_EQ(legality.Allows(place), bLegal)
                << "fleet " << i << ", slot " << slot << ", place " << place;
            (bLegal ? nLegal : nIllegal) += 1;
        }
    }
    EXPECT_GT(nLegal, 10000);
    EXPECT_GT(nIllegal, 10000);
}

// Before a ship is placed anew the sampler asks whether the other nine stand legal. In a fleet
// that only one pair of ships makes illegal, leaving out either of the two mends it and leaving
// out any other ship does not.
TEST(Legality, leaving_a_ship_out_judges_the_other_nine)
{
    struct Row {
        const char* name;
        std::vector<Cells> ships;
        std::set<int> mendingSlots;
    };
    const std::vector<Row> rows = {
        {"ships apart", kApart, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"the L three-master's first mast beside the four-master",
         {{0, 1, 2, 3}, {4, 14, 13}, {20, 21, 22}, {27, 28}, {40, 41}, {60, 61}, {43}, {45}, {47}, {49}},
         {0, 1}},
        {"a one-master beside a two-master",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {42}, {45}, {47}, {49}},
         {5, 6}},
        {"one-masters diagonally next to each other",
         {{0, 1, 2, 3}, {5, 6, 7}, {20, 21, 22}, {24, 25}, {27, 28}, {40, 41}, {43}, {54}, {47}, {49}},
         {6, 7}},
    };
    for (const Row& row : rows) {
        const Fleet fleet = MakeFleet(row.ships);
        for (int slot = 0; slot < kShips; ++slot)
            EXPECT_EQ(HasPlacementOrderWithout(fleet, slot), row.mendingSlots.count(slot) == 1)
                << row.name << ", slot " << slot << " left out";
    }
}

TEST(DrawnFleet, drawn_fleets_are_legal_and_reach_bent_and_touching_shapes)
{
    std::mt19937_64 random(7);
    std::set<int> fourMasterShapes;  // by the number of distinct rows and columns it spans
    bool bBentThree = false;
    bool bTouching = false;
    for (int i = 0; i < 2000; ++i) {
        const Fleet fleet = DrawFleet(random);
        ASSERT_TRUE(IsLegalByEveryOrder(fleet));
        ASSERT_EQ(CountCells(fleet.Masts()), kFleetMasts);
        const ShipPlace& four = fleet.Ship(0);
        std::set<int> rows, columns;
        for (int k = 0; k < 4; ++k) {
            rows.insert(four.cells[k] / 10);
            columns.insert(four.cells[k] % 10);
        }
        fourMasterShapes.insert(int(rows.size() * 10 + columns.size()));
        for (int slot : {1, 2})
            bBentThree = bBentThree || (fleet.Ship(slot).cells[0] / 10 != fleet.Ship(slot).cells[2] / 10 &&
                                        fleet.Ship(slot).cells[0] % 10 != fleet.Ship(slot).cells[2] % 10);
        for (int a = 0; a < kShips; ++a)
            for (int b = 0; b < kShips; ++b)
                bTouching = bTouching || (a != b && (fleet.Ship(a).halo & fleet.Ship(b).masts));
    }
    // Straight (1 x 4 and 4 x 1), square (2 x 2), and L or S (2 x 3 and 3 x 2).
    EXPECT_EQ(fourMasterShapes, (std::set<int>{14, 41, 22, 23, 32}));
    EXPECT_TRUE(bBentThree);
    EXPECT_TRUE(bTouching);
}

TEST(Legality, the_click_order_places_each_ship_as_a_chain_with_its_first_mast_clear)
{
    std::mt19937_64 random(11);
    for (int i = 0; i < 300; ++i) {
        const Fleet fleet = DrawFleet(random);
        const auto clicks = ClickOrder(fleet);
        CellSet placed = 0;
        CellSet blocked = 0;
        int nMast = 0;
        for (int size : kShipSizes) {
            ASSERT_FALSE(blocked & Bit(clicks[nMast])) << "first mast of a ship on a blocked cell";
            for (int k = 0; k < size; ++k, ++nMast) {
                const int cell = clicks[nMast];
                ASSERT_FALSE(placed & Bit(cell));
                if (k > 0) {
                    const int previous = clicks[nMast - 1];
                    const bool bBeside = (cell / 10 == previous / 10 && std::abs(cell - previous) == 1) ||
                                         std::abs(cell - previous) == 10;
                    ASSERT_TRUE(bBeside) << "mast " << nMast << " does not follow the previous one";
                }
                placed |= Bit(cell);
            }
            for (int m = nMast - size; m < nMast; ++m)
                for (int r = clicks[m] / 10 - 1; r <= clicks[m] / 10 + 1; ++r)
                    for (int c = clicks[m] % 10 - 1; c <= clicks[m] % 10 + 1; ++c)
                        if (r >= 0 && r < 10 && c >= 0 && c < 10)
                            blocked |= Bit(r * 10 + c);
        }
        EXPECT_EQ(placed, fleet.Masts());
    }
}

// ---- The rest of a fleet ----------------------------------------------------------------------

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

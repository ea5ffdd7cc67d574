// The board's stateless rules: cell names both ways, which names are cells at all, the boxes
// the window builds for its 200 cells, and the hit test over them.
#include <string>
#include <vector>

#include "Fixtures.h"

using testkit::MainWindowTest;

namespace {

int IndexOf(const std::string& name)
{
    return CellIndex(name.c_str(), int(name.size()));
}
bool IsName(const std::string& name)
{
    return IsCellName(name.c_str(), int(name.size()));
}

}  // namespace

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
        const CString name = CellName(i);
        SCOPED_TRACE(name.str());
        EXPECT_TRUE(IsCellName(name, name.GetLength()));
        EXPECT_EQ(CellIndex(name, name.GetLength()), i);
        EXPECT_EQ(name.GetLength(), i >= 90 ? 3 : 2);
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

TEST(CellBoxes, a_box_holds_its_bounds_and_fills_up_to_but_without_its_max_edges)
{
    const CellBox box{101, 129, 161, 189};
    struct Row {
        int x, y;
        bool inside;
    };
    const std::vector<Row> rows = {
        {101, 161, true},  {129, 189, true},  {115, 175, true},  {100, 161, false},
        {130, 175, false}, {115, 160, false}, {115, 190, false}, {129, 190, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        EXPECT_EQ(box.Contains(CPoint{row.x, row.y}), row.inside);
    }
    const CRect rect = box.Rect();
    EXPECT_EQ(rect.left, 101);
    EXPECT_EQ(rect.top, 161);
    EXPECT_EQ(rect.right, 129);
    EXPECT_EQ(rect.bottom, 189);
}

TEST_F(MainWindowTest, the_window_builds_every_box_on_its_thirty_pixel_grid)
{
    const auto& own = QuirnelDlgProbe::OwnBoxes(Dlg());
    const auto& enemy = QuirnelDlgProbe::EnemyBoxes(Dlg());
    for (int i = 0; i < kCells; ++i) {
        SCOPED_TRACE(i);
        const int r = i / 10, c = i % 10;
        EXPECT_EQ(own[i].xMin, 101 + 30 * c);
        EXPECT_EQ(own[i].xMax, 129 + 30 * c);
        EXPECT_EQ(own[i].yMin, 161 + 30 * r);
        EXPECT_EQ(own[i].yMax, 189 + 30 * r);
        EXPECT_EQ(enemy[i].xMin, own[i].xMin + 400);
        EXPECT_EQ(enemy[i].xMax, own[i].xMax + 400);
        EXPECT_EQ(enemy[i].yMin, own[i].yMin);
        EXPECT_EQ(enemy[i].yMax, own[i].yMax);
    }
    EXPECT_EQ(own[99].xMax, 399);
    EXPECT_EQ(own[99].yMax, 459);
    EXPECT_EQ(enemy[99].xMin, 771);
    EXPECT_EQ(enemy[99].xMax, 799);
}

TEST_F(MainWindowTest, grid_lines_and_points_outside_a_board_hit_no_cell)
{
    const auto& own = QuirnelDlgProbe::OwnBoxes(Dlg());
    struct Row {
        int x, y;
        int cell;
    };
    const std::vector<Row> rows = {
        {100, 170, -1}, {130, 170, -1}, {101, 170, 0},  {129, 170, 0},   {131, 170, 1},
        {115, 160, -1}, {115, 161, 0},  {115, 189, 0},  {115, 190, -1},  {115, 191, 10},
        {399, 459, 99}, {400, 459, -1}, {399, 460, -1}, {371, 431, 99},  {370, 431, -1},
        {250, 300, -1}, {251, 301, 45}, {99, 170, -1},  {115, 159, -1},  {0, 0, -1},
        {-5, 170, -1},  {515, 175, -1}, {800, 175, -1}, {115, 1000, -1}, {145, 445, 91},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        EXPECT_EQ(HitTest(own, CPoint{row.x, row.y}), row.cell);
    }
}

TEST_F(MainWindowTest, a_point_on_one_board_maps_to_that_board_s_boxes_only)
{
    const auto& own = QuirnelDlgProbe::OwnBoxes(Dlg());
    const auto& enemy = QuirnelDlgProbe::EnemyBoxes(Dlg());
    struct Row {
        int x, y;
        int ownCell;
        int enemyCell;
    };
    const std::vector<Row> rows = {
        {501, 161, -1, 0},  {529, 189, -1, 0},  {530, 175, -1, -1}, {531, 175, -1, 1},
        {799, 459, -1, 99}, {800, 459, -1, -1}, {500, 175, -1, -1}, {665, 325, -1, 55},
        {115, 175, 0, -1},  {399, 459, 99, -1}, {265, 325, 55, -1}, {450, 300, -1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.x) + "," + std::to_string(row.y));
        EXPECT_EQ(HitTest(own, CPoint{row.x, row.y}), row.ownCell);
        EXPECT_EQ(HitTest(enemy, CPoint{row.x, row.y}), row.enemyCell);
    }
}

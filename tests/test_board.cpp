// Where the cells stand in the window: the boxes the window builds for its 200 cells, and the
// hit test over them.
#include <string>
#include <vector>

#include "Fixtures.h"

using testkit::MainWindowTest;

// Checks the geometry of the two boards, from the bounds of one CellBox, through the boxes the
// window builds, to the cell that HitTest finds for a point. The window tests read the boxes out
// of the live dialog, so hits are tested on the layout really in use. Expected values are plain
// pixel numbers, with -1 for a point that hits no cell.
TEST(CellBoxes, a_box_holds_its_bounds_and_fills_up_to_but_without_its_max_edges)
{
    // The order is xMin, xMax, yMin, yMax, not corner by corner.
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
    // A fill leaves out right and bottom, so it covers 28 pixels across, 101 to 128, while
    // Contains accepts 29, up to 129.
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
        // Cells run row by row: cell 47 is row 4, column 7, so its box starts at x 101 + 210 = 311
        // and y 161 + 120 = 281.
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
    // Fixed numbers for the last cell back up the formulas above: 129 + 270 = 399 and 189 + 270 =
    // 459.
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
    // Boxes are 30 apart but span 29 pixels, so one line between neighbours belongs to neither:
    // 129 is cell 0, 130 nothing, 131 cell 1. The point 145,445 lies in column 1 and row 9, hence
    // 91.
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
    // The enemy board lies 400 to the right, so 665,325 is its cell 55 just as 265,325 is on the
    // own board. The point 450,300 falls between the boards.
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

// Fleet placement on a real window: clicks at the pixels of the cells, the prompts of the
// schedule, the refusals with their boxes, the blocking around each mast, and the completion
// that announces the fleet, sets the turn and sends the fleet once. A raw socket plays the
// opponent, so every byte the window sends is seen.
#include <QTimer>
#include <algorithm>
#include <set>

#include "Fixtures.h"

using namespace testkit;

namespace {

// Each row of a table carries a name, which names the row's test and prints the row.
template <typename Row>
concept NamedRow = requires(const Row& row)
{
    row.name;
};

template <NamedRow Row> void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

template <NamedRow Row> std::string RowName(const ::testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

std::vector<int> BoardOf(CQuirnelDlg& window)
{
    const auto& board = Probe::OwnBoard(window);
    return std::vector<int>(std::begin(board), std::end(board));
}

// What the paint wrote into the status line, as pixels.
QImage InfoArea(const QImage& picture)
{
    return picture.copy(40, 520, 500, 30);
}

class Placement : public WindowWithPeer {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(ConnectAsServer()); }

    void ExpectOneBox(const char* text, const char* caption, QMessageBox::Icon icon)
    {
        ASSERT_EQ(boxes.Seen().size(), 1u);
        const BoxSeen& box = boxes.Seen()[0];
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, caption);
        EXPECT_EQ(box.icon, icon);
        EXPECT_EQ(box.owner, window->GetWidget());
    }
};

TEST_F(Placement, whole_fleet_placed_by_clicks_shows_the_prompt_of_the_schedule_after_every_click)
{
    EXPECT_EQ(Probe::Info(*window), kConnectedInfo);
    for (int k = 0; k < kFleetMasts; ++k) {
        SCOPED_TRACE("mast " + std::to_string(k + 1));
        ClickOwn(*window, kFleet[k]);
        EXPECT_EQ(Probe::Info(*window), kPromptAfterMast[k]);
        EXPECT_EQ(Probe::Masts(*window), k + 1);
        EXPECT_EQ(Probe::MastOrder(*window)[k], kFleet[k]);
        EXPECT_EQ(Probe::OwnBoard(*window)[kFleet[k]], 2);
        if (k < 19) {
            EXPECT_EQ(Picture(*window).pixelColor(OwnCentre(kFleet[k])), QColor(255, 0, 0));
        }
    }
    EXPECT_TRUE(boxes.Seen().empty()) << "a legal fleet is refused nowhere, and no paint ran yet";

    const QImage picture = Picture(*window);
    for (int cell = 0; cell < 100; ++cell)
        EXPECT_EQ(picture.pixelColor(OwnCentre(cell)) == QColor(255, 0, 0), Holds(kFleet, cell)) << cell;
    // The peer has not placed its fleet yet.
    EXPECT_EQ(Probe::Info(*window), kAwaitingFleetInfo);
}

struct Refusal {
    const char* name;
    std::vector<int> placed;  // accepted first, in this order
    int nCell;                // the click that is refused
    const char* text;
    const char* caption;
    QMessageBox::Icon icon;
    const char* prompt;  // the status text after the refused click
};

class PlacementRefusal : public Placement, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PlacementRefusal, is_shown_in_its_box_and_changes_neither_count_nor_board_but_repaints)
{
    const Refusal& r = GetParam();
    for (int cell : r.placed)
        ClickOwn(*window, cell);
    ASSERT_EQ(Probe::Masts(*window), int(r.placed.size()));
    ASSERT_TRUE(boxes.Seen().empty());
    const std::vector<int> board = BoardOf(*window);

    PaintSpy spy(*window);
    ClickOwn(*window, r.nCell);

    ExpectOneBox(r.text, r.caption, r.icon);
    EXPECT_EQ(Probe::Masts(*window), int(r.placed.size()));
    EXPECT_EQ(BoardOf(*window), board);
    EXPECT_EQ(Probe::Info(*window), r.prompt);
    EXPECT_TRUE(spy.Painted());
}

// The first 17 masts of the standard fleet end with the first one-master on cell 43.
std::vector<int> FirstMasts(int n)
{
    return std::vector<int>(kFleet.begin(), kFleet.begin() + n);
}

const auto kCritical = QMessageBox::Critical;
const auto kInformation = QMessageBox::Information;

INSTANTIATE_TEST_SUITE_P(
    Rules, PlacementRefusal,
    ::testing::Values(
        Refusal{"mast_on_a_mast_of_the_same_ship",
                {0},
                0,
                kMastTaken,
                "Ostrzezenie",
                kCritical,
                "Stawiasz 4-masztowca"},
        Refusal{"new_ship_on_a_mast",
                {0, 1, 2, 3},
                2,
                kMastTaken,
                "Ostrzezenie",
                kCritical,
                "Stawiasz pierwszego 3-masztowca"},
        Refusal{"three_master_diagonal_to_the_four_master",
                {0, 1, 2, 3},
                14,
                kTooClose,
                "Uwaga",
                kInformation,
                "Stawiasz pierwszego 3-masztowca"},
        Refusal{"one_master_beside_the_one_before", FirstMasts(17), 44, kTooClose, "Uwaga", kInformation,
                "Postaw cztery 1-masztowce"},
        Refusal{
            "second_mast_two_cells_away", {0}, 2, kNotNext, "Uwaga", kInformation, "Stawiasz 4-masztowca"},
        Refusal{"second_mast_diagonal", {0}, 11, kNotNext, "Uwaga", kInformation, "Stawiasz 4-masztowca"},
        Refusal{"row_does_not_wrap_from_J1_to_A2",
                {9},
                10,
                kNotNext,
                "Uwaga",
                kInformation,
                "Stawiasz 4-masztowca"},
        Refusal{"row_does_not_wrap_from_A2_to_J1",
                {10},
                9,
                kNotNext,
                "Uwaga",
                kInformation,
                "Stawiasz 4-masztowca"},
        Refusal{"beside_an_earlier_mast_of_the_ship_but_not_the_previous",
                {0, 1, 2},
                10,
                kNotNext,
                "Uwaga",
                kInformation,
                "Postaw pierwszego 3-masztowca"},
        Refusal{"at_count_3_the_next_ship_is_already_named",
                {0, 1, 2},
                5,
                kNotNext,
                "Uwaga",
                kInformation,
                "Postaw pierwszego 3-masztowca"}),
    RowName<Refusal>);

TEST_F(Placement, four_master_bent_into_a_square_is_accepted_and_its_masts_stay_masts)
{
    for (int cell : {0, 1, 11, 10})
        ClickOwn(*window, cell);

    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(Probe::Masts(*window), 4);
    EXPECT_EQ(Probe::Info(*window), "Postaw pierwszego 3-masztowca");
    const std::set<int> masts = {0, 1, 10, 11};
    const std::set<int> blocked = {2, 12, 20, 21, 22};
    for (int cell = 0; cell < 100; ++cell)
        EXPECT_EQ(Probe::OwnBoard(*window)[cell], masts.count(cell)     ? 2
                                                  : blocked.count(cell) ? 1
                                                                        : 0)
            << cell;
}

TEST_F(Placement, second_mast_of_a_ship_may_stand_next_to_another_ship)
{
    // The three-master starts on a free cell and turns up beside the four-master's last mast.
    for (int cell : {0, 1, 2, 3, 23, 13})
        ClickOwn(*window, cell);

    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(Probe::Masts(*window), 6);
    EXPECT_EQ(Probe::OwnBoard(*window)[13], 2);
    EXPECT_EQ(Probe::OwnBoard(*window)[23], 2);
}

TEST_F(Placement, cell_boxes_include_their_edges_and_leave_the_grid_lines_out)
{
    // The four-master along the top row, each mast clicked on a different corner of its box.
    const std::vector<std::pair<QPoint, int>> hits = {
        {{101, 161}, 0}, {{159, 189}, 1}, {{161, 161}, 2}, {{219, 189}, 3}};
    for (const auto& [point, cell] : hits) {
        ClickAt(*window, point.x(), point.y());
        EXPECT_EQ(Probe::OwnBoard(*window)[cell], 2) << "click at " << point.x() << "," << point.y();
    }
    EXPECT_TRUE(boxes.Seen().empty());
}

struct NoCellClick {
    const char* name;
    QPoint point;
};

class PlacementMiss : public Placement, public ::testing::WithParamInterface<NoCellClick> {};

TEST_P(PlacementMiss, places_nothing_keeps_the_prompt_and_repaints)
{
    ClickOwn(*window, 55);  // the prompt now reads the four-master's
    const std::vector<int> board = BoardOf(*window);
    const CString prompt = Probe::Info(*window);

    PaintSpy spy(*window);
    ClickAt(*window, GetParam().point.x(), GetParam().point.y());

    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(Probe::Masts(*window), 1);
    EXPECT_EQ(BoardOf(*window), board);
    EXPECT_EQ(Probe::Info(*window), prompt);
    EXPECT_EQ(Text(*window, IDC_TARGET), "") << "the target field is off during placement";
    EXPECT_TRUE(spy.Painted());
}

INSTANTIATE_TEST_SUITE_P(Clicks, PlacementMiss,
                         ::testing::Values(NoCellClick{"left_line_of_column_A", {100, 175}},
                                           NoCellClick{"line_between_A_and_B", {130, 175}},
                                           NoCellClick{"top_line_of_row_1", {115, 160}},
                                           NoCellClick{"line_between_rows_1_and_2", {115, 190}},
                                           NoCellClick{"right_line_of_the_board", {400, 300}},
                                           NoCellClick{"enemy_cell_A1", EnemyCentre(0)},
                                           NoCellClick{"enemy_cell_J10", EnemyCentre(99)},
                                           NoCellClick{"between_the_boards", {450, 300}},
                                           NoCellClick{"status_line", {200, 530}},
                                           NoCellClick{"banner", {300, 60}}),
                         RowName<NoCellClick>);

struct Blocking {
    const char* name;
    int nMast;
    std::set<int> blocked;
};

class PlacementBlocking : public Placement, public ::testing::WithParamInterface<Blocking> {};

TEST_P(PlacementBlocking, first_mast_blocks_exactly_the_cells_around_it_on_the_board)
{
    const Blocking& b = GetParam();
    ClickOwn(*window, b.nMast);

    ASSERT_EQ(Probe::Masts(*window), 1);
    for (int cell = 0; cell < 100; ++cell)
        EXPECT_EQ(Probe::OwnBoard(*window)[cell], cell == b.nMast         ? 2
                                                  : b.blocked.count(cell) ? 1
                                                                          : 0)
            << cell;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, PlacementBlocking,
                         ::testing::Values(Blocking{"interior_F6", 55, {44, 45, 46, 54, 56, 64, 65, 66}},
                                           Blocking{"top_edge_E1", 4, {3, 5, 13, 14, 15}},
                                           Blocking{"bottom_edge_F10", 95, {84, 85, 86, 94, 96}},
                                           Blocking{"left_edge_A6", 50, {40, 41, 51, 60, 61}},
                                           Blocking{"right_edge_J6", 59, {48, 49, 58, 68, 69}},
                                           Blocking{"corner_A1", 0, {1, 10, 11}},
                                           Blocking{"corner_J1", 9, {8, 18, 19}},
                                           Blocking{"corner_A10", 90, {80, 81, 91}},
                                           Blocking{"corner_J10", 99, {88, 89, 98}}),
                         RowName<Blocking>);

TEST_F(Placement, clicks_after_the_twentieth_mast_only_repaint)
{
    for (int cell : kFleet)
        ClickOwn(*window, cell);
    const std::vector<int> board = BoardOf(*window);

    // Twenty masts: the paint that announces the fleet has not run yet.
    ClickOwn(*window, kFleet[0]);
    ClickOwn(*window, 99);
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(BoardOf(*window), board);
    EXPECT_EQ(Probe::Masts(*window), kFleetMasts);

    Picture(*window);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, kFleetDone);
    ASSERT_TRUE(Probe::FleetOut(*window));

    // The fleet went out.
    for (int cell : {kFleet[0], 99}) {
        PaintSpy spy(*window);
        ClickOwn(*window, cell);
        EXPECT_TRUE(spy.Painted());
    }
    EXPECT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(BoardOf(*window), board);
    EXPECT_TRUE(Probe::FleetOut(*window));
    EXPECT_EQ(WindowSent(), FleetMessage(kFleet));
}

TEST_F(Placement, fleet_that_cannot_be_sent_is_reported_and_ends_the_game)
{
    PlaceMasts(*window, kFleet, 19);
    // The connection breaks without a normal close: the window still believes it is connected.
    peer.ResetAndClose();
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*window) == kBrokenInfo; }));
    ASSERT_TRUE(IsConnected(*window));

    ClickOwn(*window, kFleet[19]);
    Picture(*window);

    ASSERT_EQ(boxes.Seen().size(), 2u);
    EXPECT_EQ(boxes.Seen()[0].text, kFleetDone);
    EXPECT_EQ(boxes.Seen()[1].text, kNoConnection);
    EXPECT_EQ(boxes.Seen()[1].caption, "Uwaga");
    EXPECT_EQ(boxes.Seen()[1].icon, QMessageBox::Warning);
    EXPECT_TRUE(IsAtStart(*window, fields));
    EXPECT_EQ(TurnOf(*window), Turn::Theirs);
}

// The fire controls after the completion, by role and by whether the opponent's fleet came first.
struct Completion {
    const char* name;
    bool bServer;
    bool bPeerFleetFirst;
    Turn turn;
};

class PlacementCompletion : public WindowWithPeer, public ::testing::WithParamInterface<Completion> {};

TEST_P(PlacementCompletion, announces_once_sets_the_turn_by_role_and_sends_the_fleet_once)
{
    const Completion& c = GetParam();
    if (c.bServer) {
        ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
    } else {
        ASSERT_NO_FATAL_FAILURE(ConnectAsClient());
    }
    if (c.bPeerFleetFirst) {
        ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    }

    PlaceMasts(*window, kFleet, 19);
    const QImage before = Picture(*window);
    ClickOwn(*window, kFleet[19]);
    const QImage after = Picture(*window);

    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, kFleetDone);
    EXPECT_EQ(boxes.Seen()[0].caption, "Informacja");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes.Seen()[0].owner, window->GetWidget());
    EXPECT_EQ(Probe::Info(*window), !c.bPeerFleetFirst ? kAwaitingFleetInfo
                                    : c.bServer        ? kBattleMyTurnInfo
                                                       : kBattleTheirTurnInfo);
    EXPECT_EQ(window->Phase(), c.bPeerFleetFirst ? GamePhase::Battle : GamePhase::AwaitingFleet);
    EXPECT_TRUE(Probe::FleetOut(*window));
    EXPECT_EQ(TurnOf(*window), c.turn);
    EXPECT_EQ(WindowSent(), FleetMessage(kFleet));

    // The paint that announced the fleet already drew the new status text: a later paint of
    // the same state draws the same line, and it differs from the prompt painted before.
    window->Invalidate(TRUE);
    const QImage again = Picture(*window);
    EXPECT_EQ(InfoArea(after), InfoArea(again));
    EXPECT_NE(InfoArea(after), InfoArea(before));
    EXPECT_EQ(boxes.Seen().size(), 1u) << "no paint announces the fleet a second time";
}

INSTANTIATE_TEST_SUITE_P(
    Roles, PlacementCompletion,
    ::testing::Values(Completion{"server_with_the_clients_fleet_already_here", true, true, Turn::Mine},
                      Completion{"server_still_waiting_for_the_clients_fleet", true, false, Turn::Theirs},
                      Completion{"client_with_the_servers_fleet_already_here", false, true, Turn::Theirs},
                      Completion{"client_before_the_servers_fleet", false, false, Turn::Theirs}),
    RowName<Completion>);

// The announcement opens in the middle of the paint that drew the last mast: under the box the
// window shows the last mast beside the others, and nothing else of it changes until the box
// is closed and the paint finishes.
TEST_F(Placement, last_mast_is_shown_under_the_completion_box_and_nothing_else_changes_there)
{
    PlaceMasts(*window, kFleet, 19);
    const QImage before = window->GetWidget()->grab().toImage();
    QImage underBox;
    boxes.SetHandler([&](QMessageBox* box) {
        underBox = window->GetWidget()->grab().toImage();
        CloseBox(box);
    });
    ClickOwn(*window, kFleet[19]);
    Picture(*window);
    const QImage after = window->GetWidget()->grab().toImage();

    ASSERT_EQ(boxes.Seen().size(), 1u);
    ASSERT_EQ(underBox.size(), before.size());
    for (int cell = 0; cell < 100; ++cell)
        EXPECT_EQ(underBox.pixelColor(OwnCentre(cell)) == QColor(255, 0, 0), Holds(kFleet, cell)) << cell;
    QRect changed;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (before.pixel(x, y) != underBox.pixel(x, y))
                changed |= QRect(x, y, 1, 1);
    const QRect lastCell(OwnCentre(kFleet[19]) - QPoint(15, 15), QSize(31, 31));
    EXPECT_TRUE(lastCell.contains(changed)) << "changed under the box: " << changed.x() << "," << changed.y()
                                            << " " << changed.width() << "x" << changed.height();
    // The finished paint replaces it, with the status line of the battle.
    EXPECT_EQ(after.pixelColor(OwnCentre(kFleet[19])), QColor(255, 0, 0));
    EXPECT_NE(InfoArea(after), InfoArea(underBox));
}

TEST_F(Placement, paint_nested_in_the_completion_box_announces_again_but_the_fleet_goes_out_once)
{
    PlaceMasts(*window, kFleet, 19);
    ClickOwn(*window, kFleet[19]);

    std::size_t nOpenAtInner = 0;
    bool bFleetSentInsideOuter = false;
    boxes.SetHandler([&](QMessageBox* box) {
        if (boxes.Seen().size() == 1) {
            // The outer box: ask for a paint and let it run in this box's loop. It announces
            // again; once it has sent the fleet, this box is the only one left: close it.
            window->Invalidate(TRUE);
            auto* poll = new QTimer(box);
            QObject::connect(poll, &QTimer::timeout, box, [&, box, poll] {
                if (!Probe::FleetOut(*window))
                    return;
                poll->stop();
                bFleetSentInsideOuter = boxes.OpenBoxes().size() == 1;
                CloseBox(box);
            });
            poll->start(5);
            // A bound on the wait, should the nested paint never come.
            QTimer::singleShot(5000, box, [box] { CloseBox(box); });
            return;
        }
        nOpenAtInner = boxes.OpenBoxes().size();
        CloseBox(box);
    });
    const QImage picture = Picture(*window);

    ASSERT_EQ(boxes.Seen().size(), 2u);
    for (const BoxSeen& box : boxes.Seen()) {
        EXPECT_EQ(box.text, kFleetDone);
        EXPECT_EQ(box.owner, window->GetWidget());
    }
    EXPECT_EQ(nOpenAtInner, 2u) << "the second announcement opens while the first is still open";
    EXPECT_TRUE(bFleetSentInsideOuter);
    EXPECT_TRUE(Probe::FleetOut(*window));
    EXPECT_EQ(Probe::Info(*window), kAwaitingFleetInfo);
    EXPECT_EQ(Probe::PaintDC(*window), nullptr);
    EXPECT_EQ(WindowSent(), FleetMessage(kFleet)) << "exactly one fleet on the wire";

    // The outer paint, resumed after its box, drew its status line into its own picture.
    window->Invalidate(TRUE);
    EXPECT_EQ(InfoArea(picture), InfoArea(Picture(*window)));
}

// The game ends (the peer leaves) while the completion box is open. The paint that runs inside
// the box shows the clean window, which says the opponent has left; when the box is closed,
// nothing of the ended game comes back: not its masts, not its announcement's status line.
TEST_F(Placement, game_ended_under_the_completion_box_leaves_the_clean_start_window_when_it_closes)
{
    PlaceMasts(*window, kFleet, 19);
    bool bResetUnderBox = false;
    boxes.SetHandler([&](QMessageBox* box) {
        peer.Close();
        CloseOnceReset(box, *window, [&, box] { bResetUnderBox = box->isVisible(); });
    });
    ClickOwn(*window, kFleet[19]);
    ASSERT_TRUE(WaitFor([&] { return boxes.Seen().size() == 1 && boxes.OpenBoxes().empty(); }));

    EXPECT_TRUE(bResetUnderBox);
    EXPECT_TRUE(IsAtStart(*window, fields, kOpponentLeftInfo));
    auto fresh = OpenWindow();
    Probe::StagePictureInfo(*fresh, kOpponentLeftInfo);
    fresh->Invalidate(TRUE);
    EXPECT_EQ(Picture(*window), Picture(*fresh)) << "the window shows the ended game";
}

// Before a connection, a click anywhere on the surface is refused and changes nothing.
struct Anywhere {
    const char* name;
    QPoint point;
};

class PlacementUnconnected : public WindowWithPeer, public ::testing::WithParamInterface<Anywhere> {};

TEST_P(PlacementUnconnected, click_shows_the_no_connection_box_and_changes_nothing)
{
    PaintSpy spy(*window);
    ClickAt(*window, GetParam().point.x(), GetParam().point.y());

    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, kNotConnected);
    EXPECT_EQ(boxes.Seen()[0].caption, "Ostrzezenie");
    EXPECT_EQ(boxes.Seen()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.Seen()[0].owner, window->GetWidget());
    EXPECT_EQ(Probe::Masts(*window), 0);
    EXPECT_TRUE(AllZero(Probe::OwnBoard(*window)));
    EXPECT_EQ(Probe::Info(*window), kStartInfo);
    EXPECT_FALSE(spy.Painted());
}

INSTANTIATE_TEST_SUITE_P(
    Surface, PlacementUnconnected,
    ::testing::Values(Anywhere{"own_cell", OwnCentre(44)}, Anywhere{"enemy_cell", EnemyCentre(44)},
                      Anywhere{"grid_line", {130, 175}}, Anywhere{"top_left_corner", {2, 2}},
                      Anywhere{"status_line", {200, 530}}, Anywhere{"bottom_right_corner", {880, 565}}),
    RowName<Anywhere>);

// ---- Rozstaw losowo (Ctrl+L) --------------------------------------------------------------------

// Ctrl+L, wherever the focus is in the window.
void PressCtrlL(CQuirnelDlg& window)
{
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && window.GetWidget()->isAncestorOf(focus) ? focus : window.GetWidget(), Qt::Key_L,
                    Qt::ControlModifier);
}

class RandomPlacement : public Placement, public ::testing::WithParamInterface<int> {};

// From any point of the placement, the rest goes through the same rules as clicks: no box but
// the announcement, the masts clicked stay where they were, and the fleet on the wire is the
// board the window shows. Each run draws anew, so several runs of each point vary the fleets.
TEST_P(RandomPlacement, completes_the_fleet_from_where_the_player_is_with_only_the_announcement)
{
    const int nClicked = GetParam();
    std::set<std::string> fleetsSent;
    for (int run = 0; run < 4; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        if (run > 0) {
            peer.Close();
            ASSERT_TRUE(WaitFor([&] { return !IsConnected(*window); }));
            ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
        }
        boxes.Clear();
        PlaceMasts(*window, kFleet, nClicked);
        PressCtrlL(*window);
        Picture(*window);

        ASSERT_EQ(boxes.Seen().size(), 1u) << boxes.Seen().front().text.toStdString();
        EXPECT_EQ(boxes.Seen()[0].text, kFleetDone);
        EXPECT_TRUE(Probe::FleetOut(*window));
        for (int k = 0; k < nClicked; ++k)
            EXPECT_EQ(Probe::MastOrder(*window)[k], kFleet[std::size_t(k)]);
        const std::vector<int> masts = CellsHolding(Probe::OwnBoard(*window), 2);
        ASSERT_EQ(masts.size(), 20u);
        const std::string sent = WindowSent();
        EXPECT_EQ(sent, FleetMessage(std::set<int>(masts.begin(), masts.end())));
        fleetsSent.insert(sent);
    }
    if (nClicked < 19) {
        EXPECT_GT(fleetsSent.size(), 1u) << "every run drew the same rest";
    }
}

INSTANTIATE_TEST_SUITE_P(AfterMasts, RandomPlacement, ::testing::Values(0, 1, 3, 4, 5, 9, 13, 16, 19),
                         [](const auto& info) { return "after_" + std::to_string(info.param); });

// Only while placing: before a connection, once the fleet is out and during the battle, the key
// does nothing and the menu shows the item greyed.
TEST_F(Placement, rozstaw_losowo_is_greyed_and_does_nothing_outside_the_placement)
{
    const auto greyed = [&] {
        CMenu* menu = window->GetSystemMenu(FALSE);
        window->OnInitMenuPopup(menu, 0, TRUE);
        return (menu->GetMenuState(IDM_RANDOM_FLEET, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    EXPECT_FALSE(greyed()) << "connected and placing";
    PlaceMasts(*window, kFleet);
    ASSERT_TRUE(Probe::FleetOut(*window));
    boxes.Clear();
    PressCtrlL(*window);
    EXPECT_TRUE(greyed());
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(WindowSent(), FleetMessage(kFleet)) << "a second fleet went out";

    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return !IsConnected(*window); }));
    PressCtrlL(*window);
    EXPECT_TRUE(greyed());
    EXPECT_TRUE(boxes.Seen().empty()) << "the key reached the board as a click would";
    EXPECT_TRUE(AllZero(Probe::OwnBoard(*window)));
}

}  // namespace

// Firing on a real window against a raw socket that plays the opponent: targets typed or
// picked on the enemy board, the exact bytes of each shot, the turn as the fire controls show
// it, incoming shots judged against the own board, and the texts and shots that are refused.
#include <QApplication>
#include <set>

#include "Fixtures.h"

using namespace testkit;

namespace {

// Masts of the opponent's fleet as the tests below need them; it need not be a legal fleet.
const std::set<int> kPeerMasts = {0, 9, 61, 90, 99};

class Firing : public WindowWithPeer {
protected:
    // The window serves, has the opponent's fleet and has placed its own: its turn.
    void ServerInBattle()
    {
        ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
        ASSERT_TRUE(peer.Write(FleetMessage(kPeerMasts)));
        ASSERT_TRUE(WaitFor([&] { return Probe::EnemyFleetArrived(*window) != 0; }));
        PlaceMasts(*window, kFleet);
        ASSERT_EQ(TurnOf(*window), Turn::Mine);
        ASSERT_EQ(WindowSent(), FleetMessage(kFleet));
        boxes.Clear();
    }

    // Types a target and presses the fire button; returns the bytes that went out.
    std::string Fire(const QString& target)
    {
        Type(*window, IDC_TARGET, target);
        Click(*window, IDC_FIRE);
        return WindowSent();
    }

    void ExpectOneBox(const char* text, const char* caption, QMessageBox::Icon icon)
    {
        ASSERT_EQ(boxes.Seen().size(), 1u);
        EXPECT_EQ(boxes.Seen()[0].text, text);
        EXPECT_EQ(boxes.Seen()[0].caption, caption);
        EXPECT_EQ(boxes.Seen()[0].icon, icon);
        EXPECT_EQ(boxes.Seen()[0].owner, window->GetWidget());
    }
};

TEST_F(Firing, typed_targets_go_out_upper_cased_in_five_or_six_bytes_and_mark_their_cells)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    struct Shot {
        const char* typed;
        std::string wire;
        int nCell;
    };
    const std::vector<Shot> hits = {{"b7", "000B7", 61},
                                    {"A10", "000A10", 90},
                                    {"j10", "000J10", 99},
                                    {"a1", "000A1", 0},
                                    {"J1", "000J1", 9}};
    int nHits = 0;
    for (const Shot& shot : hits) {
        SCOPED_TRACE(shot.typed);
        EXPECT_EQ(Fire(shot.typed), shot.wire);
        EXPECT_EQ(Probe::MyShots(*window)[shot.nCell], 2);
        EXPECT_EQ(Probe::MyHits(*window), ++nHits);
        EXPECT_EQ(Probe::ShootAgain(*window), 1);
        EXPECT_EQ(TurnOf(*window), Turn::Mine) << "a hit keeps the turn";
        EXPECT_EQ(Text(*window, IDC_TARGET), "");
        EXPECT_EQ(Probe::Target(*window), "");
    }

    EXPECT_EQ(Fire("e5"), "000E5");
    EXPECT_EQ(Probe::MyShots(*window)[44], 1);
    EXPECT_EQ(Probe::MyHits(*window), 5);
    EXPECT_EQ(Probe::ShootAgain(*window), 0);
    EXPECT_EQ(TurnOf(*window), Turn::Theirs) << "a miss hands the turn over";
    EXPECT_EQ(Text(*window, IDC_TARGET), "");
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(Firing, chat_line_after_a_shot_does_not_bring_the_old_target_back)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    const auto chat = [&](const QString& line) { ASSERT_TRUE(ChatArrives(line.toStdString())); };
    ASSERT_EQ(Fire("B7"), "000B7");  // a hit: the field stays enabled and empty
    ASSERT_NO_FATAL_FAILURE(chat("celny strzal"));
    EXPECT_EQ(Text(*window, IDC_TARGET), "");

    ASSERT_EQ(Fire("C3"), "000C3");  // a miss: the field goes off, empty
    ASSERT_NO_FATAL_FAILURE(chat("pudlo"));
    EXPECT_EQ(Text(*window, IDC_TARGET), "");
    EXPECT_EQ(Probe::Target(*window), "");
    EXPECT_EQ(LinesWithoutMarkers(*window), (QStringList{"celny strzal", "pudlo"}));
}

TEST_F(Firing, click_on_an_enemy_cell_names_it_in_the_target_only_while_the_field_is_enabled)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    Type(*window, IDC_TARGET, "c3");
    const std::vector<std::pair<int, QString>> picks = {
        {61, "B7"}, {0, "A1"}, {9, "J1"}, {90, "A10"}, {99, "J10"}};
    for (const auto& [cell, name] : picks) {
        ClickEnemy(*window, cell);
        EXPECT_EQ(Text(*window, IDC_TARGET), name);
    }
    // Only the field changes: the state takes the name up when the player fires.
    EXPECT_EQ(Probe::Target(*window), "");

    ClickAt(*window, 530, 175);  // the line between enemy columns A and B
    ClickOwn(*window, 44);
    EXPECT_EQ(Text(*window, IDC_TARGET), "J10");

    ASSERT_EQ(Fire("C3"), "000C3");  // a miss: the field goes off
    ClickEnemy(*window, 61);
    EXPECT_EQ(Text(*window, IDC_TARGET), "");
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(Firing, target_that_is_no_cell_name_is_refused_and_nothing_is_sent)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    for (const char* typed : {"K5", "k5", "A0", "A11", "A01", "B", "5A", "AA", "@1", "J10x", "A1 ", "C100"}) {
        SCOPED_TRACE(typed);
        boxes.Clear();
        EXPECT_EQ(Fire(typed), "");
        ExpectOneBox(kNoSuchCell, "Uwaga", QMessageBox::Information);
        EXPECT_EQ(Text(*window, IDC_TARGET), typed) << "the text stays for the player to mend";
        EXPECT_EQ(TurnOf(*window), Turn::Mine);
    }
    EXPECT_TRUE(AllZero(Probe::MyShots(*window)));
    EXPECT_EQ(WindowSent(), "");

    // The first valid name after them is the first thing on the wire.
    boxes.Clear();
    EXPECT_EQ(Fire("b7"), "000B7");
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(Firing, empty_target_does_nothing_at_all)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    EXPECT_EQ(Fire(""), "");
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_EQ(TurnOf(*window), Turn::Mine);
    EXPECT_TRUE(AllZero(Probe::MyShots(*window)));
    PaintSpy spy(*window);
    Click(*window, IDC_FIRE);
    EXPECT_FALSE(spy.Painted());
}

TEST_F(Firing, repeat_shot_is_refused_and_nothing_is_sent)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    ASSERT_EQ(Fire("B7"), "000B7");  // a hit
    EXPECT_EQ(Fire("b7"), "");
    ExpectOneBox(kAlreadyShot, "Uwaga", QMessageBox::Information);
    EXPECT_EQ(Text(*window, IDC_TARGET), "b7");
    EXPECT_EQ(TurnOf(*window), Turn::Mine);
    EXPECT_EQ(Probe::MyHits(*window), 1) << "a mast hit again must not count twice";

    ASSERT_EQ(Fire("E5"), "000E5");          // a miss: the opponent's turn
    ASSERT_NO_FATAL_FAILURE(PeerFires(98));  // the opponent misses: the turn comes back
    ASSERT_EQ(TurnOf(*window), Turn::Mine);
    boxes.Clear();
    EXPECT_EQ(Fire("E5"), "");
    ExpectOneBox(kAlreadyShot, "Uwaga", QMessageBox::Information);
    EXPECT_EQ(Text(*window, IDC_TARGET), "E5");
    EXPECT_EQ(TurnOf(*window), Turn::Mine);
    EXPECT_EQ(Probe::MyShots(*window)[44], 1);
}

TEST_F(Firing, incoming_shots_are_judged_against_the_own_board_and_a_mast_counts_once)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    struct Incoming {
        int nCell;
        int nMark;       // in the opponent's shots on the own board
        int nEnemyHits;  // after the shot
        Turn turn;       // after the shot
    };
    const std::vector<Incoming> shots = {
        {0, 2, 1, Turn::Theirs},  // a mast: the opponent fires again
        {0, 2, 1, Turn::Theirs},  // the same mast: a hit for the turn, nothing more sunk
        {99, 1, 1, Turn::Mine},   // water: the turn comes here
        {99, 1, 1, Turn::Mine},   // the same water: still a miss
        {1, 2, 2, Turn::Theirs},  // another mast
        {55, 1, 2, Turn::Mine},   // a blocked cell is water too
    };
    for (const Incoming& shot : shots) {
        SCOPED_TRACE("shot at " + std::to_string(shot.nCell));
        ASSERT_NO_FATAL_FAILURE(PeerFires(shot.nCell));
        EXPECT_EQ(Probe::LastShot(*window), shot.nCell);
        EXPECT_EQ(Probe::EnemyShots(*window)[shot.nCell], shot.nMark);
        EXPECT_EQ(Probe::EnemyHits(*window), shot.nEnemyHits);
        EXPECT_EQ(Probe::ShootAgain(*window), shot.nMark == 2 ? 1 : 0);
        EXPECT_EQ(TurnOf(*window), shot.turn);
    }
    // Twenty shots at one mast are no victory for the opponent.
    for (int i = 0; i < kFleetMasts; ++i)
        ASSERT_NO_FATAL_FAILURE(PeerFires(0));
    EXPECT_EQ(Probe::EnemyHits(*window), 2);
    EXPECT_TRUE(boxes.Seen().empty());
    EXPECT_TRUE(IsConnected(*window));
}

TEST_F(Firing, marks_of_both_players_are_painted_on_their_boards)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    ASSERT_NO_FATAL_FAILURE(PeerFires(0));   // hits the own mast A1
    ASSERT_NO_FATAL_FAILURE(PeerFires(99));  // misses on own J10
    ASSERT_EQ(Fire("B7"), "000B7");          // an own hit
    ASSERT_EQ(Fire("C3"), "000C3");          // an own miss

    const QImage picture = Picture(*window);
    const QPoint hit = OwnCentre(0);
    EXPECT_EQ(picture.pixelColor(hit), QColor(0, 0, 0)) << "the X crosses the cell's centre";
    EXPECT_EQ(picture.pixelColor(hit + QPoint(6, -6)), QColor(0, 0, 0)) << "on the rising stroke";
    EXPECT_EQ(picture.pixelColor(hit + QPoint(6, 0)), QColor(255, 0, 0)) << "over the red mast";
    EXPECT_EQ(picture.pixelColor(OwnCentre(99)), QColor(255, 255, 255)) << "the ellipse of a miss";
    EXPECT_EQ(picture.pixelColor(EnemyCentre(61)), QColor(0, 0, 255));
    EXPECT_EQ(picture.pixelColor(EnemyCentre(22)), QColor(255, 255, 255));
    const QColor background = picture.pixelColor(OwnCentre(98));
    EXPECT_NE(background, QColor(255, 255, 255));
    EXPECT_EQ(picture.pixelColor(EnemyCentre(23)), background) << "no mark where nobody fired";
}

TEST_F(Firing, received_shot_that_is_no_cell_name_changes_nothing)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    ASSERT_NO_FATAL_FAILURE(PeerFires(0));  // a hit: the opponent keeps the turn
    ASSERT_EQ(TurnOf(*window), Turn::Theirs);
    const std::vector<int> marks(std::begin(Probe::EnemyShots(*window)),
                                 std::end(Probe::EnemyShots(*window)));

    for (const char* shot : {"000K5", "000a5", "000A0", "000AB", "000@1", "000K10", "000j10", "000J:"}) {
        SCOPED_TRACE(shot);
        PaintSpy spy(*window);
        ASSERT_NO_FATAL_FAILURE(PeerSendsThenMarker(shot));
        EXPECT_EQ(Probe::LastShot(*window), 0);
        EXPECT_EQ(
            std::vector<int>(std::begin(Probe::EnemyShots(*window)), std::end(Probe::EnemyShots(*window))),
            marks);
        EXPECT_EQ(Probe::EnemyHits(*window), 1);
        EXPECT_EQ(TurnOf(*window), Turn::Theirs);
        EXPECT_FALSE(spy.Painted());
    }
    EXPECT_TRUE(boxes.Seen().empty());

    // A valid shot right after them is judged as usual.
    ASSERT_NO_FATAL_FAILURE(PeerFires(98));
    EXPECT_EQ(Probe::EnemyShots(*window)[98], 1);
    EXPECT_EQ(TurnOf(*window), Turn::Mine);
}

// Two shots of the opponent may reach the window in one receive.
TEST_F(Firing, row_10_shot_arriving_together_with_the_next_shot_is_judged_on_its_own_cell)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    ASSERT_TRUE(peer.Write("000A10000B5"));  // water on A10, then the mast on B5
    EXPECT_TRUE(WaitFor([&] { return Probe::LastShot(*window) == 41; }));
    EXPECT_EQ(Probe::EnemyShots(*window)[90], 1);
    EXPECT_EQ(Probe::EnemyShots(*window)[41], 2);
    EXPECT_EQ(Probe::EnemyShots(*window)[0], 0) << "A1 was never fired at";
}

TEST_F(Firing, shot_that_cannot_be_sent_is_reported_and_keeps_target_and_turn)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    peer.ResetAndClose();
    ASSERT_TRUE(WaitFor([&] { return Probe::Info(*window) == kBrokenInfo; }));
    ASSERT_TRUE(IsConnected(*window)) << "a broken connection brings no reset";

    Type(*window, IDC_TARGET, "B7");
    Click(*window, IDC_FIRE);

    ExpectOneBox(kNoConnection, "Uwaga", QMessageBox::Warning);
    EXPECT_EQ(Text(*window, IDC_TARGET), "B7");
    EXPECT_EQ(TurnOf(*window), Turn::Mine);
    EXPECT_EQ(Probe::MyShots(*window)[61], 0);
    EXPECT_EQ(Probe::MyHits(*window), 0);
}

TEST_F(Firing, enter_in_the_target_field_fires_as_the_button_does)
{
    ASSERT_NO_FATAL_FAILURE(ServerInBattle());
    QLineEdit* target = Edit(*window, IDC_TARGET);
    QApplication::setActiveWindow(window->GetWidget());
    target->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == target; }));

    QTest::keyClicks(target, "b7");
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_EQ(WindowSent(), "000B7");
    EXPECT_EQ(Probe::MyShots(*window)[61], 2);
    EXPECT_EQ(Text(*window, IDC_TARGET), "");

    // With nothing typed, Enter sends nothing and the window stays open for the game.
    target->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == target; }));
    QTest::keyClick(target, Qt::Key_Return);
    EXPECT_TRUE(window->GetWidget()->isVisible());
    EXPECT_EQ(WindowSent(), "");
    EXPECT_TRUE(boxes.Seen().empty());
}

// The server's first turn waits for the client's fleet, whichever comes first.
class FiringFirstTurn : public Firing, public ::testing::WithParamInterface<bool> {};

TEST_P(FiringFirstTurn, server_fires_first_only_at_a_fleet_that_has_arrived_and_a_later_fleet_hands_no_turn)
{
    const bool bFleetBeforeCompletion = GetParam();
    ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
    if (bFleetBeforeCompletion) {
        ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    }
    PlaceMasts(*window, kFleet);
    ASSERT_TRUE(Probe::FleetOut(*window));
    if (!bFleetBeforeCompletion) {
        EXPECT_EQ(TurnOf(*window), Turn::Theirs) << "no turn before the client's fleet is here";
        ClickEnemy(*window, 99);
        EXPECT_EQ(Text(*window, IDC_TARGET), "");
        ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    }
    EXPECT_EQ(TurnOf(*window), Turn::Mine);
    EXPECT_EQ(WindowSent(), FleetMessage(kFleet));
    boxes.Clear();

    // The first shot is judged against the fleet that arrived.
    EXPECT_EQ(Fire("J10"), "000J10");
    EXPECT_EQ(Probe::MyShots(*window)[99], 2);
    EXPECT_EQ(Fire("A1"), "000A1");  // water in the mirrored fleet: the turn passes
    ASSERT_EQ(TurnOf(*window), Turn::Theirs);

    // A second fleet replaces the first but hands the server no turn.
    ASSERT_NO_FATAL_FAILURE(PeerSendsThenMarker(FleetMessage(std::set<int>{5})));
    EXPECT_EQ(Probe::EnemyFleet(*window)[5], 2);
    EXPECT_EQ(Probe::EnemyFleet(*window)[99], 0);
    EXPECT_EQ(TurnOf(*window), Turn::Theirs);

    // The opponent's miss still does.
    ASSERT_NO_FATAL_FAILURE(PeerFires(99));
    EXPECT_EQ(TurnOf(*window), Turn::Mine);
    EXPECT_TRUE(boxes.Seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Arrival, FiringFirstTurn, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "fleet_before_completion" : "fleet_after_completion");
});

TEST_F(Firing, client_completion_takes_back_a_turn_that_an_early_miss_of_an_old_server_handed_over)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAsClient());
    PlaceMasts(*window, kFleet, 5);
    ASSERT_EQ(TurnOf(*window), Turn::Theirs);

    // An old server fires before the client's fleet is complete, and misses.
    ASSERT_NO_FATAL_FAILURE(PeerFires(99));
    EXPECT_EQ(Probe::EnemyShots(*window)[99], 1);
    EXPECT_EQ(TurnOf(*window), Turn::Mine);

    // A shot on a mast already placed is a hit, even during placement.
    ASSERT_NO_FATAL_FAILURE(PeerFires(kFleet[0]));
    EXPECT_EQ(Probe::EnemyHits(*window), 1);
    EXPECT_EQ(TurnOf(*window), Turn::Theirs);
    ASSERT_NO_FATAL_FAILURE(PeerFires(98));
    ASSERT_EQ(TurnOf(*window), Turn::Mine);

    for (int i = 5; i < kFleetMasts; ++i)
        ClickOwn(*window, kFleet[i]);
    Picture(*window);
    EXPECT_TRUE(Probe::FleetOut(*window));
    EXPECT_EQ(TurnOf(*window), Turn::Theirs) << "the client's completion disables the fire controls";
    EXPECT_EQ(WindowSent(), FleetMessage(kFleet));

    // The server's fleet arriving later hands the client no turn either.
    ASSERT_NO_FATAL_FAILURE(PeerSendsThenMarker(FleetMessage(kMirrorFleet)));
    EXPECT_EQ(Probe::EnemyFleetArrived(*window), 1);
    EXPECT_EQ(TurnOf(*window), Turn::Theirs);
}

}  // namespace

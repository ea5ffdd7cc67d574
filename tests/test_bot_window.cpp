// The computer opponent against the real window: its fleets placed by clicks in the window
// (which refuses nothing), and whole games between the window and the quirnel-bot program over
// loopback in each role, to each of the two end boxes.
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <random>

#include "BotProcess.h"
#include "Fixtures.h"
#include "rules/FleetDrawing.h"
#include "rules/Legality.h"

using namespace testkit;

namespace {

// Upper bound in milliseconds handed to the steps that depend on the bot process: starting it, in
// either role, and waiting for it to exit. The other waits run on WaitFor's own default.
constexpr int kWaitMs = 10000;

// A cell index is row * 10 + column, so a ship is bent once some cell shares neither row nor
// column with its first one. Cells 0, 1, 11 are bent, as 11 lies in row 1, column 1 against row 0,
// column 0; cells 0, 1, 2 are straight.
bool HasBentShip(const ::Fleet& fleet)
{
    for (int slot = 0; slot < kShips; ++slot) {
        const ShipPlace& ship = fleet.Ship(slot);
        const int first = ship.cells[0];
        for (int k = 1; k < ship.nSize; ++k)
            if (ship.cells[k] / 10 != first / 10 && ship.cells[k] % 10 != first % 10)
                return true;
    }
    return false;
}

// Ands the halo mask of one ship with the mast mask of another. The pairs are tried in both
// orders, and a ship is never compared with itself.
bool HasTouchingShips(const ::Fleet& fleet)
{
    for (int a = 0; a < kShips; ++a)
        for (int b = 0; b < kShips; ++b)
            if (a != b && (fleet.Ship(a).halo & fleet.Ship(b).masts))
                return true;
    return false;
}

using BotFleetByClicks = WindowWithPeer;

TEST_F(BotFleetByClicks, every_drawn_fleet_is_placed_by_clicks_without_a_refusal_bent_and_touching_ones_too)
{
    // The fixed seed starts the generator the same way on each run, so the bent and touching
    // checks after the loop do not hang on a chance seed.
    std::mt19937_64 random(2024);
    bool bBent = false;
    bool bTouching = false;
    for (int n = 0; n < 30; ++n) {
        SCOPED_TRACE("fleet " + std::to_string(n));
        const ::Fleet fleet = DrawFleet(random);
        bBent = bBent || HasBentShip(fleet);
        bTouching = bTouching || HasTouchingShips(fleet);
        // A fatal failure inside a helper returns from that helper only; this wrapper ends the
        // test as well.
        ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
        // Cleared after connecting, so that the count below covers the placing alone: a single
        // refusal would make it two boxes.
        boxes.Clear();
        PlaceMasts(*window, ClickOrder(fleet));
        ASSERT_EQ(boxes.Seen().size(), 1u) << boxes.Seen().front().text.toStdString();
        EXPECT_EQ(boxes.Seen()[0].text, kFleetDone);
        EXPECT_TRUE(Probe::FleetOut(*window));
        // Turns the bit mask into the set of cell indexes that FleetMessage takes.
        std::set<int> masts;
        for (int cell = 0; cell < kCells; ++cell)
            if (fleet.Masts() & Bit(cell))
                masts.insert(cell);
        EXPECT_EQ(WindowSent(), FleetMessage(masts));
        peer.Close();
        // The window must have noticed the close before the next round connects, or that round
        // would begin on the old connection.
        ASSERT_TRUE(testkit::WaitFor([&] { return !IsConnected(*window); }));
    }
    // Without these two checks the test could pass on straight, separate ships alone and prove
    // nothing about the others.
    EXPECT_TRUE(bBent);
    EXPECT_TRUE(bTouching);
}

// ---------------------------------------------------------------------------------------------

struct GameRow {
    const char* name;
    // True when the window listens and the bot connects to it, false for the reverse.
    bool bWindowServes;
    bool bWindowWins;
};

// GoogleTest finds this overload by argument lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const GameRow& row, std::ostream* os)
{
    *os << row.name;
}

class WindowAgainstBot : public ::testing::TestWithParam<GameRow> {
protected:
    // Runs before the members are destroyed, so a test that leaves early through an ASSERT does
    // not leave the bot running.
    ~WindowAgainstBot() override { botprocess::Kill(bot); }

    // The window's next target: the bot's masts one by one to win, its water to lose.
    int NextTarget(bool bToWin)
    {
        const auto& enemy = Probe::EnemyFleet(*window);
        const auto& shots = Probe::MyShots(*window);
        // The first pass takes the lowest unshot cell of the wanted kind, where 2 marks a mast.
        // The second takes any unshot cell, for a losing game that has run out of water.
        for (int pass = 0; pass < 2; ++pass)
            for (int cell = 0; cell < kCells; ++cell)
                if (shots[cell] == 0 && ((enemy[cell] == 2) == bToWin || pass == 1))
                    return cell;
        // Reached only when every cell has been shot at.
        return -1;
    }

    testkit::BoxWatcher boxes;
    std::unique_ptr<CQuirnelDlg> window = OpenWindow();
    QProcess bot;
};

TEST_P(WindowAgainstBot, a_whole_game_ends_with_the_end_box_on_the_window_and_a_line_from_the_bot)
{
    const GameRow& row = GetParam();
    Fields fields;
    // Whichever side listens has to be up first: the window listens before the bot is started, or
    // the bot reports its port before the window connects. The fields are kept for the comparison
    // after the game.
    if (row.bWindowServes) {
        const int nPort = FreePort();
        ASSERT_TRUE(Listen(*window, nPort));
        fields = ServerFields(nPort);
        ASSERT_TRUE(botprocess::StartConnecting(bot, nPort, {"--games", "1", "--level", "normal"}, kWaitMs));
    } else {
        const int nPort = botprocess::StartListening(bot, {"--games", "1", "--level", "normal"}, kWaitMs);
        ASSERT_NE(nPort, 0);
        ConnectTo(*window, "loopback", nPort);
        fields = ClientFields("loopback", nPort);
    }
    ASSERT_TRUE(WaitConnected(*window));
    // NextTarget reads the bot's fleet out of the window, so no shot may be chosen before it has
    // arrived.
    ASSERT_TRUE(testkit::WaitFor([&] { return Probe::EnemyFleetArrived(*window) != 0; }))
        << "the bot's fleet goes out as the connection stands";
    PlaceMasts(*window, kFleet);

    int nWindowShots = 0;
    for (;;) {
        // The game's end shows here as a lost connection. Waiting for the turn alone would time
        // out after the bot's winning shot.
        ASSERT_TRUE(testkit::WaitFor([&] { return !IsConnected(*window) || TurnOf(*window) == Turn::Mine; }))
            << "neither the window's turn nor the end came";
        if (!IsConnected(*window))
            break;
        FireAt(*window, NextTarget(row.bWindowWins));
        // No cell is shot at twice, so 100 shots cover the board and a game that never ends fails
        // here instead of looping.
        ASSERT_LE(++nWindowShots, 100);
    }
    const char* endBox = row.bWindowWins ? kVictory : kDefeat;
    // Searched for among all boxes, since placing the fleet has already shown one of its own.
    EXPECT_TRUE(std::any_of(boxes.Seen().begin(), boxes.Seen().end(),
                            [&](const testkit::BoxSeen& box) { return box.text == endBox; }));
    EXPECT_TRUE(IsAtStart(*window, fields));

    // With --games 1 the bot exits by itself; its exit code and full output are settled only then.
    ASSERT_TRUE(testkit::WaitFor([&] { return bot.state() == QProcess::NotRunning; }, kWaitMs));
    EXPECT_EQ(bot.exitCode(), 0);
    const QString line = QString::fromUtf8(bot.readAllStandardOutput()).trimmed();
    // Anchored at both ends, so the trimmed output must be this one line and nothing else.
    const QRegularExpressionMatch match =
        QRegularExpression("^game 1: (won in|lost after) (\\d+) shots$").match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    // The bot reports from its own side, so the window's win reads as "lost after".
    EXPECT_EQ(match.captured(1), row.bWindowWins ? "lost after" : "won in");
    if (row.bWindowWins) {
        EXPECT_EQ(nWindowShots, kFleetMasts) << "the window fired at the bot's masts alone";
    } else {
        // A win needs at least one shot for each mast and at most one for each cell.
        EXPECT_GE(match.captured(2).toInt(), kFleetMasts);
        EXPECT_LE(match.captured(2).toInt(), 100);
    }
}

INSTANTIATE_TEST_SUITE_P(EachRoleBothEnds, WindowAgainstBot,
                         ::testing::Values(GameRow{"window_serves_and_wins", true, true},
                                           GameRow{"window_serves_and_loses", true, false},
                                           GameRow{"window_connects_and_wins", false, true},
                                           GameRow{"window_connects_and_loses", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

// The window as `quirnel --computer` runs it: told that the computer listens, it connects by
// itself, and again after each game once the end box is closed. The player only places (one
// key) and fires; Polacz is never pressed.
TEST(ComputerOpponent, two_games_in_a_row_with_the_fleet_in_one_key_and_no_press_of_polacz)
{
    // As a player's first run: the window plays on after each game.
    const testkit::PlayingOn playingOn;
    testkit::BoxWatcher boxes;
    std::unique_ptr<CQuirnelDlg> window = OpenWindow();
    QProcess bot;
    // No --games here: the same bot process has to serve one game after another until it is
    // killed.
    const int nPort = botprocess::StartListening(bot, {"--level", "easy"}, kWaitMs);
    ASSERT_NE(nPort, 0);
    window->OnComputerReady(nPort, "easy");

    for (int game = 1; game <= 2; ++game) {
        SCOPED_TRACE("game " + std::to_string(game));
        ASSERT_TRUE(WaitConnected(*window)) << "the window did not connect by itself";
        ASSERT_TRUE(testkit::WaitFor([&] { return Probe::EnemyFleetArrived(*window) != 0; }));
        // Drops the previous game's boxes, or its victory box would satisfy the check at the end
        // of this round.
        boxes.Clear();
        QTest::keyClick(window->GetWidget(), Qt::Key_L, Qt::ControlModifier);
        Picture(*window);
        ASSERT_TRUE(Probe::FleetOut(*window)) << "Ctrl+L did not place and send the fleet";
        const auto& enemy = Probe::EnemyFleet(*window);
        // Only cells holding a mast are fired at, in index order, so each shot is a hit.
        for (int cell = 0; cell < kCells && Probe::MyHits(*window) < kFleetMasts; ++cell) {
            if (enemy[cell] != 2)
                continue;
            ASSERT_TRUE(testkit::WaitFor([&] { return TurnOf(*window) == Turn::Mine; }));
            FireAt(*window, cell);
        }
        // Hits back at zero with no box open show that the finished game has been cleared away;
        // otherwise the next round could take the old connection for the new one.
        ASSERT_TRUE(
            testkit::WaitFor([&] { return boxes.OpenBoxes().empty() && Probe::MyHits(*window) == 0; }));
        EXPECT_TRUE(std::any_of(boxes.Seen().begin(), boxes.Seen().end(),
                                [](const testkit::BoxSeen& box) { return box.text == kVictory; }));
    }
    ASSERT_TRUE(WaitConnected(*window)) << "no third game";
    botprocess::Kill(bot);
    const QStringList lines = QString::fromUtf8(bot.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Guards the two indexed reads below.
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("game 1: lost after ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("game 2: lost after ")) << lines[1].toStdString();
}

// Rozlacz stops the window from connecting by itself; Polacz takes it up again.
TEST(ComputerOpponent, rozlacz_stops_the_connecting_by_itself_until_polacz)
{
    testkit::BoxWatcher boxes;
    std::unique_ptr<CQuirnelDlg> window = OpenWindow();
    QProcess bot;
    const int nPort = botprocess::StartListening(bot, {"--level", "easy"}, kWaitMs);
    ASSERT_NE(nPort, 0);
    window->OnComputerReady(nPort, "easy");
    ASSERT_TRUE(WaitConnected(*window));

    Click(*window, IDC_DISCONNECT);
    // Checked straight after the click, without waiting: the disconnect takes effect within the
    // click itself.
    EXPECT_EQ(window->Phase(), GamePhase::Idle);
    // The address and port stay in the fields, ready for the press of Polacz below.
    EXPECT_TRUE(IsAtStart(*window, ClientFields("loopback", nPort)));

    Click(*window, IDC_CONNECT);
    EXPECT_TRUE(WaitConnected(*window));
    botprocess::Kill(bot);
}

}  // namespace

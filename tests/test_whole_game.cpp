// Whole games between two real windows of one process over loopback: connection, placement
// and targets by clicks, shots by the fire button, the end-of-game boxes (which may be open at
// the same time, one inside the other) and the return of both windows to the start state.
// Also what a peer's close does while an end-of-game box is open, and a connection dropped in
// the middle of placement or battle.
#include <QTimer>
#include <algorithm>
#include <functional>

#include "Fixtures.h"

using namespace testkit;

namespace {

class WholeGame : public TwoWindows {
protected:
    // One shot by the button after a click on the enemy cell. The target window judges it;
    // the counters and marks on both sides must agree with the fleet it hit or missed.
    void Shoot(CQuirnelDlg& shooter, CQuirnelDlg& target, const Fleet& targetFleet, int nCell)
    {
        SCOPED_TRACE("shot at " + CellName(nCell));
        ASSERT_EQ(TurnOf(shooter), Turn::Mine);
        ASSERT_EQ(TurnOf(target), Turn::Theirs);
        const bool bHit = Holds(targetFleet, nCell);
        const int nHits = Probe::MyHits(shooter);
        ASSERT_EQ(Probe::EnemyShots(target)[nCell], 0);
        FireAt(shooter, nCell);
        ASSERT_TRUE(WaitFor([&] { return Probe::EnemyShots(target)[nCell] != 0; }));
        EXPECT_EQ(Probe::LastShot(target), nCell);

        EXPECT_EQ(Probe::MyShots(shooter)[nCell], bHit ? 2 : 1);
        EXPECT_EQ(Probe::EnemyShots(target)[nCell], bHit ? 2 : 1);
        EXPECT_EQ(Probe::MyHits(shooter), nHits + (bHit ? 1 : 0));
        EXPECT_EQ(Probe::EnemyHits(target), Probe::MyHits(shooter));
        EXPECT_EQ(TurnOf(shooter), bHit ? Turn::Mine : Turn::Theirs);
        EXPECT_EQ(TurnOf(target), bHit ? Turn::Theirs : Turn::Mine);
        EXPECT_EQ(Text(shooter, IDC_TARGET), "");
    }

    // The twentieth hit, with the boxes as a user meets them: the winner's box opens inside
    // the fire click; the loser's opens inside it when the loser's window takes the shot. The
    // inner box is closed first; its window's end of the game closes the connection, yet the
    // winner's window keeps its final position under its box until that box is closed too.
    struct Ending {
        std::size_t nOpenWhenLoserBoxShows = 0;
        QImage loserUnderBox;
        QImage winnerUnderBox;  // once the loser has gone
        bool bWinnerKeptItsGame = false;
        bool bWinnerLostTheConnection = false;
    };
    Ending FinishWithTwentiethHit(CQuirnelDlg& winner, CQuirnelDlg& loser, int nCell)
    {
        Ending ending;
        boxes.Clear();
        boxes.SetHandler([&](QMessageBox* box) {
            if (box->text() == kDefeat) {
                ending.nOpenWhenLoserBoxShows = boxes.OpenBoxes().size();
                ending.loserUnderBox = Picture(loser);
                CloseBox(box);
                return;
            }
            auto* poll = new QTimer(box);
            QObject::connect(poll, &QTimer::timeout, box, [&, box, poll] {
                if (IsConnected(loser) || Probe::ConnectSocket(winner).IsOpen())
                    return;
                poll->stop();
                ending.bWinnerLostTheConnection = box->isVisible();
                ending.bWinnerKeptItsGame =
                    Probe::MyHits(winner) == kFleetMasts && !AllZero(Probe::OwnBoard(winner));
                ending.winnerUnderBox = Picture(winner);
                CloseBox(box);
            });
            poll->start(5);
            // Only a bound on the wait, should the loser never end its game.
            QTimer::singleShot(5000, box, [box] { CloseBox(box); });
        });
        FireAt(winner, nCell);
        EXPECT_TRUE(WaitFor([&] { return boxes.OpenBoxes().empty(); }));
        boxes.SetHandler(CloseBox);
        return ending;
    }

    // Under each box the final position: the winner sees every mast of the loser hit, the last
    // one too; the loser sees the winner's masts it never hit framed, at exactly their cells.
    void ExpectEndBoxes(CQuirnelDlg& winner, CQuirnelDlg& loser, const Fleet& winnerFleet,
                        const Fleet& loserFleet, const std::vector<int>& loserHits, const Ending& ending)
    {
        ASSERT_EQ(boxes.Seen().size(), 2u);
        const BoxSeen& won = boxes.Seen()[0];
        const BoxSeen& lost = boxes.Seen()[1];
        EXPECT_EQ(won.text, kVictory);
        EXPECT_EQ(won.caption, "Koniec");
        EXPECT_EQ(won.icon, QMessageBox::NoIcon);
        EXPECT_EQ(won.owner, winner.GetWidget());
        EXPECT_EQ(lost.text, kDefeat);
        EXPECT_EQ(lost.caption, "Koniec");
        EXPECT_EQ(lost.icon, QMessageBox::NoIcon);
        EXPECT_EQ(lost.owner, loser.GetWidget());
        EXPECT_EQ(ending.nOpenWhenLoserBoxShows, 2u) << "the loser's box opens inside the winner's";
        EXPECT_TRUE(ending.bWinnerLostTheConnection) << "the loser's end closed the connection";
        EXPECT_TRUE(ending.bWinnerKeptItsGame) << "the peer's close wiped the winner's game under its box";

        for (int nCell : loserFleet)
            EXPECT_EQ(ending.winnerUnderBox.pixelColor(EnemyCentre(nCell)), QColor(0, 0, 255))
                << "the winner's hit on " << CellName(nCell);
        EXPECT_TRUE(CellsFramedRed(ending.winnerUnderBox).empty());
        std::vector<int> unhit;
        for (int nCell : winnerFleet)
            if (std::find(loserHits.begin(), loserHits.end(), nCell) == loserHits.end())
                unhit.push_back(nCell);
        std::sort(unhit.begin(), unhit.end());
        EXPECT_EQ(CellsFramedRed(ending.loserUnderBox), unhit);
        // The last shot, on the loser's own board: its X across the mast's red.
        const QPoint last = OwnCentre(loserFleet[19]);
        EXPECT_EQ(ending.loserUnderBox.pixelColor(last - QPoint(8, 0)), QColor(255, 0, 0));
        EXPECT_NE(ending.loserUnderBox.pixelColor(last), QColor(255, 0, 0)) << "no X on the last hit";
    }

    // The window whose opponent walked out of a game says so.
    void ExpectBothAtStart(const CQuirnelDlg* pLeftBehind = nullptr)
    {
        for (CQuirnelDlg* window : {server.get(), client.get()}) {
            SCOPED_TRACE(window == server.get() ? "server" : "client");
            EXPECT_TRUE(IsAtStart(*window, FieldsOf(*window),
                                  window == pLeftBehind ? kOpponentLeftInfo : kStartInfo));
            EXPECT_EQ(TurnOf(*window), Turn::Theirs);
            EXPECT_EQ(Text(*window, IDC_TARGET), "");
        }
    }

    void Chat(CQuirnelDlg& from, CQuirnelDlg& to, const QString& line)
    {
        Type(from, IDC_MESSAGE, line);
        Click(from, IDC_SEND);
        ASSERT_TRUE(WaitFor([&] { return Lines(to).contains(line); }));
    }
};

TEST_F(WholeGame, game_played_to_the_twentieth_hit_ends_on_both_sides_and_a_second_game_follows)
{
    ASSERT_NO_FATAL_FAILURE(ConnectBoth());
    ASSERT_NO_FATAL_FAILURE(PlaceBoth());
    EXPECT_EQ(TurnOf(*server), Turn::Mine) << "the server fires first";
    EXPECT_EQ(TurnOf(*client), Turn::Theirs);
    ASSERT_NO_FATAL_FAILURE(Chat(*client, *server, "powodzenia"));
    boxes.Clear();

    // The server hits, misses; the client hits, misses; then the server sinks everything.
    ASSERT_NO_FATAL_FAILURE(Shoot(*server, *client, kMirrorFleet, kMirrorFleet[0]));
    ASSERT_NO_FATAL_FAILURE(Shoot(*server, *client, kMirrorFleet, 0));
    ASSERT_NO_FATAL_FAILURE(Shoot(*client, *server, kFleet, kFleet[0]));
    ASSERT_NO_FATAL_FAILURE(Shoot(*client, *server, kFleet, 99));
    for (std::size_t i = 1; i < 19; ++i)
        ASSERT_NO_FATAL_FAILURE(Shoot(*server, *client, kMirrorFleet, kMirrorFleet[i]));
    ASSERT_EQ(Probe::MyHits(*server), 19);
    EXPECT_TRUE(boxes.Seen().empty());

    const Ending ending = FinishWithTwentiethHit(*server, *client, kMirrorFleet[19]);
    ExpectEndBoxes(*server, *client, kFleet, kMirrorFleet, {kFleet[0]}, ending);
    ExpectBothAtStart();
    EXPECT_EQ(Lines(*server), QStringList{"powodzenia"});
    EXPECT_EQ(Lines(*client), QStringList{"powodzenia"});

    // After the game a click on the board is refused again for want of a connection.
    boxes.Clear();
    ClickOwn(*server, 0);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, kNotConnected);

    // A second game on the same windows; this time the client wins.
    boxes.Clear();
    ASSERT_NO_FATAL_FAILURE(ConnectBoth());
    ASSERT_NO_FATAL_FAILURE(PlaceBoth());
    ASSERT_NO_FATAL_FAILURE(Shoot(*server, *client, kMirrorFleet, 0));
    for (std::size_t i = 0; i < 19; ++i)
        ASSERT_NO_FATAL_FAILURE(Shoot(*client, *server, kFleet, kFleet[i]));
    boxes.Clear();
    const Ending second = FinishWithTwentiethHit(*client, *server, kFleet[19]);
    ExpectEndBoxes(*client, *server, kMirrorFleet, kFleet, {}, second);
    ExpectBothAtStart();
    EXPECT_EQ(Lines(*server), QStringList{"powodzenia"});
}

TEST_F(WholeGame, disconnect_during_placement_returns_both_windows_to_the_start)
{
    ASSERT_NO_FATAL_FAILURE(ConnectBoth());
    PlaceMasts(*server, kFleet, 5);
    PlaceMasts(*client, kMirrorFleet, 3);

    Click(*client, IDC_DISCONNECT);
    ASSERT_TRUE(BothAtStart());
    ExpectBothAtStart(server.get());
    EXPECT_TRUE(boxes.Seen().empty());

    ClickOwn(*server, kFleet[5]);
    ASSERT_EQ(boxes.Seen().size(), 1u);
    EXPECT_EQ(boxes.Seen()[0].text, kNotConnected);
}

// Which window presses the disconnect button in the middle of the battle.
class WholeGameDisconnect : public WholeGame, public ::testing::WithParamInterface<bool> {};

// Rozlacz while the server holds the turn: no turn may carry over. The windows then meet again in
// swapped roles, and the new game runs in step on both sides to its end.
TEST_P(WholeGameDisconnect, takes_the_turn_from_its_holder_and_a_game_in_swapped_roles_plays_to_its_end)
{
    ASSERT_NO_FATAL_FAILURE(ConnectBoth());
    ASSERT_NO_FATAL_FAILURE(PlaceBoth());
    ASSERT_NO_FATAL_FAILURE(Shoot(*server, *client, kMirrorFleet, kMirrorFleet[0]));
    Type(*server, IDC_TARGET, "C4");
    boxes.Clear();

    CQuirnelDlg& presser = GetParam() ? *server : *client;
    Click(presser, IDC_DISCONNECT);
    ASSERT_TRUE(BothAtStart());
    ExpectBothAtStart(GetParam() ? client.get() : server.get());
    EXPECT_TRUE(boxes.Seen().empty());

    std::swap(server, client);
    ASSERT_NO_FATAL_FAILURE(ConnectBoth());
    EXPECT_EQ(TurnOf(*server), Turn::Theirs) << "nobody fires before the fleets are out";
    EXPECT_EQ(TurnOf(*client), Turn::Theirs);
    ASSERT_NO_FATAL_FAILURE(PlaceBoth());
    EXPECT_EQ(TurnOf(*server), Turn::Mine);
    EXPECT_EQ(TurnOf(*client), Turn::Theirs);

    ASSERT_NO_FATAL_FAILURE(Shoot(*server, *client, kMirrorFleet, 0));
    for (std::size_t i = 0; i < 19; ++i)
        ASSERT_NO_FATAL_FAILURE(Shoot(*client, *server, kFleet, kFleet[i]));
    const Ending ending = FinishWithTwentiethHit(*client, *server, kFleet[19]);
    ExpectEndBoxes(*client, *server, kMirrorFleet, kFleet, {}, ending);
    ExpectBothAtStart();
}

INSTANTIATE_TEST_SUITE_P(Side, WholeGameDisconnect, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "server_disconnects" : "client_disconnects");
});

// Two players with IPv6 addresses: the window listens on both families at once, and a peer on ::1
// plays a whole game against it, byte for byte as over IPv4.
class Ipv6Peer : public WindowWithPeer {};

TEST_F(Ipv6Peer, plays_a_whole_game_against_a_listening_window)
{
    ASSERT_NO_FATAL_FAILURE(ConnectAsServer(AF_INET6));
    ASSERT_NO_FATAL_FAILURE(PlayToTheWindowsVictory());
}

// The opponent is a raw socket that closes the connection normally while this window's
// end-of-game box is still open, as a peer does whose player closed its own box first. The
// final position stays under the box; closing the box shows the start.
class PeerClosesDuringEndBox : public WindowWithPeer, public ::testing::WithParamInterface<bool> {};

TEST_P(PeerClosesDuringEndBox, the_final_position_stays_under_the_box_and_the_start_follows_it)
{
    const bool bWindowWins = GetParam();
    ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    PlaceMasts(*window, kFleet);
    ASSERT_EQ(WindowSent(), FleetMessage(kFleet));

    if (bWindowWins) {
        for (std::size_t i = 0; i < 19; ++i)
            FireAt(*window, kMirrorFleet[i]);
        ASSERT_EQ(Probe::MyHits(*window), 19);
    } else {
        FireAt(*window, 0);  // a miss: the peer's turn
        for (std::size_t i = 0; i < 19; ++i)
            ASSERT_NO_FATAL_FAILURE(PeerFires(kFleet[i]));
        ASSERT_EQ(Probe::EnemyHits(*window), 19);
    }
    boxes.Clear();

    QImage beforeClose, afterClose;
    bool bClosedUnderBox = false;
    boxes.SetHandler([&](QMessageBox* box) {
        beforeClose = Picture(*window);
        peer.Close();
        auto* poll = new QTimer(box);
        QObject::connect(poll, &QTimer::timeout, box, [&, box, poll] {
            if (Probe::ConnectSocket(*window).IsOpen())
                return;
            poll->stop();
            bClosedUnderBox = box->isVisible();
            afterClose = Picture(*window);
            CloseBox(box);
        });
        poll->start(5);
        QTimer::singleShot(5000, box, [box] { CloseBox(box); });
    });
    if (bWindowWins) {
        FireAt(*window, kMirrorFleet[19]);
    } else {
        ASSERT_TRUE(peer.Write(ShotMessage(kFleet[19])));
    }
    ASSERT_TRUE(WaitFor([&] { return boxes.Seen().size() == 1 && boxes.OpenBoxes().empty(); }));

    EXPECT_EQ(boxes.Seen()[0].text, bWindowWins ? kVictory : kDefeat);
    EXPECT_EQ(boxes.Seen()[0].caption, "Koniec");
    EXPECT_TRUE(bClosedUnderBox);
    EXPECT_EQ(afterClose, beforeClose) << "the peer's close changed what stands under the box";
    if (bWindowWins) {
        EXPECT_EQ(afterClose.pixelColor(EnemyCentre(kMirrorFleet[19])), QColor(0, 0, 255)) << "the last hit";
        EXPECT_TRUE(CellsFramedRed(afterClose).empty());
    } else {
        std::vector<int> unhit(kMirrorFleet.begin(), kMirrorFleet.end());
        std::sort(unhit.begin(), unhit.end());
        EXPECT_EQ(CellsFramedRed(afterClose), unhit);
    }
    EXPECT_TRUE(IsAtStart(*window, fields));
    EXPECT_EQ(TurnOf(*window), Turn::Theirs);
    EXPECT_EQ(boxes.Seen().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Outcome, PeerClosesDuringEndBox, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "window_wins" : "window_loses");
});

}  // namespace

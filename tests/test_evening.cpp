// An evening of games: two windows that play on by themselves after each game, in both role
// pairs, with the score told at the start and the end of each; Rozlacz in the pause between
// games; a raw peer that never comes back; and the whole game from the keyboard.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>

#include "Fixtures.h"
#include "LookupOverride.h"
#include "platform/CWinApp.h"
#include "platform/TestSeams.h"
#include "store/ScoreBook.h"

using namespace testkit;

namespace {

class Evening : public TwoWindows {
protected:
    // A whole game: the loser (who must not hold the first turn's hits) misses once if it fires
    // first, then the winner sinks the loser's fleet; the boxes are closed as they come.
    void PlayGame(CQuirnelDlg& winner, CQuirnelDlg& loser, const Fleet& loserFleet, const Fleet& winnerFleet)
    {
        ASSERT_NO_FATAL_FAILURE(PlaceBoth());
        if (TurnOf(loser) == Turn::Mine) {
            FireAt(loser, WaterOf(winnerFleet));
            ASSERT_TRUE(WaitFor([&] { return TurnOf(winner) == Turn::Mine; }));
        }
        for (int nCell : loserFleet) {
            ASSERT_TRUE(WaitFor([&] { return TurnOf(winner) == Turn::Mine || IsFleetOver(winner); }));
            FireAt(winner, nCell);
        }
        ASSERT_TRUE(WaitFor([&] {
            return boxes.OpenBoxes().empty() && Probe::MyHits(winner) == 0 && Probe::EnemyHits(loser) == 0;
        }));
    }

    static bool IsFleetOver(CQuirnelDlg& window) { return Probe::MyHits(window) == kFleetMasts; }

    // The status line each window showed under its end box.
    void RecordEndLines()
    {
        boxes.SetHandler([&](QMessageBox* box) {
            for (CQuirnelDlg* window : {server.get(), client.get()})
                if (box->parentWidget() && box->parentWidget()->window() == window->GetWidget())
                    endLine[window] = QString::fromUtf8(Probe::Info(*window).str());
            CloseBox(box);
        });
    }

    // Both windows are connected again without a click on their network controls.
    void ExpectBackTogether()
    {
        ASSERT_TRUE(WaitFor([&] { return IsConnected(*server) && IsConnected(*client); }, 20000))
            << "server phase " << int(server->Phase()) << ", client phase " << int(client->Phase()) << ": "
            << Probe::Info(*client).str();
    }

    PlayingOn playingOn;
    std::map<CQuirnelDlg*, QString> endLine;
};

struct FirstWinner {
    const char* name;
    bool bServer;
};

class EveningByRoles : public Evening, public ::testing::WithParamInterface<FirstWinner> {};

TEST_P(EveningByRoles, two_games_follow_without_a_click_and_the_score_is_one_each)
{
    // The windows must be made while playing on is the setting.
    server = OpenWindow();
    client = OpenWindow();
    ASSERT_NO_FATAL_FAILURE(ConnectBoth());
    RecordEndLines();
    CQuirnelDlg& first = GetParam().bServer ? *server : *client;
    CQuirnelDlg& second = GetParam().bServer ? *client : *server;
    const Fleet& firstFleet = &first == server.get() ? kFleet : kMirrorFleet;
    const Fleet& secondFleet = &first == server.get() ? kMirrorFleet : kFleet;

    ASSERT_NO_FATAL_FAILURE(PlayGame(first, second, secondFleet, firstFleet));
    EXPECT_TRUE(endLine[&first].endsWith("koniec gry. Wynik: ty 1, przeciwnik 0"))
        << endLine[&first].toStdString();
    EXPECT_TRUE(endLine[&second].endsWith("koniec gry. Wynik: ty 0, przeciwnik 1"))
        << endLine[&second].toStdString();

    ASSERT_NO_FATAL_FAILURE(ExpectBackTogether());
    EXPECT_EQ(Probe::Info(first), CString("Postaw fenrak na swojej planszy. Wynik: ty 1, przeciwnik 0"));
    EXPECT_EQ(Probe::Info(second), CString("Postaw fenrak na swojej planszy. Wynik: ty 0, przeciwnik 1"));
    EXPECT_EQ(Probe::ListenSocket(*server).GetLocalPort(), port)
        << "the server listens on the same port again";

    ASSERT_NO_FATAL_FAILURE(PlayGame(second, first, firstFleet, secondFleet));
    for (CQuirnelDlg* window : {server.get(), client.get()})
        EXPECT_TRUE(endLine[window].endsWith("koniec gry. Wynik: ty 1, przeciwnik 1"))
            << endLine[window].toStdString();

    // The totals over all evenings, by opponent: the client names the host it connects to, the
    // server the address the client came from.
    const ScoreBook& book = AfxGetApp()->GetScoreBook();
    EXPECT_EQ(book.Get("host:127.0.0.1"), (ScoreBook::Totals{2, 2}));
    ASSERT_NO_FATAL_FAILURE(ExpectBackTogether());
}

INSTANTIATE_TEST_SUITE_P(Roles, EveningByRoles,
                         ::testing::Values(FirstWinner{"server_wins_first", true},
                                           FirstWinner{"client_wins_first", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Rozlacz in the pause ends playing on for the server: it stops listening, and nothing more
// happens by itself. The client it played is refused when it comes back, and so learns that the
// evening is over: it returns to the start at once, its score gone.
TEST_F(Evening, rozlacz_in_the_pause_ends_the_evening_and_the_client_coming_back_learns_it)
{
    server = OpenWindow();
    TestSeams::SetSettingByDefault("connection", "play_again", 0);
    client = OpenWindow();
    ASSERT_NO_FATAL_FAILURE(ConnectBoth());
    ASSERT_NO_FATAL_FAILURE(PlayGame(*server, *client, kMirrorFleet, kFleet));
    EXPECT_EQ(client->Phase(), GamePhase::Idle);
    EXPECT_EQ(server->Phase(), GamePhase::Listening);
    EXPECT_EQ(Probe::Info(*server),
              CString("Czekam na przeciwnika na porcie ") + std::to_string(port).c_str());

    Click(*server, IDC_DISCONNECT);
    EXPECT_EQ(server->Phase(), GamePhase::Idle);
    EXPECT_FALSE(RawPeer::ConnectTo(port).Valid()) << "the server still listens";
    // Longer than a pause of coming back: nothing comes by itself.
    EXPECT_FALSE(WaitFor([&] { return server->Phase() != GamePhase::Idle; }, 2500));

    // The other way round: the client plays on, the server does not; coming back is refused.
    server.reset();
    client.reset();
    server = OpenWindow();
    TestSeams::SetSettingByDefault("connection", "play_again", 1);
    client = OpenWindow();
    ASSERT_NO_FATAL_FAILURE(ConnectBoth());
    ASSERT_NO_FATAL_FAILURE(PlayGame(*server, *client, kMirrorFleet, kFleet));
    ASSERT_TRUE(WaitFor([&] { return client->Phase() == GamePhase::Idle; }, 5000))
        << "phase " << int(client->Phase()) << ": " << Probe::Info(*client).str();
    EXPECT_EQ(Probe::Info(*client), CString("Przeciwnik skonczyl granie, uzyskaj nowe polaczenie"));
    EXPECT_FALSE(Probe::Retrying(*client));
    EXPECT_FALSE(Probe::EveningOf(*client).Score().HasGames()) << "the evening's score outlived it";
}

// A raw peer that does not play again costs nothing: the server window just listens again; the
// client window, whose way back fails each time without a refusal, waits longer and longer
// between its tries, up to five seconds, and its chat list does not grow.
TEST_F(Evening, a_peer_that_never_comes_back_leaves_the_server_listening_and_the_client_pausing)
{
    server = OpenWindow();
    client = OpenWindow();
    port = ListenOnAnyPort(*server);
    RawPeer peer = RawPeer::ConnectTo(port);
    ASSERT_TRUE(WaitConnected(*server));
    ASSERT_TRUE(peer.Write(FleetMessage(kMirrorFleet)));
    PlaceMasts(*server, kFleet);
    FireAt(*server, WaterOf(kMirrorFleet));
    for (int nCell : kFleet)
        ASSERT_TRUE(peer.Write(ShotMessage(nCell)));
    ASSERT_TRUE(WaitFor([&] { return server->Phase() == GamePhase::Listening; }));
    peer.Close();
    EXPECT_FALSE(WaitFor([&] { return server->Phase() != GamePhase::Listening; }, 1500));
    EXPECT_EQ(Probe::ListenSocket(*server).GetLocalPort(), port);

    // The peer's name stops leading anywhere once this game is over (a name server that lost it):
    // coming back fails without a refusal, and the window tries again.
    LookupOverride lookup(LookupOverride::Answers{{"kumpel.test", {"127.0.0.1"}}});
    RawPeer listener = RawPeer::ListenOn(0);
    const std::uint16_t nPeerPort = listener.LocalPort();
    ConnectTo(*client, "kumpel.test", nPeerPort);
    peer = listener.Accept();
    ASSERT_TRUE(peer.Valid());
    ASSERT_TRUE(WaitConnected(*client));
    ASSERT_TRUE(peer.Write(FleetMessage(kMirrorFleet)));
    PlaceMasts(*client, kFleet);
    lookup.Forget("kumpel.test");
    for (int nCell : kFleet)
        ASSERT_TRUE(peer.Write(ShotMessage(nCell)));
    ASSERT_TRUE(WaitFor([&] { return Probe::RetryDelayMs(*client) >= 2000; }, 10000));
    peer.Close();
    const int nLines = int(AllLines(*client).size());

    std::vector<int> delays = {Probe::RetryDelayMs(*client)};
    ASSERT_TRUE(WaitFor(
        [&] {
            if (delays.back() != Probe::RetryDelayMs(*client))
                delays.push_back(Probe::RetryDelayMs(*client));
            return delays.back() == 5000;
        },
        30000));
    EXPECT_EQ(delays, (std::vector<int>{2000, 4000, 5000})) << "the pauses grow to their longest";
    EXPECT_EQ(client->Phase(), GamePhase::Connecting);
    EXPECT_EQ(int(AllLines(*client).size()), nLines);
}

// ---- An evening both players agree on ----------------------------------------------------------

// The end box tells the evening's score under the classic text and offers to stop playing on.
// Rozlacz and Sluchaj end the evening on both sides: the client that came back is let go and
// knows it, and the same opponent's next game starts with no score. "loopback" on one side and
// the address the connection came from on the other are one opponent in the score book.
TEST_F(Evening, rozlacz_and_sluchaj_begin_a_new_evening_on_both_sides_against_the_same_opponent)
{
    server = OpenWindow();
    client = OpenWindow();
    port = ListenOnAnyPort(*server);
    ConnectTo(*client, "loopback", port);
    ASSERT_TRUE(WaitFor([&] { return IsConnected(*server) && IsConnected(*client); }));
    ASSERT_NO_FATAL_FAILURE(PlayGame(*client, *server, kFleet, kMirrorFleet));
    std::vector<BoxSeen> endBoxes;
    std::copy_if(boxes.Seen().begin(), boxes.Seen().end(), std::back_inserter(endBoxes),
                 [](const BoxSeen& box) { return box.caption == "Koniec"; });
    ASSERT_EQ(endBoxes.size(), 2u);
    for (const BoxSeen& box : endBoxes) {
        const bool bWinner = box.owner == client->GetWidget();
        EXPECT_EQ(box.text, bWinner ? kVictory : kDefeat);
        EXPECT_EQ(box.more, bWinner ? "Wynik: ty 1, przeciwnik 0" : "Wynik: ty 0, przeciwnik 1");
        EXPECT_EQ(box.check, "Graj dalej po kazdej grze");
        EXPECT_TRUE(box.bChecked);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectBackTogether());
    EXPECT_EQ(Probe::Info(*server), CString("Postaw fenrak na swojej planszy. Wynik: ty 0, przeciwnik 1"));

    Click(*server, IDC_DISCONNECT);
    ASSERT_TRUE(WaitFor([&] { return client->Phase() == GamePhase::Idle; }))
        << "the client that came back did not learn the evening ended: " << Probe::Info(*client).str();
    EXPECT_EQ(Probe::Info(*client), CString("Przeciwnik skonczyl granie, uzyskaj nowe polaczenie"));
    // The server listens again where the client looks for it (it first took a free port).
    Edit(*server, IDC_PORT)->setText(QString::number(port));
    Click(*server, IDC_CONNECT);
    ASSERT_EQ(server->Phase(), GamePhase::Listening);
    Click(*client, IDC_CONNECT);
    ASSERT_TRUE(WaitFor([&] { return IsConnected(*server) && IsConnected(*client); }));
    for (CQuirnelDlg* window : {server.get(), client.get()})
        EXPECT_EQ(Probe::Info(*window), CString("Nastapilo polaczenie, postaw fenrak na swojej planszy"));

    const std::vector<ScoreBook::Entry> entries = AfxGetApp()->GetScoreBook().All();
    ASSERT_EQ(entries.size(), 1u) << "loopback and 127.0.0.1 are one opponent";
    EXPECT_EQ(entries[0], (ScoreBook::Entry{"host:127.0.0.1", {1, 1}}));
}

// Unticked in the end box, playing on stops: the window returns to the start after that game and
// the next run starts with it off, as the window menu's setting.
TEST_F(Evening, the_end_box_stops_playing_on)
{
    server = OpenWindow();
    client = OpenWindow();
    ASSERT_NO_FATAL_FAILURE(ConnectBoth());
    boxes.SetHandler([&](QMessageBox* box) {
        if (box->parentWidget() && box->parentWidget()->window() == server->GetWidget() && box->checkBox())
            box->checkBox()->setChecked(false);
        CloseBox(box);
    });
    ASSERT_NO_FATAL_FAILURE(PlayGame(*server, *client, kMirrorFleet, kFleet));
    EXPECT_EQ(server->Phase(), GamePhase::Idle);
    EXPECT_EQ(AfxGetApp()->GetProfileInt("connection", "play_again", 1), 0);
    EXPECT_FALSE(RawPeer::ConnectTo(port).Valid()) << "the server listens again";
}

// The attack on playing on: after a game, a stranger on another address of this machine
// connects first, sends a fleet and leaves. The window sends it away, goes on waiting, and the
// friend who comes back plays the next game with the evening's score against the friend's fleet.
TEST_F(WindowWithPeer, a_stranger_who_comes_first_after_a_game_takes_neither_the_game_nor_the_evening)
{
    PlayingOn playingOn;
    window = OpenWindow();
    ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    PlaceMasts(*window, kFleet);
    for (int nCell : kMirrorFleet)
        FireAt(*window, nCell);
    ASSERT_TRUE(WaitFor([&] { return window->Phase() == GamePhase::Listening; }));
    EXPECT_TRUE(peer.SeesEnd());
    peer.Close();
    const CString strWaiting = Probe::Info(*window);

    RawPeer stranger = RawPeer::Open(AF_INET);
    const sockaddr_in elsewhere = [] {
        sockaddr_in address = Loopback(0);
        address.sin_addr.s_addr = htonl(0x7F000002);
        return address;
    }();
    ASSERT_TRUE(stranger.Bind(reinterpret_cast<const sockaddr*>(&elsewhere), sizeof elsewhere));
    ASSERT_TRUE(stranger.Connect(port));
    ASSERT_TRUE(stranger.Write(FleetMessage(kFleet)));
    EXPECT_TRUE(stranger.SeesEnd()) << "the stranger was not sent away";
    stranger.Close();
    EXPECT_EQ(window->Phase(), GamePhase::Listening);
    EXPECT_EQ(Probe::Info(*window), strWaiting);

    peer = RawPeer::ConnectTo(port);
    ASSERT_TRUE(WaitConnected(*window));
    EXPECT_EQ(Probe::Info(*window), CString("Postaw fenrak na swojej planszy. Wynik: ty 1, przeciwnik 0"));
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    for (int nCell = 0; nCell < kCells; ++nCell)
        EXPECT_EQ(Probe::EnemyFleet(*window)[nCell], Holds(kMirrorFleet, nCell) ? kMast : kWater)
            << CellName(nCell);
}

// ---- The keyboard ------------------------------------------------------------------------------

// Presses a key on whatever has the keyboard in the window (a box that closed may have left the
// window inactive, as the offscreen platform has no window manager to activate it again).
void Press(CQuirnelDlg& window, Qt::Key key)
{
    QWidget* focus = window.GetWidget()->focusWidget();
    EXPECT_NE(focus, nullptr) << "nothing in the window has the keyboard";
    if (focus)
        QTest::keyClick(focus, key);
}

// Moves a board's cursor from one cell to another with the arrow keys.
void ArrowsTo(CQuirnelDlg& window, int& nFrom, int nTo)
{
    for (; nFrom % 10 < nTo % 10; ++nFrom)
        Press(window, Qt::Key_Right);
    for (; nFrom % 10 > nTo % 10; --nFrom)
        Press(window, Qt::Key_Left);
    for (; nFrom / 10 < nTo / 10; nFrom += 10)
        Press(window, Qt::Key_Down);
    for (; nFrom / 10 > nTo / 10; nFrom -= 10)
        Press(window, Qt::Key_Up);
}

TEST_F(ServerWithPeer, a_whole_placement_by_arrows_and_space_and_a_shot_by_arrows_and_enter)
{
    Control(*window, IDC_DISCONNECT)->setFocus();
    Press(*window, Qt::Key_Tab);
    ASSERT_EQ(window->GetFocusID(), IDC_OWN_BOARD);
    // The cursor shows on the board that has the keyboard, and only then.
    const QImage withCursor = Picture(*window);
    int nCursor = 0;
    for (int nCell : kFleet) {
        ArrowsTo(*window, nCursor, nCell);
        Press(*window, Qt::Key_Space);
    }
    Picture(*window);
    EXPECT_TRUE(Probe::FleetOut(*window));
    // Read straight off the wire: a marker line would take the keyboard to the chat.
    EXPECT_EQ(peer.Read(FleetMessage(kFleet).size()), FleetMessage(kFleet));
    ASSERT_EQ(boxes.Seen().size(), 1u) << "a box other than the fleet's announcement";
    EXPECT_EQ(boxes.Seen()[0].text, "Wszystkie fenrak zostaly postawione");

    // The turn comes: the keyboard goes on from the own board to the opponent's.
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    ASSERT_EQ(TurnOf(*window), Turn::Mine);
    ASSERT_EQ(window->GetFocusID(), IDC_ENEMY_BOARD);
    int nAim = 0;
    ArrowsTo(*window, nAim, kMirrorFleet[5]);
    Press(*window, Qt::Key_Return);
    EXPECT_EQ(peer.Read(ShotMessage(kMirrorFleet[5]).size()), ShotMessage(kMirrorFleet[5]));
    EXPECT_EQ(Probe::MyShots(*window)[kMirrorFleet[5]], 2);

    EXPECT_TRUE(ShowsCursor(withCursor, OwnCentre(0))) << "no cursor on the board with the keyboard";
    Control(*window, IDC_MESSAGE)->setFocus();
    EXPECT_FALSE(ShowsCursor(Picture(*window), EnemyCentre(kMirrorFleet[5])))
        << "a cursor without the keyboard";
}

// Placing begins with the own board holding the keyboard, its cursor hidden until the player goes
// by the keys: the mouse player's window looks as it always did, the keys need no Tab first.
TEST_F(ServerWithPeer, placing_begins_on_the_own_board_with_the_cursor_hidden_until_a_key)
{
    ASSERT_EQ(window->GetFocusID(), IDC_OWN_BOARD);
    EXPECT_FALSE(ShowsCursor(Picture(*window), OwnCentre(0))) << "a cursor before any key";
    ClickOwn(*window, kFleet[0]);
    EXPECT_FALSE(ShowsCursor(Picture(*window), OwnCentre(0))) << "a cursor under the mouse";

    int nCursor = 0;
    ArrowsTo(*window, nCursor, kFleet[1]);
    EXPECT_TRUE(ShowsCursor(Picture(*window), OwnCentre(kFleet[1]))) << "no cursor after the arrows";
    Press(*window, Qt::Key_Space);
    EXPECT_EQ(Probe::Masts(*window), 2) << "no mast by Space";
}

// After the opponent's miss the target field has the keyboard: a typed cell and Enter fire.
TEST_F(ServerWithPeer, a_typed_cell_and_enter_fire_right_after_the_opponents_miss)
{
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    PlaceMasts(*window, kFleet);
    EXPECT_EQ(WindowSent(), FleetMessage(kFleet));
    FireAt(*window, WaterOf(kMirrorFleet));
    EXPECT_EQ(WindowSent(), ShotMessage(WaterOf(kMirrorFleet)));
    Control(*window, IDC_CLOSE)->setFocus();

    ASSERT_NO_FATAL_FAILURE(PeerFires(WaterOf(kFleet)));
    ASSERT_EQ(TurnOf(*window), Turn::Mine);

    QTest::keyClicks(window->GetWidget()->focusWidget(), "b7");
    Press(*window, Qt::Key_Return);
    EXPECT_EQ(WindowSent(), ShotMessage(CellIndex("B7", 2)));
}

// A whole turn by typed cells: after the own miss the keyboard waits on the opponent's board (no
// caret blinks through the opponent's turn), and comes back to the target field with the turn.
TEST_F(ServerWithPeer, typed_shots_keep_the_keyboard_over_the_opponents_turn_and_back)
{
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    PlaceMasts(*window, kFleet);
    // Read straight off the wire, as a marker line would take the keyboard to the chat.
    EXPECT_EQ(peer.Read(FleetMessage(kFleet).size()), FleetMessage(kFleet));
    ASSERT_EQ(window->GetFocusID(), IDC_TARGET) << "the turn's keyboard";
    const int nWater = WaterOf(kMirrorFleet);
    QTest::keyClicks(Control(*window, IDC_TARGET), QString::fromStdString(CellName(nWater)));
    Press(*window, Qt::Key_Return);
    EXPECT_EQ(peer.Read(ShotMessage(nWater).size()), ShotMessage(nWater));
    EXPECT_EQ(window->GetFocusID(), IDC_ENEMY_BOARD) << "the keyboard went on to " << window->GetFocusID();

    ASSERT_NO_FATAL_FAILURE(PeerFires(WaterOf(kFleet)));
    ASSERT_EQ(TurnOf(*window), Turn::Mine);
    EXPECT_EQ(window->GetFocusID(), IDC_TARGET);
    EXPECT_FALSE(ShowsCursor(Picture(*window), EnemyCentre(0))) << "a cursor for a player of typed cells";
}

// ---- The chat list ---------------------------------------------------------------------------

// The newest line shows as it comes, whoever wrote it, unless the player has scrolled up.
TEST_F(ServerWithPeer, the_chat_list_shows_its_newest_line_unless_the_player_scrolled_up)
{
    auto* list = qobject_cast<QListWidget*>(Control(*window, IDC_SENT));
    const auto newestShown = [&] {
        const QRect row = list->visualItemRect(list->item(list->count() - 1));
        return list->viewport()->rect().contains(row);
    };
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(ChatArrives("od niego " + std::to_string(i)));
        Say(*window, QString("ode mnie %1").arg(i));
    }
    EXPECT_TRUE(newestShown());

    list->scrollToTop();
    ASSERT_TRUE(ChatArrives("czytasz?"));
    EXPECT_FALSE(newestShown()) << "the list moved while the player read";
    list->scrollToBottom();
    ASSERT_TRUE(ChatArrives("juz na dole"));
    EXPECT_TRUE(newestShown());
}

}  // namespace

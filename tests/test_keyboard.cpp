// The keyboard never goes astray: after a placement by the arrows and Space, a typed cell and Enter
// fire at the typed cell on every turn, whatever board has the keyboard; and each game begins with
// the cursor hidden on A1, where the first Space only shows it.
#include <QApplication>

#include "Fixtures.h"

using namespace testkit;

namespace {

class Keyboard : public ServerWithPeer {
protected:
    QWidget* Focus() { return window->GetWidget()->focusWidget(); }

    // Keys go where the keyboard is, as a player's do.
    void Press(Qt::Key key)
    {
        ASSERT_NE(Focus(), nullptr) << "nothing in the window has the keyboard";
        QTest::keyClick(Focus(), key);
    }
    // Each character goes where the keyboard is when it is typed.
    void Type(const QString& text)
    {
        for (const QChar c : text) {
            ASSERT_NE(Focus(), nullptr) << "nothing in the window has the keyboard";
            QTest::keyClick(Focus(), c.toLatin1(), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
        }
    }

    // Moves the board's cursor from one cell to another with the arrow keys.
    void ArrowsTo(int& nFrom, int nTo)
    {
        for (; nFrom % 10 < nTo % 10; ++nFrom)
            Press(Qt::Key_Right);
        for (; nFrom % 10 > nTo % 10; --nFrom)
            Press(Qt::Key_Left);
        for (; nFrom / 10 < nTo / 10; nFrom += 10)
            Press(Qt::Key_Down);
        for (; nFrom / 10 > nTo / 10; nFrom -= 10)
            Press(Qt::Key_Up);
    }

    int Cell(const char* pszName) { return CellIndex(pszName, int(std::string(pszName).size())); }
};

// The player goes by the keys only: the first Space shows the cursor, the arrows and Space place
// the fleet, and the board keeps the keyboard into the battle. Typed cells then fire where typed,
// never at the cursor's cell (A1 on the opponent's board), on the first turn and on the next.
TEST_F(Keyboard, a_typed_cell_and_enter_fire_at_it_after_a_placement_by_keys_on_every_turn)
{
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    ASSERT_EQ(window->GetFocusID(), IDC_OWN_BOARD);
    Press(Qt::Key_Space);
    int nCursor = 0;
    for (int nCell : kFleet) {
        ArrowsTo(nCursor, nCell);
        Press(Qt::Key_Space);
    }
    Picture(*window);
    // Read straight off the wire: a marker line would take the keyboard to the chat.
    ASSERT_EQ(peer.Read(FleetMessage(kFleet).size()), FleetMessage(kFleet));
    ASSERT_EQ(TurnOf(*window), Turn::Mine);

    // I1 and B7 are water in the opponent's fleet: each shot hands the turn over.
    ASSERT_FALSE(Holds(kMirrorFleet, Cell("I1")) || Holds(kMirrorFleet, Cell("B7")));
    Type("i1");
    Press(Qt::Key_Return);
    EXPECT_EQ(peer.Read(ShotMessage(Cell("I1")).size()), ShotMessage(Cell("I1"))) << "the first turn";

    // In the opponent's turn the typed keys go nowhere.
    ASSERT_EQ(TurnOf(*window), Turn::Theirs);
    Type("c5");
    EXPECT_TRUE(Text(*window, IDC_TARGET).isEmpty());
    ASSERT_NO_FATAL_FAILURE(PeerFires(WaterOf(kFleet)));
    ASSERT_EQ(TurnOf(*window), Turn::Mine);
    Type("B7");
    Press(Qt::Key_Return);
    EXPECT_EQ(WindowSent(), ShotMessage(Cell("B7"))) << "the turn after the opponent's miss";
    EXPECT_EQ(boxes.Seen().size(), 1u) << "a box other than the fleet's announcement";
}

// The first game goes by the keys: the arrows show the cursor and take it to C3, where Space places
// a mast. The opponent leaves and another comes. The new game's cursor stands hidden on A1: the first
// Space shows it there and places nothing, the second places a mast.
TEST_F(Keyboard, each_game_starts_with_the_cursor_hidden_on_a1_where_the_first_space_only_shows_it)
{
    int nCursor = 0;
    ArrowsTo(nCursor, Cell("C3"));
    Press(Qt::Key_Space);
    ASSERT_EQ(Probe::OwnBoard(*window)[Cell("C3")], kMast);

    peer.Close();
    ASSERT_TRUE(WaitFor([&] { return !IsConnected(*window); }));
    ASSERT_NO_FATAL_FAILURE(ConnectAsServer());
    ASSERT_EQ(window->GetFocusID(), IDC_OWN_BOARD);
    EXPECT_FALSE(ShowsCursor(Picture(*window), OwnCentre(Cell("C3"))));
    EXPECT_FALSE(ShowsCursor(Picture(*window), OwnCentre(0)));

    Press(Qt::Key_Space);
    EXPECT_EQ(Probe::Masts(*window), 0) << "Space placed a mast on a cell the player could not see";
    EXPECT_TRUE(ShowsCursor(Picture(*window), OwnCentre(0))) << "the first Space shows no cursor on A1";
    Press(Qt::Key_Space);
    EXPECT_EQ(Probe::OwnBoard(*window)[0], kMast);
    EXPECT_EQ(Probe::Masts(*window), 1);
}

}  // namespace

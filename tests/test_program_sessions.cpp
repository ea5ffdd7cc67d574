// Two copies of the real program on one virtual X display, through more than one session: a
// game left with Rozlacz in the middle of a turn and a new game in the other roles, and
// connections that fail. Driven only by the pointer and the keys, looked at only on the screen;
// screenshots of the moments that matter are kept in artifacts/.
#include <QImage>
#include <QProcess>

#include "ProgramFixture.h"

using namespace game;

namespace {

class ProgramSessions : public program::SideBySide {
protected:
    // The target field inside its border, where the name of the last shot's cell is written.
    static constexpr QRect kTargetText{int(529 * 1.5) + 3, int(319 * 1.625) + 3, int(40 * 1.5) - 6,
                                       int(14 * 1.625) - 6};

    // Dark pixels in a part of the player's window: text written there.
    static int InkIn(const QImage& screen, const Player& player, const QRect& area)
    {
        const QImage part = Part(screen, player, area);
        int nInk = 0;
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                nInk += qGray(part.pixel(x, y)) < 96;
        return nInk;
    }

    // Own board: the fleet's masts red and every other cell water; enemy board: all water.
    void ExpectOnlyFleet(const QImage& screen, const Player& player, const Fleet* pFleet, const QColor& water)
    {
        SCOPED_TRACE(std::string("boards of the ") + player.name + " player");
        for (int cell = 0; cell < 100; ++cell) {
            const QColor own = PixelAt(screen, player, OwnCentre(cell));
            if (pFleet && Holds(*pFleet, cell))
                EXPECT_TRUE(IsRed(own)) << "no mast at " << cell;
            else
                EXPECT_EQ(own, water) << "own board at " << cell;
            EXPECT_EQ(PixelAt(screen, player, EnemyCentre(cell)), water) << "enemy board at " << cell;
        }
    }
};

// The rightmost column of the status line with ink in it: where its text ends.
int InkEnd(const QImage& line)
{
    int nEnd = -1;
    for (int y = 0; y < line.height(); ++y)
        for (int x = nEnd + 1; x < line.width(); ++x)
            if (qGray(line.pixel(x, y)) < 96)
                nEnd = x;
    return nEnd;
}

TEST_F(ProgramSessions, rozlacz_on_your_own_turn_then_a_game_in_the_other_roles_runs_in_step_to_its_end)
{
    const QImage start = Screenshot();
    const QColor water = PixelAt(start, left, OwnCentre(0));
    // The captions to expect: the right player picks Serwer and then Klient again, so its
    // button says "Polacz" as a role change writes it; the left one picks Serwer: "Sluchaj".
    Click(right, {kServerRadio, kClientRadio});
    Click(left, {kServerRadio});
    QImage polacz;
    QImage sluchaj;
    ASSERT_TRUE(Until([&] {
        const QImage screen = Screenshot();
        polacz = Part(screen, right, kConnectFace);
        sluchaj = Part(screen, left, kConnectFace);
        // The right button passes through "Sluchaj" on its way.
        return polacz != Part(start, right, kConnectFace) && sluchaj != Part(start, left, kConnectFace) &&
               polacz != sluchaj;
    })) << "the role buttons did not change the captions";

    // The first game: the left program is the server and holds the first turn; it hits once,
    // which keeps the turn, chooses its next target and then leaves with Rozlacz.
    ASSERT_NO_FATAL_FAILURE(Connect(left, right, FreePort()));
    ASSERT_NO_FATAL_FAILURE(PlaceFleet(left, kFleet));
    ASSERT_NO_FATAL_FAILURE(PlaceFleet(right, kMirrorFleet));
    ASSERT_NO_FATAL_FAILURE(ExpectTurn(left, right));
    ASSERT_NO_FATAL_FAILURE(ShootInTurn(left, right, kMirrorFleet, kMirrorFleet[0]));
    // The next target is chosen, not yet fired at, when the player leaves.
    Click(left, {EnemyCentre(kMirrorFleet[1])});
    ASSERT_TRUE(Until([&] { return InkIn(Screenshot(), left, kTargetText) > 0; }))
        << "the target field does not name the chosen cell";
    Click(left, {kDisconnectButton});
    ASSERT_TRUE(Until([&] {
        const QImage screen = Screenshot();
        return ShowsStart(screen, left) && ShowsStart(screen, right);
    })) << "Rozlacz did not bring both programs back to the start";
    const QImage reset = Screenshot();
    reset.save("artifacts/sessions_after_rozlacz.png");
    EXPECT_FALSE(FireControlsEnabled(reset, left)) << "the turn of the game that ended is still open";
    EXPECT_FALSE(FireControlsEnabled(reset, right));
    EXPECT_EQ(InkIn(reset, left, kTargetText), 0)
        << "the target of the game that ended is still in its field";
    // Each keeps the role it played: the server's button still says Sluchaj, the client's Polacz.
    EXPECT_EQ(Part(reset, left, kConnectFace), sluchaj) << "the server's button does not say Sluchaj";
    EXPECT_EQ(Part(reset, right, kConnectFace), polacz) << "the client's button does not say Polacz";
    ExpectOnlyFleet(reset, left, nullptr, water);
    ExpectOnlyFleet(reset, right, nullptr, water);

    // The second game in the other roles, each player with the other's fleet: the right
    // program listens and the left one picks the Klient role again and connects.
    ASSERT_NO_FATAL_FAILURE(Connect(right, left, FreePort()));
    EXPECT_FALSE(FireControlsEnabled(Screenshot(), left)) << "the client may fire before any fleet is placed";
    // Escape while connected does not end the game.
    Press(left, "Escape");
    ASSERT_NO_FATAL_FAILURE(PlaceFleet(left, kMirrorFleet));
    ASSERT_NO_FATAL_FAILURE(PlaceFleet(right, kFleet));
    ASSERT_NO_FATAL_FAILURE(ExpectTurn(right, left));
    const QImage fleets = Screenshot();
    fleets.save("artifacts/sessions_second_fleets.png");
    ExpectOnlyFleet(fleets, left, &kMirrorFleet, water);
    ExpectOnlyFleet(fleets, right, &kFleet, water);

    // The turn changes hands three times, each time after a hit and a miss, then the left
    // player sinks the rest; after every shot only the player whose turn it is may fire.
    ASSERT_NO_FATAL_FAILURE(ShootInTurn(right, left, kMirrorFleet, kMirrorFleet[0]));
    ASSERT_NO_FATAL_FAILURE(ShootInTurn(right, left, kMirrorFleet, 0));
    ASSERT_NO_FATAL_FAILURE(ShootInTurn(left, right, kFleet, kFleet[0]));
    ASSERT_NO_FATAL_FAILURE(ShootInTurn(left, right, kFleet, 99));
    ASSERT_NO_FATAL_FAILURE(ShootInTurn(right, left, kMirrorFleet, kMirrorFleet[1]));
    ASSERT_NO_FATAL_FAILURE(ShootInTurn(right, left, kMirrorFleet, 10));
    for (std::size_t i = 1; i < 19; ++i)
        ASSERT_NO_FATAL_FAILURE(ShootInTurn(left, right, kFleet, kFleet[i]));
    ASSERT_NO_FATAL_FAILURE(FinishGame(left, right, kFleet[19], "artifacts/sessions_second_end.png"));

    // Both back at the start in the roles they played: no turn open, the client's button says
    // "Polacz", the server's "Sluchaj".
    const QImage end = Screenshot();
    end.save("artifacts/sessions_second_start.png");
    for (const Player* player : {&left, &right}) {
        SCOPED_TRACE(player->name);
        EXPECT_FALSE(FireControlsEnabled(end, *player));
        EXPECT_EQ(Part(end, *player, kConnectFace), player == &left ? polacz : sluchaj);
        ExpectOnlyFleet(end, *player, nullptr, water);
        EXPECT_EQ(player->process.state(), QProcess::Running);
    }
}

TEST_F(ProgramSessions,
       a_refused_connect_and_a_listen_on_a_taken_port_are_told_until_rozlacz_and_leave_nothing_stuck)
{
    const QImage start = Screenshot();
    const QImage startLine = Part(start, left, kStatusLine);
    ASSERT_EQ(Part(start, right, kStatusLine), startLine);
    ASSERT_GT(InkEnd(startLine), 0) << "no start text in the status line";

    // The left player connects to a port where nothing listens; the right one listens on a
    // port that a socket of this test already listens on.
    const RawPeer holder = RawPeer::ListenOn(0);
    const int nTakenPort = holder.LocalPort();
    ASSERT_NE(nTakenPort, 0);
    TypeInto(left, kPortField, QString::number(FreePort()));
    Click(left, {kConnectButton});
    Click(right, {kServerRadio});
    TypeInto(right, kPortField, QString::number(nTakenPort));
    Click(right, {kConnectButton});

    QImage told;
    ASSERT_TRUE(Until([&] {
        told = Screenshot();
        return Part(told, left, kStatusLine) != startLine && Part(told, right, kStatusLine) != startLine;
    })) << "the status lines still show the start text";
    told.save("artifacts/sessions_failures_told.png");
    const QImage refused = Part(told, left, kStatusLine);
    const QImage taken = Part(told, right, kStatusLine);
    // Two different texts that begin with the same words ("Nie mozna"), unlike the start text;
    // the one about the port is the longer.
    EXPECT_NE(refused, taken);
    const QRect firstWords(0, 0, 70, kStatusLine.height());
    EXPECT_EQ(refused.copy(firstWords), taken.copy(firstWords));
    EXPECT_NE(refused.copy(firstWords), startLine.copy(firstWords));
    EXPECT_GT(InkEnd(taken), InkEnd(refused));
    EXPECT_FALSE(ShowsStart(told, left)) << "the connection fields should stay locked until Rozlacz";
    EXPECT_FALSE(ShowsStart(told, right)) << "the connection fields should stay locked until Rozlacz";

    // Rozlacz brings back the start text and fields, and the two then connect to each other
    // (both status lines then tell the same news).
    Click(left, {kDisconnectButton});
    Click(right, {kDisconnectButton});
    ASSERT_TRUE(Until([&] {
        const QImage screen = Screenshot();
        return Part(screen, left, kStatusLine) == startLine &&
               Part(screen, right, kStatusLine) == startLine && ShowsStart(screen, left) &&
               ShowsStart(screen, right);
    })) << "Rozlacz did not bring back the start";
    ASSERT_NO_FATAL_FAILURE(Connect(right, left, FreePort()));
}

}  // namespace

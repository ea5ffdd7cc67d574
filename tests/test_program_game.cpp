// Two copies of the real program side by side on one virtual X display play a whole game,
// driven only by the pointer and the keys as two users would drive them: connection, both
// fleets, shots until the twentieth hit, both end boxes, and the return to the start. Only the
// screen is looked at. Screenshots of the placed fleets and of the end are kept in artifacts/.
#include <QImage>
#include <QProcess>

#include "ProgramFixture.h"

using namespace game;

namespace {

// The left program listens, the right one connects.
class ProgramGame : public program::SideBySide {
protected:
    Player& server = left;
    Player& client = right;
};

TEST_F(ProgramGame, two_programs_play_a_whole_game_to_the_twentieth_hit_and_return_to_the_start)
{
    // Connect: the server listens on a free port, the client connects to it on this machine.
    ASSERT_NO_FATAL_FAILURE(Connect(server, client, FreePort()));
    const QColor water = PixelAt(Screenshot(), server, OwnCentre(0));

    ASSERT_NO_FATAL_FAILURE(PlaceFleet(server, kFleet));
    ASSERT_NO_FATAL_FAILURE(PlaceFleet(client, kMirrorFleet));
    // The server's turn begins when the client's fleet has reached it.
    ASSERT_TRUE(Until([&] { return FireControlsEnabled(Screenshot(), server); }));
    const QImage fleets = Screenshot();
    fleets.save("artifacts/fleets.png");
    for (int cell = 0; cell < 100; ++cell) {
        EXPECT_EQ(IsRed(PixelAt(fleets, server, OwnCentre(cell))), Holds(kFleet, cell)) << cell;
        EXPECT_EQ(IsRed(PixelAt(fleets, client, OwnCentre(cell))), Holds(kMirrorFleet, cell)) << cell;
    }
    EXPECT_FALSE(FireControlsEnabled(fleets, client));

    // The server hits and misses, the client hits and misses, then the server sinks the rest.
    ASSERT_NO_FATAL_FAILURE(Shoot(server, client, kMirrorFleet, kMirrorFleet[0]));
    ASSERT_NO_FATAL_FAILURE(Shoot(server, client, kMirrorFleet, 0));
    ASSERT_TRUE(Until([&] { return FireControlsEnabled(Screenshot(), client); }));
    ASSERT_NO_FATAL_FAILURE(Shoot(client, server, kFleet, kFleet[0]));
    ASSERT_NO_FATAL_FAILURE(Shoot(client, server, kFleet, 99));
    ASSERT_TRUE(Until([&] { return FireControlsEnabled(Screenshot(), server); }));
    for (std::size_t i = 1; i < 19; ++i)
        ASSERT_NO_FATAL_FAILURE(Shoot(server, client, kMirrorFleet, kMirrorFleet[i]));

    // The twentieth hit: the server fired it, so its box is the victory and the client's the
    // defeat. Both return to the start: connection fields back, boards empty.
    ASSERT_NO_FATAL_FAILURE(FinishGame(server, client, kMirrorFleet[19], "artifacts/end.png"));
    const QImage start = Screenshot();
    start.save("artifacts/start_again.png");
    for (const Player* player : {&server, &client}) {
        for (int cell = 0; cell < 100; ++cell) {
            EXPECT_EQ(PixelAt(start, *player, OwnCentre(cell)), water) << cell;
            EXPECT_EQ(PixelAt(start, *player, EnemyCentre(cell)), water) << cell;
        }
    }
    EXPECT_FALSE(FireControlsEnabled(start, server));
    EXPECT_FALSE(FireControlsEnabled(start, client));

    // Both programs are still running, and end normally when their windows are closed.
    for (Player* player : {&server, &client}) {
        ASSERT_EQ(player->process.state(), QProcess::Running);
        Press(*player, "Escape");
        ASSERT_TRUE(player->process.waitForFinished(kStepMs));
        const QString output = QString::fromLocal8Bit(player->process.readAll());
        EXPECT_EQ(player->process.exitStatus(), QProcess::NormalExit) << output.toStdString();
        EXPECT_EQ(player->process.exitCode(), 0) << output.toStdString();
    }
}

}  // namespace

// The status line tells the player where the game stands: the connection's and the placement's
// own prompts, then waiting for the opponent's fleet, whose turn it is when the battle begins,
// every shot with its cell, its result and the hits of both sides, the end, and an opponent who
// left. Every text fits the Info frame.
#include <QMessageBox>
#include <QPainter>

#include "Fixtures.h"

using namespace testkit;

namespace {

class StatusLine;

// One moment of a game against a raw peer, and the status text the window shows after it.
struct Moment {
    const char* what;
    std::function<void(StatusLine&)> step;
    const char* info;
};

class StatusLine : public WindowWithPeer {
public:
    // Exposes the fixture's steps to the table's rows.
    using WindowWithPeer::boxes;
    using WindowWithPeer::ConnectAsClient;
    using WindowWithPeer::ConnectAsServer;
    using WindowWithPeer::peer;
    using WindowWithPeer::PeerFires;
    using WindowWithPeer::SendPeerFleet;
    using WindowWithPeer::window;

    void ExpectMoments(const std::vector<Moment>& moments)
    {
        for (const Moment& m : moments) {
            SCOPED_TRACE(m.what);
            m.step(*this);
            EXPECT_EQ(Probe::Info(*window), m.info);
        }
    }
};

// Cells of the peer's fleet (the mirror of the window's) and water on both sides.
const int kPeerMast = kMirrorFleet[0];  // J10, 99
const int kPeerWater = 0;               // A1: a mast of the window's, water of the peer's
const int kWindowMast = kFleet[1];      // B1
const int kWindowWater = 9;             // J1

TEST_F(StatusLine, tells_each_moment_of_a_game_as_the_server)
{
    ExpectMoments({
        {"connected", [](StatusLine& t) { t.ConnectAsServer(); }, kConnectedInfo},
        {"the first mast", [](StatusLine& t) { PlaceMasts(*t.window, kFleet, 1); }, "Stawiasz 4-masztowca"},
        {"the fleet is out, the peer's is not",
         [](StatusLine& t) {
             for (std::size_t k = 1; k < kFleet.size(); ++k)
                 ClickOwn(*t.window, kFleet[k]);
             Picture(*t.window);
         },
         kAwaitingFleetInfo},
        {"the peer's fleet arrives", [](StatusLine& t) { t.SendPeerFleet(kMirrorFleet); }, kBattleMyTurnInfo},
        {"the window hits", [](StatusLine& t) { FireAt(*t.window, kPeerMast); },
         "Twoj strzal w J10: trafiony, strzelasz dalej. Trafienia: twoje 1, jego 0"},
        {"the window misses", [](StatusLine& t) { FireAt(*t.window, kPeerWater); },
         "Twoj strzal w A1: pudlo, strzela przeciwnik. Trafienia: twoje 1, jego 0"},
        {"the peer hits", [](StatusLine& t) { t.PeerFires(kWindowMast); },
         "Jego strzal w B1: trafiony, strzela dalej. Trafienia: twoje 1, jego 1"},
        {"the peer misses", [](StatusLine& t) { t.PeerFires(kWindowWater); },
         "Jego strzal w J1: pudlo, twoj ruch. Trafienia: twoje 1, jego 1"},
        {"the peer leaves in the middle of the game",
         [](StatusLine& t) {
             t.peer.Close();
             ASSERT_TRUE(WaitFor([&] { return !IsConnected(*t.window); }));
         },
         kOpponentLeftInfo},
        {"the next connection", [](StatusLine& t) { t.ConnectAsServer(); }, kConnectedInfo},
    });
}

TEST_F(StatusLine, tells_the_client_that_the_opponent_fires_first_and_the_last_shot_under_the_end_box)
{
    ExpectMoments({
        {"connected", [](StatusLine& t) { t.ConnectAsClient(); }, kConnectedInfo},
        {"the peer's fleet first", [](StatusLine& t) { t.SendPeerFleet(kMirrorFleet); }, kConnectedInfo},
        {"the fleet is out",
         [](StatusLine& t) {
             PlaceMasts(*t.window, kFleet);
             Picture(*t.window);
         },
         kBattleTheirTurnInfo},
    });
    for (std::size_t i = 0; i < 19; ++i)
        ASSERT_NO_FATAL_FAILURE(PeerFires(kFleet[i]));
    EXPECT_EQ(Probe::Info(*window).str(), std::string("Jego strzal w ") + CellName(kFleet[18]) +
                                              ": trafiony, strzela dalej. Trafienia: twoje 0, jego 19");

    QString underBox;
    boxes.SetHandler([&](QMessageBox* box) {
        underBox = QString::fromUtf8(Probe::Info(*window).str());
        CloseBox(box);
    });
    ASSERT_TRUE(peer.Write(ShotMessage(kFleet[19])));
    ASSERT_TRUE(WaitFor([&] { return !underBox.isEmpty() && boxes.OpenBoxes().empty(); }));
    EXPECT_EQ(underBox.toStdString(), std::string("Jego strzal w ") + CellName(kFleet[19]) +
                                          ": trafiony, koniec gry. Wynik: ty 0, przeciwnik 1");
    // The game's own end is no opponent leaving.
    EXPECT_EQ(Probe::Info(*window), kStartInfo);
}

// The longest texts the line can show, with the widest cell and counts, stay inside the frame
// captioned "Info": its right edge is 552 pixels from the left of the window.
TEST_F(StatusLine, the_longest_texts_fit_inside_the_info_frame)
{
    const char* longest[] = {
        "Twoj strzal w J10: pudlo, strzela przeciwnik. Trafienia: twoje 19, jego 19",
        "Twoj strzal w J10: trafiony, strzelasz dalej. Trafienia: twoje 19, jego 19",
        "Jego strzal w J10: trafiony, strzela dalej. Trafienia: twoje 19, jego 19",
        "Jego strzal w J10: trafiony, koniec gry. Wynik: ty 999, przeciwnik 999",
        "Nastapilo polaczenie, postaw fenrak na swojej planszy",
        "Postaw fenrak na swojej planszy. Wynik: ty 999, przeciwnik 999",
        "Czekam na przeciwnika na porcie 65535",
        "Lacze ponownie z przeciwnikiem...",
        "Przeciwnik jeszcze nie slucha, za chwile lacze ponownie",
        "Przeciwnik nie wrocil do gry przez 10 minut, nacisnij Rozlacz",
        kBattleTheirTurnInfo,
        kAwaitingFleetInfo,
        kOpponentLeftInfo,
    };
    constexpr int kFrameRight = 552;
    for (const char* text : longest) {
        SCOPED_TRACE(text);
        Probe::StagePictureInfo(*window, text);
        window->Invalidate(TRUE);
        const QImage picture = Picture(*window);
        int right = 0;
        for (int y = 520; y < 545; ++y)
            for (int x = 50; x < picture.width(); ++x)
                if (qGray(picture.pixel(x, y)) < 64)
                    right = std::max(right, x);
        EXPECT_GT(right, 50) << "no text drawn";
        EXPECT_LT(right, kFrameRight - 4) << "the text runs into the frame";
    }
}

}  // namespace

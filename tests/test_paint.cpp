// The paint, read back pixel by pixel: both grids with the end points the old lines leave out,
// the labels, the masts and marks filling exactly their boxes, the banner, the status line,
// and the window's look while minimised.
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "app/Quirnel.h"
#include "platform/IconPixmap.h"
#include "resources/resource.h"

using namespace testkit;

namespace {

const QColor kBackground(192, 192, 192);
const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

bool IsDark(QRgb c)
{
    return qRed(c) < 96 && qGreen(c) < 96 && qBlue(c) < 96;
}

std::string Where(int x, int y)
{
    return "(" + std::to_string(x) + "," + std::to_string(y) + ")";
}

// The pixels of a rectangle (right and bottom included) that pass the test.
int CountIn(const QImage& img, QRect area, const std::function<bool(QRgb)>& test)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += test(img.pixel(x, y));
    return n;
}

int DarkIn(const QImage& img, QRect area)
{
    return CountIn(img, area, IsDark);
}

int Is(const QImage& img, QRect area, const QColor& color)
{
    return CountIn(img, area, [&](QRgb c) { return c == color.rgb(); });
}

// The leftmost column of the area that holds a dark pixel, or -1.
int LeftmostDark(const QImage& img, QRect area)
{
    for (int x = area.left(); x <= area.right(); ++x)
        if (DarkIn(img, QRect(x, area.top(), 1, area.height())) > 0)
            return x;
    return -1;
}

class PaintTest : public MainWindowTest {
protected:
    QImage Paint()
    {
        Dlg().Invalidate(TRUE);
        QImage img = Picture(Dlg());
        EXPECT_EQ(img.size(), QSize(885, 569));
        return img;
    }
    using Board = QuirnelDlgProbe::Board;
    // What the next paint draws in a cell of a board.
    void Stage(Board board, int nCell, int nValue)
    {
        QuirnelDlgProbe::StagePictureCell(Dlg(), board, nCell, nValue);
    }
    CellBox Own(int i) { return QuirnelDlgProbe::OwnBoxes(Dlg())[i]; }
    CellBox Enemy(int i) { return QuirnelDlgProbe::EnemyBoxes(Dlg())[i]; }

    // Every pixel of the box and a one-pixel ring around it: the fill covers the box without
    // its right column and bottom row, the grid line runs just outside its left and top.
    void ExpectFilled(const QImage& img, const CellBox& box, const QColor& color)
    {
        for (int y = box.yMin - 1; y <= box.yMax; ++y) {
            for (int x = box.xMin - 1; x <= box.xMax; ++x) {
                const QRgb c = img.pixel(x, y);
                if (x == box.xMin - 1 || y == box.yMin - 1)
                    ASSERT_EQ(c, kBlack.rgb()) << Where(x, y);
                else if (x < box.xMax && y < box.yMax)
                    ASSERT_EQ(c, color.rgb()) << Where(x, y);
                else
                    ASSERT_EQ(c, kBackground.rgb()) << Where(x, y);
            }
        }
    }

    // An ellipse drawn in the box: a black outline touching the box's left and top edge and the
    // last column and row before its right and bottom edge, filled white, nothing outside.
    void ExpectEllipse(const QImage& img, const CellBox& box)
    {
        const QRect inner(QPoint(box.xMin, box.yMin), QPoint(box.xMax - 1, box.yMax - 1));
        EXPECT_GT(Is(img, QRect(box.xMin, box.yMin, 1, 28), kBlack), 0);
        EXPECT_GT(Is(img, QRect(box.xMax - 1, box.yMin, 1, 28), kBlack), 0);
        EXPECT_GT(Is(img, QRect(box.xMin, box.yMin, 28, 1), kBlack), 0);
        EXPECT_GT(Is(img, QRect(box.xMin, box.yMax - 1, 28, 1), kBlack), 0);
        EXPECT_EQ(Is(img, QRect(box.xMax, box.yMin, 1, 29), kBackground), 29);
        EXPECT_EQ(Is(img, QRect(box.xMin, box.yMax, 29, 1), kBackground), 29);
        // The corners of the box lie outside the ellipse.
        EXPECT_EQ(img.pixel(box.xMin, box.yMin), kBackground.rgb());
        EXPECT_EQ(img.pixel(box.xMax - 1, box.yMax - 1), kBackground.rgb());
        EXPECT_EQ(img.pixel(inner.center()), kWhite.rgb());
        EXPECT_EQ(Is(img, inner, kWhite) + Is(img, inner, kBlack) + Is(img, inner, kBackground), 28 * 28);
    }
};

}  // namespace

TEST_F(PaintTest, both_grids_are_drawn_with_their_lines_and_the_far_corner_left_out)
{
    const QImage img = Paint();
    for (int left : {100, 500}) {
        SCOPED_TRACE(left);
        for (int k = 0; k <= 10; ++k) {
            const int x = left + 30 * k;
            const int y = 160 + 30 * k;
            EXPECT_EQ(Is(img, QRect(x, 160, 1, 300), kBlack), 300) << "vertical " << x;
            EXPECT_EQ(Is(img, QRect(left, y, 300, 1), kBlack), 300) << "horizontal " << y;
            // Nothing beyond the ends of the lines.
            EXPECT_EQ(img.pixel(x, 159), kBackground.rgb()) << Where(x, 159);
            EXPECT_EQ(img.pixel(x, 461), kBackground.rgb()) << Where(x, 461);
            EXPECT_EQ(img.pixel(left - 1, y), kBackground.rgb()) << Where(left - 1, y);
            EXPECT_EQ(img.pixel(left + 301, y), kBackground.rgb()) << Where(left + 301, y);
        }
        // The one point that both the last horizontal and the last vertical line leave out.
        EXPECT_EQ(img.pixel(left + 300, 460), kBackground.rgb());
        EXPECT_EQ(img.pixel(left + 299, 460), kBlack.rgb());
        EXPECT_EQ(img.pixel(left + 300, 459), kBlack.rgb());
    }
    for (int i = 0; i < kCells; ++i) {
        const QRect own(QPoint(Own(i).xMin, Own(i).yMin), QPoint(Own(i).xMax, Own(i).yMax));
        const QRect enemy(QPoint(Enemy(i).xMin, Enemy(i).yMin), QPoint(Enemy(i).xMax, Enemy(i).yMax));
        EXPECT_EQ(Is(img, own, kBackground), 29 * 29) << "own cell " << i;
        EXPECT_EQ(Is(img, enemy, kBackground), 29 * 29) << "enemy cell " << i;
    }
}

TEST_F(PaintTest, the_letters_numbers_and_captions_stand_at_their_places)
{
    const QImage img = Paint();
    for (int left : {100, 500}) {
        SCOPED_TRACE(left);
        for (int k = 0; k < 10; ++k) {
            const QRect letter(left + 10 + 30 * k, 140, 14, 16);
            EXPECT_GT(DarkIn(img, letter), 0) << "letter " << k;
            EXPECT_EQ(DarkIn(img, QRect(letter.right() + 1, 140, 30 - 14, 16)), 0) << "after letter " << k;
        }
        for (int k = 0; k < 10; ++k)
            EXPECT_GT(DarkIn(img, QRect(left - 25, 170 + 30 * k, 24, 16)), 0) << "number " << k + 1;
        // "10" stands five pixels left of the other numbers: its "1" starts five pixels before
        // the "1" of the first row.
        const int one = LeftmostDark(img, QRect(left - 30, 170, 29, 16));
        const int ten = LeftmostDark(img, QRect(left - 30, 440, 29, 16));
        ASSERT_NE(one, -1);
        EXPECT_EQ(ten, one - 5);
        EXPECT_GE(one, left - 20);
    }
    EXPECT_GT(DarkIn(img, QRect(150, 470, 200, 16)), 0);
    EXPECT_GT(DarkIn(img, QRect(550, 470, 240, 16)), 0);
    EXPECT_EQ(LeftmostDark(img, QRect(140, 466, 60, 24)), LeftmostDark(img, QRect(150, 470, 50, 16)));
    EXPECT_EQ(DarkIn(img, QRect(0, 0, 885, 135)), 0) << "no banner before a connection";
    EXPECT_EQ(DarkIn(img, QRect(410, 160, 60, 300)), 0) << "nothing between the boards";
}

TEST_F(PaintTest, a_mast_fills_exactly_its_box_without_the_right_and_bottom_edge_in_red)
{
    for (int cell : {0, 9, 45, 90, 99}) {
        SCOPED_TRACE(cell);
        Stage(Board::Own, cell, 2);
        QImage img = Paint();
        ExpectFilled(img, Own(cell), kRed);
        EXPECT_EQ(Is(img, img.rect(), kRed), 28 * 28);
        // The paint keeps nothing: a cleared board paints empty again.
        Stage(Board::Own, cell, 0);
        img = Paint();
        EXPECT_EQ(Is(img, img.rect(), kRed), 0);
    }
}

TEST_F(PaintTest, blocked_cells_and_enemy_fleet_cells_paint_nothing)
{
    Stage(Board::Own, 12, 1);
    Stage(Board::EnemyFleet, 12, 2);
    const QImage img = Paint();
    EXPECT_EQ(Is(img, img.rect(), kRed), 0);
    EXPECT_EQ(Is(img, img.rect(), kBlue), 0);
    EXPECT_EQ(Is(img, img.rect(), kWhite), 0);
}

TEST_F(PaintTest, an_own_hit_fills_the_enemy_box_blue_and_leaves_the_own_board_alone)
{
    for (int cell : {0, 55, 99}) {
        SCOPED_TRACE(cell);
        Stage(Board::MyShots, cell, 2);
        const QImage img = Paint();
        ExpectFilled(img, Enemy(cell), kBlue);
        EXPECT_EQ(Is(img, img.rect(), kBlue), 28 * 28);
        const QRect own(QPoint(Own(cell).xMin, Own(cell).yMin), QPoint(Own(cell).xMax, Own(cell).yMax));
        EXPECT_EQ(Is(img, own, kBackground), 29 * 29);
        Stage(Board::MyShots, cell, 0);
    }
}

// A cross three pixels across, four pixels in from the cell's edges: a shape, not only a colour,
// tells a hit mast from one not hit, and the edges stay free for the keyboard's cursor.
TEST_F(PaintTest, an_opponent_hit_draws_a_thick_x_over_the_red_mast)
{
    const int cell = 34;
    Stage(Board::Own, cell, 2);
    Stage(Board::EnemyShots, cell, 2);
    const QImage img = Paint();
    const CellBox b = Own(cell);
    for (int t = 4; t <= 24; ++t) {
        for (int dx = -1; dx <= 1; ++dx) {
            EXPECT_EQ(img.pixel(b.xMin + t + dx, b.yMin + t), kBlack.rgb()) << "down " << t << " " << dx;
            EXPECT_EQ(img.pixel(b.xMin + t + dx, b.yMax - t), kBlack.rgb()) << "up " << t << " " << dx;
        }
    }
    // Off the cross the mast stays red: beside its arms, and along the edges and in the corners.
    EXPECT_EQ(img.pixel(b.xMin + 5, b.yMin + 15), kRed.rgb());
    EXPECT_EQ(img.pixel(b.xMin + 20, b.yMin + 10), kRed.rgb());
    for (int inset = 0; inset < 3; ++inset) {
        EXPECT_EQ(img.pixel(b.xMin + inset, b.yMin + inset), kRed.rgb()) << inset;
        EXPECT_EQ(img.pixel(b.xMax - 1 - inset, b.yMax - 1 - inset), kRed.rgb()) << inset;
        EXPECT_EQ(img.pixel(b.xMin + 14, b.yMin + inset), kRed.rgb()) << inset;
    }
    // The cross stays inside its cell.
    const int nCross = Is(img, QRect(QPoint(b.xMin, b.yMin), QPoint(b.xMax, b.yMax)), kBlack);
    Stage(Board::EnemyShots, cell, 0);
    EXPECT_EQ(Is(img, img.rect(), kBlack) - Is(Paint(), img.rect(), kBlack), nCross);
}

// The keyboard's cursor on A1 of each board, over each state a cell can show there, in the window
// as grab() shows it, with the cursor and without it (the keyboard in the chat line). The cursor's
// rings show over every state, the middle of the cell keeps its mark, and a hit on the own mast
// differs from a mast not hit by its shape: near-black pixels, which no colour of the mast has.
TEST_F(PaintTest, the_cursor_and_the_own_hit_mark_stand_out_on_every_cell_state)
{
    struct State {
        const char* name;
        bool bEnemy;
        std::vector<std::pair<Board, int>> staged;
    };
    const std::vector<State> states = {
        {"own water", false, {}},
        {"own mast", false, {{Board::Own, 2}}},
        {"own mast hit", false, {{Board::Own, 2}, {Board::EnemyShots, 2}}},
        {"own miss", false, {{Board::EnemyShots, 1}}},
        {"opponent's water", true, {}},
        {"opponent's mast hit", true, {{Board::MyShots, 2}}},
        {"opponent's miss", true, {{Board::MyShots, 1}}},
    };
    RawPeer peer = ConnectToPeer();
    ASSERT_EQ(Dlg().GetFocusID(), IDC_OWN_BOARD);
    Key(Qt::Key_Tab);  // onto the opponent's board: the keyboard's cursor shows, on A1 of both
    const auto grabbed = [&] {
        Picture(Dlg());
        return Surface()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    std::map<std::string, QImage> middles;
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        for (const auto& [board, value] : state.staged)
            Stage(board, 0, value);
        Dlg().GotoDlgCtrl(Dlg().GetDlgItem(state.bEnemy ? IDC_ENEMY_BOARD : IDC_OWN_BOARD));
        const QImage with = grabbed();
        Dlg().GotoDlgCtrl(Dlg().GetDlgItem(IDC_MESSAGE));
        const QImage without = grabbed();
        const QPoint centre = state.bEnemy ? EnemyCentre(0) : OwnCentre(0);
        EXPECT_TRUE(ShowsCursor(with, centre)) << "no cursor";
        EXPECT_FALSE(ShowsCursor(without, centre)) << "the state alone looks like the cursor";
        // Three pixels in from the cell's edges the cursor draws nothing.
        const QRect middle(centre - QPoint(11, 11), centre + QPoint(11, 11));
        EXPECT_EQ(with.copy(middle), without.copy(middle)) << "the cursor covers the cell's mark";
        middles[state.name] = without.copy(middle);
        for (const auto& [board, value] : state.staged)
            Stage(board, 0, 0);
    }
    const auto nearBlack = [](const QImage& img) {
        return CountIn(img, img.rect(), [](QRgb c) { return qGray(c) < 40; });
    };
    EXPECT_EQ(nearBlack(middles["own mast"]), 0);
    EXPECT_GE(nearBlack(middles["own mast hit"]), 100) << "the hit mark is no shape of its own";
}

TEST_F(PaintTest, misses_draw_an_ellipse_inside_the_box_on_either_board)
{
    struct Case {
        const char* what;
        bool enemyBoard;
        int cell;
    };
    const std::vector<Case> cases = {
        {"opponent missed", false, 0},
        {"opponent missed", false, 77},
        {"own miss", true, 0},
        {"own miss", true, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.cell));
        const Board shots = c.enemyBoard ? Board::MyShots : Board::EnemyShots;
        Stage(shots, c.cell, 1);
        const QImage img = Paint();
        ExpectEllipse(img, c.enemyBoard ? Enemy(c.cell) : Own(c.cell));
        const CellBox other = c.enemyBoard ? Own(c.cell) : Enemy(c.cell);
        EXPECT_EQ(img.pixel(other.xMin + 14, other.yMin + 14), kBackground.rgb());
        Stage(shots, c.cell, 0);
    }
}

TEST_F(PaintTest, the_banner_shows_only_while_its_flag_is_set)
{
    const QRect area(110, 5, 291, 96);
    EXPECT_EQ(DarkIn(Paint(), area), 0);
    QuirnelDlgProbe::StagePictureBanner(Dlg(), true);
    const QImage banner = Paint();
    // Large letters: many dark pixels, starting near the banner's point.
    EXPECT_GT(DarkIn(banner, area), 1000);
    EXPECT_EQ(DarkIn(banner, QRect(0, 0, 110, 135)), 0);
    const int left = LeftmostDark(banner, area);
    EXPECT_GE(left, 110);
    EXPECT_LT(left, 130);
    // Its text background is the grey the grid set, not the context's white.
    EXPECT_EQ(Is(banner, banner.rect(), kWhite), 0);
    QuirnelDlgProbe::StagePictureBanner(Dlg(), false);
    EXPECT_EQ(DarkIn(Paint(), area), 0);
}

TEST_F(PaintTest, the_status_text_stands_at_50_525_on_the_grey_text_background)
{
    const QRect line(40, 515, 500, 35);
    QImage img = Paint();
    EXPECT_GT(DarkIn(img, line), 0);
    const int left = LeftmostDark(img, line);
    EXPECT_GE(left, 50);
    EXPECT_LT(left, 54);
    EXPECT_EQ(DarkIn(img, QRect(40, 515, 500, 10)), 0) << "nothing above the text's top at 525";
    EXPECT_EQ(Is(img, img.rect(), kWhite), 0);

    QuirnelDlgProbe::StagePictureInfo(Dlg(), "");
    EXPECT_EQ(DarkIn(Paint(), line), 0);
    QuirnelDlgProbe::StagePictureInfo(Dlg(), "I");
    img = Paint();
    EXPECT_GT(DarkIn(img, QRect(50, 525, 8, 16)), 0);
    EXPECT_EQ(DarkIn(img, QRect(60, 515, 480, 35)), 0);
}

// What the user sees, controls included: the frames let the painted boards show through.
TEST_F(PaintTest, the_controls_leave_the_painted_boards_visible)
{
    Stage(Board::Own, 0, 2);
    Paint();
    const QImage seen = Surface()->grab().toImage();
    const auto isGrey = [](QColor c) {
        return c.red() == c.green() && c.green() == c.blue() && std::abs(c.red() - 192) <= 3;
    };
    EXPECT_EQ(seen.pixelColor(100, 200), kBlack);
    EXPECT_EQ(seen.pixelColor(590, 300), kBlack);
    EXPECT_TRUE(isGrey(seen.pixelColor(600, 300)));
    EXPECT_TRUE(isGrey(seen.pixelColor(400, 460)));
    const QColor mast = seen.pixelColor(110, 170);
    EXPECT_GE(mast.red(), 240);
    EXPECT_EQ(mast.green(), 0);
    EXPECT_EQ(mast.blue(), 0);
    // Outside every frame the window shows its own grey.
    EXPECT_EQ(seen.pixelColor(880, 300), kBackground);
}

// The frames "Plansza" and "Info" are drawn over the painted picture: only their outline may show.
TEST_F(PaintTest, the_frames_do_not_tint_the_painted_colours)
{
    Stage(Board::Own, 0, 2);
    Stage(Board::MyShots, 0, 2);
    Paint();
    const QImage seen = Surface()->grab().toImage();
    EXPECT_EQ(seen.pixelColor(110, 170), kRed);
    EXPECT_EQ(seen.pixelColor(510, 170), kBlue);
    EXPECT_EQ(seen.pixelColor(265, 305), kBackground);
    EXPECT_EQ(seen.pixelColor(200, 525), kBackground) << "inside the frame Info";
}

TEST_F(PaintTest, while_minimised_only_the_icon_is_painted_centred)
{
    Stage(Board::Own, 0, 2);
    QuirnelDlgProbe::StagePictureBanner(Dlg(), true);
    Surface()->setWindowState(Qt::WindowMinimized);
    ASSERT_TRUE(Dlg().IsIconic());
    const QImage img = Picture(Dlg());

    QImage expected(QSize(885, 569), QImage::Format_RGB32);
    expected.fill(kBackground);
    {
        QPainter painter(&expected);
        painter.drawPixmap((885 - 32 + 1) / 2, (569 - 32 + 1) / 2,
                           IconPixmap(QuirnelDlgProbe::Icon(Dlg()), 32));
    }
    EXPECT_EQ(img.convertToFormat(QImage::Format_RGB32), expected);
    // The icon is there at all: the expected picture differs from a bare background.
    EXPECT_LT(Is(expected, QRect(427, 269, 32, 32), kBackground), 32 * 32);

    Surface()->setWindowState(Qt::WindowNoState);
    EXPECT_EQ(Picture(Dlg()).pixelColor(110, 170), kRed);
}

TEST_F(PaintTest, the_drag_icon_is_the_application_icon)
{
    const HCURSOR icon = Dlg().OnQueryDragIcon();
    EXPECT_NE(icon, nullptr);
    EXPECT_EQ(icon, QuirnelDlgProbe::Icon(Dlg()));
    EXPECT_EQ(icon, AfxGetApp()->LoadIcon(IDI_APP));
}

// ---- What reaches the display ----------------------------------------------------------------

// A window connected to a raw peer, with the display's copy of it at hand (under the offscreen
// platform the screen hands back what the window last sent to it) and the parts of the surface
// each of its paints sent.
class ShownPicture : public ServerWithPeer {
protected:
    void SetUp() override
    {
        ServerWithPeer::SetUp();
        // A blinking caret would make two looks at the same moment differ.
        QApplication::setCursorFlashTime(0);
        window->GetWidget()->installEventFilter(&m_recorder);
    }
    void TearDown() override { QApplication::setCursorFlashTime(m_nFlashTime); }

    // Lets the pending paint reach the display and returns the parts of the surface it sent.
    QRegion Sent()
    {
        m_recorder.sent = QRegion();
        Picture(*window);
        QCoreApplication::processEvents();
        return m_recorder.sent;
    }

    // The display holds exactly what a full repaint of the window and its controls shows.
    void ExpectShownWhole(const char* pszAfter)
    {
        QWidget* surface = window->GetWidget();
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(surface->winId()).toImage();
        const QImage whole = surface->grab().toImage();
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32), whole.convertToFormat(QImage::Format_RGB32))
            << "after " << pszAfter;
    }

private:
    struct Recorder : QObject {
        bool eventFilter(QObject*, QEvent* pEvent) override
        {
            if (pEvent->type() == QEvent::Paint)
                sent += static_cast<QPaintEvent*>(pEvent)->region();
            return false;
        }
        QRegion sent;
    };
    Recorder m_recorder;
    const int m_nFlashTime = QApplication::cursorFlashTime();
};

int AreaOf(const QRegion& region)
{
    int n = 0;
    for (const QRect& r : region)
        n += r.width() * r.height();
    return n;
}

TEST_F(ShownPicture, follows_every_paint_while_a_paint_sends_only_what_changed)
{
    Sent();
    ClickOwn(*window, kFleet[0]);
    const QRegion firstMast = Sent();
    ExpectShownWhole("the first mast");
    // The mast's box and the status line, far less than the window.
    EXPECT_TRUE(firstMast.contains(OwnCentre(kFleet[0])));
    EXPECT_LT(AreaOf(firstMast), 885 * 569 / 10) << "sent " << AreaOf(firstMast) << " pixels";

    PlaceMasts(*window, kFleet);
    Sent();
    ExpectShownWhole("the fleet");
    ASSERT_NO_FATAL_FAILURE(SendPeerFleet(kMirrorFleet));
    Sent();
    ExpectShownWhole("the peer's fleet");
    FireAt(*window, kMirrorFleet[0]);
    Sent();
    ExpectShownWhole("a hit");
    int nWater = 0;
    while (Holds(kMirrorFleet, nWater))
        ++nWater;
    FireAt(*window, nWater);
    Sent();
    ExpectShownWhole("a miss");
    ASSERT_NO_FATAL_FAILURE(PeerFires(kFleet[3]));
    Sent();
    ExpectShownWhole("the peer's hit");
    Click(*window, IDC_DISCONNECT);
    const QRegion reset = Sent();
    ExpectShownWhole("the reset");
    EXPECT_TRUE(reset.contains(OwnCentre(kFleet[3]))) << "the reset clears the boards";
}

// The window's chat list as the layer offers it: after more lines than it shows, the newest line
// is in view as it comes, unless the player has scrolled up to read (then the list stays put until
// they scroll back down); and the player's own lines, the opponent's and the program's each have a
// look of their own while their text stays exactly the text.
#include <QScrollBar>
#include <QWheelEvent>

#include "Fixtures.h"
#include "dialog/ChatLook.h"
#include "platform/CListBox.h"

using namespace testkit;

namespace {

class ChatList : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        m_list.Attach(Widget(IDC_SENT));
    }

    QListWidget* List() { return As<QListWidget>(IDC_SENT); }
    // Whether the line at nIndex is wholly in the list's view.
    bool InView(int nIndex)
    {
        const QRect line = List()->visualItemRect(List()->item(nIndex));
        return !line.isEmpty() && List()->viewport()->rect().contains(line);
    }
    int FirstShown() { return List()->indexAt(QPoint(2, 2)).row(); }
    int Add(const QString& text, const CListBox::LineLook& look = CListBox::LineLook{})
    {
        const int nIndex = m_list.AddString(text.toUtf8().constData(), look);
        Pump();
        return nIndex;
    }
    void AddLines(int nCount)
    {
        for (int k = 0; k < nCount; ++k)
            Add(QString("linia %1").arg(m_list.GetCount() + 1));
    }

    CListBox m_list;
};

// With seven lines the old list showed lines 2 to 5: the newest two stayed out of sight.
TEST_F(ChatList, each_new_line_is_in_view_after_more_lines_than_the_list_shows)
{
    constexpr int kLines = 30;
    for (int k = 0; k < kLines; ++k) {
        const int nIndex = Add(QString("linia %1").arg(k + 1));
        EXPECT_EQ(nIndex, k);
        EXPECT_TRUE(InView(nIndex)) << "line " << nIndex;
    }
    EXPECT_GT(FirstShown(), 0) << "the list shows fewer lines than it holds";
    EXPECT_FALSE(InView(0));
}

struct Scrolling {
    const char* how;
    std::function<void(QListWidget*)> up;
    std::function<void(QListWidget*)> backDown;
};

void Wheel(QListWidget* pList, int nDelta)
{
    QWidget* viewport = pList->viewport();
    const QPointF at = viewport->rect().center();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, nDelta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

// The player reads older lines: new ones neither pull the list down nor move what the player
// reads; once the player is back at the last line, the list follows the new lines again.
TEST_F(ChatList, scrolled_up_it_stays_put_and_back_at_the_last_line_it_follows_again)
{
    const Scrolling ways[] = {
        {"keys", [](QListWidget* list) { QTest::keyClick(list, Qt::Key_PageUp); },
         [](QListWidget* list) { QTest::keyClick(list, Qt::Key_End); }},
        {"wheel", [](QListWidget* list) { Wheel(list, 120); },
         [](QListWidget* list) {
             for (int k = 0; k < 10; ++k)
                 Wheel(list, -120);
         }},
        {"scroll bar",
         [](QListWidget* list) { list->verticalScrollBar()->triggerAction(QScrollBar::SliderSingleStepSub); },
         [](QListWidget* list) { list->verticalScrollBar()->triggerAction(QScrollBar::SliderToMaximum); }},
    };
    for (const Scrolling& way : ways) {
        SCOPED_TRACE(way.how);
        List()->clear();
        AddLines(12);
        ASSERT_TRUE(InView(11));

        way.up(List());
        Pump();
        const int nFirstShown = FirstShown();
        ASSERT_FALSE(InView(11)) << "scrolling up hides the last line";
        for (int k = 0; k < 3; ++k) {
            const int nIndex = Add("nowa linia");
            EXPECT_FALSE(InView(nIndex));
            EXPECT_EQ(FirstShown(), nFirstShown);
        }

        way.backDown(List());
        Pump();
        ASSERT_TRUE(InView(m_list.GetCount() - 1));
        const int nIndex = Add("po powrocie");
        EXPECT_TRUE(InView(nIndex));
        EXPECT_GT(FirstShown(), nFirstShown);
    }
}

// The picture of one line: its row of the list as shown.
QImage RowPicture(QListWidget* pList, int nIndex)
{
    const QImage shown = pList->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    return shown.copy(pList->visualItemRect(pList->item(nIndex)));
}

// The columns of a row's picture where its text is drawn (anything but the background), and the
// colours it is drawn in.
struct Ink {
    int left = -1;
    int right = -1;
    std::set<QRgb> colours;
};

Ink InkOf(const QImage& row, QColor background)
{
    Ink ink;
    for (int y = 0; y < row.height(); ++y)
        for (int x = 0; x < row.width(); ++x) {
            const QRgb pixel = row.pixel(x, y);
            if (pixel == background.rgb())
                continue;
            ink.left = ink.left < 0 ? x : std::min(ink.left, x);
            ink.right = std::max(ink.right, x);
            ink.colours.insert(pixel);
        }
    return ink;
}

// The darkest colour of the ink: the middle of the glyphs, not their smoothed edges.
QColor Darkest(const Ink& ink)
{
    QRgb darkest = qRgb(255, 255, 255);
    for (QRgb pixel : ink.colours)
        if (qGray(pixel) < qGray(darkest))
            darkest = pixel;
    return QColor(darkest);
}

// Own lines at the right in dark blue, the opponent's at the left in black, the program's in grey
// italics: told apart by place, colour and slant, while each keeps its text as given.
TEST_F(ChatList, own_opponent_s_and_program_s_lines_each_have_a_look_of_their_own)
{
    struct Line {
        CListBox::LineLook look;
        const char* text;
    };
    const Line lines[] = {
        {ChatLook::kProgram, "Adres w sieci domowej: 192.168.1.20 port 4000"},
        {ChatLook::kOwn, "Gramy?"},
        {ChatLook::kOpponent, "Gramy."},
    };
    for (const Line& line : lines)
        Add(line.text, line.look);
    QListWidget* list = List();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(list->item(k)->text(), lines[k].text) << "the text stays exactly the text";

    EXPECT_TRUE(list->item(0)->font().italic());
    EXPECT_FALSE(list->item(1)->font().italic());
    EXPECT_FALSE(list->item(2)->font().italic());
    EXPECT_EQ(list->item(1)->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(list->item(2)->textAlignment() & Qt::AlignHorizontal_Mask, 0) << "the list's own, at the left";

    const QColor background = list->palette().color(QPalette::Base);
    const Ink program = InkOf(RowPicture(list, 0), background);
    const Ink own = InkOf(RowPicture(list, 1), background);
    const Ink opponent = InkOf(RowPicture(list, 2), background);
    const int width = list->viewport()->width();
    ASSERT_GE(own.left, 0);
    ASSERT_GE(opponent.left, 0);
    ASSERT_GE(program.left, 0);
    EXPECT_GT(own.left, width / 2) << "the own line stands at the right";
    EXPECT_GT(own.right, width - 12);
    EXPECT_LT(opponent.left, 8) << "the opponent's line stands at the left";
    EXPECT_LT(opponent.right, width / 2);

    const QColor ownInk = Darkest(own);
    const QColor opponentInk = Darkest(opponent);
    const QColor programInk = Darkest(program);
    EXPECT_GT(ownInk.blue(), ownInk.red() + 60) << "blue: " << ownInk.name().toStdString();
    EXPECT_LT(opponentInk.lightness(), 40) << "black: " << opponentInk.name().toStdString();
    EXPECT_LT(std::abs(programInk.red() - programInk.blue()), 16)
        << "grey: " << programInk.name().toStdString();
    EXPECT_GT(programInk.lightness(), 80) << "grey, not black: " << programInk.name().toStdString();
    EXPECT_EQ(own.colours.count(opponentInk.rgb()), 0u);
    EXPECT_EQ(program.colours.count(opponentInk.rgb()), 0u);
}

// A plain line, as the window added them so far, looks like the opponent's.
TEST_F(ChatList, a_plain_line_looks_like_the_opponent_s)
{
    Add("zwykla", CListBox::LineLook{});
    Add("zwykla", ChatLook::kOpponent);
    const QColor background = List()->palette().color(QPalette::Base);
    const QImage plain = RowPicture(List(), 0);
    const QImage opponent = RowPicture(List(), 1);
    EXPECT_EQ(plain, opponent);
    EXPECT_GE(InkOf(plain, background).left, 0);
}

}  // namespace

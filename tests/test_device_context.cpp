// Text drawn through the drawing context: every text comes out as the very pixels plain Qt
// draws for it (its cell filled with the text background, the glyphs on top), the first time
// and every time after, whatever lies around it, for small and large faces, many texts, and
// the same text on other backgrounds.
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestKit.h"
#include "platform/CDC.h"
#include "platform/CFont.h"

namespace {

constexpr QSize kCanvas(420, 120);
constexpr int kX = 7;
constexpr int kY = 9;

struct Face {
    const char* name;
    int nTenthsOfPoint;  // 0: the context's own system font
};

struct TextCase {
    const char* name;
    Face face;
    const char* text;
    COLORREF crBk;
    QColor underlay;  // what the canvas holds where the text goes
};

void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

QColor ColorOf(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// The text as plain Qt draws opaque text with the same font and colours.
QImage Expected(const QFont& font, const TextCase& c, const std::string& text)
{
    QImage image(kCanvas, QImage::Format_RGB32);
    image.fill(c.underlay);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, 0));
    const QFontMetrics metrics(font);
    const QString qtext = QString::fromStdString(text);
    painter.fillRect(QRect(kX, kY, metrics.horizontalAdvance(qtext), metrics.height()), ColorOf(c.crBk));
    painter.drawText(kX, kY + metrics.ascent(), qtext);
    return image;
}

// The text as the context draws it; the font the context used is handed back.
QImage Drawn(const TextCase& c, const std::string& text, QFont* pUsed)
{
    QImage image(kCanvas, QImage::Format_RGB32);
    image.fill(c.underlay);
    CFont font;
    {
        CDC dc(&image);
        if (c.face.nTenthsOfPoint > 0) {
            font.CreatePointFont(c.face.nTenthsOfPoint, c.face.name, &dc);
            dc.SelectObject(&font);
        }
        *pUsed = c.face.nTenthsOfPoint > 0 ? font.GetQFont() : CDC::SystemFont()->GetQFont();
        dc.SetBkColor(c.crBk);
        dc.TextOut(kX, kY, CString(text));
    }
    return image;
}

class TextOut : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextOut, draws_the_pixels_plain_qt_draws_the_first_time_and_every_time_after)
{
    const TextCase& c = GetParam();
    for (int time = 1; time <= 3; ++time) {
        QFont used;
        const QImage drawn = Drawn(c, c.text, &used);
        EXPECT_EQ(drawn, Expected(used, c, c.text)) << "time " << time;
    }
}

const Face kSystem{"system", 0};
const Face kBanner{"Arial", 550};
const Face kSmall{"Arial", 80};

INSTANTIATE_TEST_SUITE_P(
    Texts, TextOut,
    ::testing::Values(
        TextCase{"one_letter", kSystem, "A", RGB(192, 192, 192), QColor(192, 192, 192)},
        TextCase{"caption", kSystem, "Obszar dzialania twojej floty", RGB(192, 192, 192),
                 QColor(192, 192, 192)},
        TextCase{"white_background_on_grey", kSystem, "Sluchaj", RGB(255, 255, 255), QColor(192, 192, 192)},
        TextCase{"small_face", kSmall, "Wilku Morski", RGB(192, 192, 192), QColor(0, 0, 255)},
        // The large face's last letter reaches past its cell, onto what lies there.
        TextCase{"large_face_on_grey", kBanner, "Fenrak", RGB(192, 192, 192), QColor(192, 192, 192)},
        TextCase{"large_face_on_white", kBanner, "Fenrak", RGB(192, 192, 192), QColor(255, 255, 255)},
        TextCase{"empty", kSystem, "", RGB(192, 192, 192), QColor(0, 255, 0)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextOutMany, a_text_stays_right_after_hundreds_of_others_and_on_another_background)
{
    const TextCase grey{"grey", kSystem, "", RGB(192, 192, 192), QColor(192, 192, 192)};
    const TextCase white{"white", kSystem, "", RGB(255, 255, 255), QColor(192, 192, 192)};
    QFont used;
    for (int i = 0; i < 600; ++i) {
        const std::string text = "Strzal " + std::to_string(i);
        const QImage drawn = Drawn(grey, text, &used);
        ASSERT_EQ(drawn, Expected(used, grey, text)) << text;
    }
    for (int i : {0, 1, 599}) {
        const std::string text = "Strzal " + std::to_string(i);
        for (const TextCase* background : {&white, &grey}) {
            const QImage drawn = Drawn(*background, text, &used);
            EXPECT_EQ(drawn, Expected(used, *background, text)) << text << " on " << background->name;
        }
    }
}

// The status line says something new after every shot ("Jego strzal w G5: trafiony, ...
// Trafienia: twoje 0, jego 15"), each a line some 28 kB of picture wide. Once the first lines
// have been drawn, two hundred new ones leave the heap in use where it was, give or take.
TEST(TextOutMany, ever_new_status_lines_leave_the_heap_where_it_was)
{
    if (testkit::kAddressSanitized)
        GTEST_SKIP() << "the sanitizer's allocator keeps the heap's figures to itself";
    const TextCase status{"status", kSystem, "", RGB(192, 192, 192), QColor(192, 192, 192)};
    const auto line = [](int i) {
        return "Jego strzal w G5: trafiony, strzela dalej. Trafienia: twoje " + std::to_string(i) +
               ", jego 15";
    };
    QFont used;
    for (int i = 0; i < 40; ++i)
        Drawn(status, line(i), &used);
    const long long before = testkit::HeapBytesInUse();
    for (int i = 40; i < 240; ++i) {
        const QImage drawn = Drawn(status, line(i), &used);
        ASSERT_EQ(drawn, Expected(used, status, line(i))) << line(i);
    }
    EXPECT_LE(testkit::HeapBytesInUse() - before, 256 * 1024) << "bytes more in use after 200 new lines";
}

}  // namespace

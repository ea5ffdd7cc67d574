// The game window's picture drawn with plain QPainter calls and nothing else: the same lines,
// texts, fills and ellipses, in the same order, as the window's own paint. The floor program
// and the paint benchmark use it to show what those calls cost without the game around them.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QString>
#include <cmath>

#include "Fleet.h"

namespace floorpic {

inline constexpr int kWidth = 885;
inline constexpr int kHeight = 569;
using bench::kCells;
using bench::kFleet;

struct Boards {
    int own[kCells] = {};         // 2 marks a mast
    int enemyShots[kCells] = {};  // on the own board: 1 miss, 2 hit
    int myShots[kCells] = {};     // on the enemy board: 1 miss, 2 hit
    bool banner = false;
    QString info;
};

// Left, top, right, bottom of a cell's box on the own board; the enemy board's is 400 px further.
inline QRect CellBox(int cell, int dx = 0)
{
    const int x = 101 + 30 * (cell % 10) + dx;
    const int y = 161 + 30 * (cell / 10);
    return QRect(QPoint(x, y), QPoint(x + 28, y + 28));
}

// The window's ordinary text face: the largest bold sans-serif size whose cell fits 16 pixels.
inline QFont TextFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(true);
    int size = 16;
    for (; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= 16)
            break;
    }
    return font;
}

// 55 points at 96 dots per inch.
inline QFont BannerFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(int(std::lround(55 * 96.0 / 72.0)));
    return font;
}

class Painter {
public:
    Painter() : m_text(TextFont()), m_banner(BannerFont()), m_textMetrics(m_text), m_bannerMetrics(m_banner)
    {
    }

    void Paint(QImage& image, const Boards& b) const
    {
        image.fill(kGrey);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(Qt::black, 0));
        p.setBrush(Qt::white);
        p.setFont(m_text);
        Grid(p, 100);
        Grid(p, 500);
        for (int i = 0; i < kCells; ++i)
            if (b.own[i] == 2)
                p.fillRect(Inner(CellBox(i)), QColor(255, 0, 0));
        Text(p, m_textMetrics, 50, 525, b.info);
        if (b.banner) {
            p.setFont(m_banner);
            Text(p, m_bannerMetrics, 110, 5, QStringLiteral("Fenrak"));
            p.setFont(m_text);
        }
        for (int i = 0; i < kCells; ++i) {
            const QRect own = CellBox(i);
            const QRect enemy = CellBox(i, 400);
            if (b.enemyShots[i] == 2) {
                // A cross three pixels across, four pixels in from the box's edges.
                for (int dx = -1; dx <= 1; ++dx) {
                    p.drawLine(own.topLeft() + QPoint(4 + dx, 4), own.bottomRight() + QPoint(dx - 4, -4));
                    p.drawLine(own.bottomLeft() + QPoint(4 + dx, -4), own.topRight() + QPoint(dx - 4, 4));
                }
            }
            if (b.enemyShots[i] == 1)
                p.drawEllipse(Inner(own).adjusted(0, 0, -1, -1));
            if (b.myShots[i] == 2)
                p.fillRect(Inner(enemy), QColor(0, 0, 255));
            if (b.myShots[i] == 1)
                p.drawEllipse(Inner(enemy).adjusted(0, 0, -1, -1));
        }
    }

private:
    static constexpr QColor kGrey = QColor(192, 192, 192);

    // Fills and ellipses leave out the box's right and bottom edge.
    static QRect Inner(const QRect& box) { return box.adjusted(0, 0, -1, -1); }

    static void Text(QPainter& p, const QFontMetrics& m, int x, int y, const QString& text)
    {
        p.fillRect(QRect(x, y, m.horizontalAdvance(text), m.height()), kGrey);
        p.drawText(x, y + m.ascent(), text);
    }

    void Grid(QPainter& p, int left) const
    {
        for (int k = 0; k <= 10; ++k)
            p.fillRect(QRect(left, 160 + 30 * k, 300, 1), Qt::black);
        for (int k = 0; k <= 10; ++k)
            p.fillRect(QRect(left + 30 * k, 160, 1, 300), Qt::black);
        for (int k = 0; k < 10; ++k)
            Text(p, m_textMetrics, left + 10 + 30 * k, 140, QString(QChar('A' + k)));
        for (int k = 0; k < 9; ++k)
            Text(p, m_textMetrics, left - 20, 170 + 30 * k, QString(QChar('1' + k)));
        Text(p, m_textMetrics, left - 25, 440, QStringLiteral("10"));
        // Both captions in both calls, as the window draws them.
        Text(p, m_textMetrics, 150, 470, QStringLiteral("Obszar dzialania twojej floty"));
        Text(p, m_textMetrics, 550, 470, QStringLiteral("Obszar dzialania floty przeciwnika"));
    }

    QFont m_text;
    QFont m_banner;
    QFontMetrics m_textMetrics;
    QFontMetrics m_bannerMetrics;
};

}  // namespace floorpic

#include "CDC.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <cstdlib>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "CBrush.h"
#include "CFont.h"
#include "IconPixmap.h"

namespace {
QColor ColorOf(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

CFont* g_pSystemFont = nullptr;

void ReleaseSystemFont()
{
    delete std::exchange(g_pSystemFont, nullptr);
}

// Opaque text drawn once and kept as a picture. Laying a text out costs far more than copying
// its pixels, and a window repaints the same few texts (the boards' letters and numbers, their
// captions, the banner, the status line) every time. The picture holds the very pixels the
// text makes when drawn in place, since its glyphs start at the same whole pixel either way.
struct TextCell {
    QSize cell;         // the text's cell: its advance by the font's height
    QImage picture;     // the cell and any glyph pixels outside it, over the paper colour
    QPoint offset;      // where the picture's top left stands from the cell's
    bool bOverhangs{};  // glyphs reach past the cell, as the last letter of a large face may
};

class TextCells {
public:
    const TextCell& Of(const QFont& font, const QColor& ink, const QColor& paper, const std::string& text)
    {
        std::string key = font.key().toStdString();
        key += '\n' + std::to_string(ink.rgb()) + ' ' + std::to_string(paper.rgb()) + '\n' + text;
        if (const auto found = m_index.find(key); found != m_index.end()) {
            m_cells.splice(m_cells.begin(), m_cells, found->second);
            return found->second->second;
        }
        m_cells.emplace_front(std::move(key), Draw(font, ink, paper, QString::fromUtf8(text)));
        m_index.emplace(m_cells.front().first, m_cells.begin());
        m_nBytes += BytesOf(m_cells.front().second);
        ForgetOldestBeyondBudget();
        return m_cells.front().second;
    }

private:
    // The texts a window repaints all the time (the boards' letters and numbers, the captions,
    // the banner, the status line of the moment) take some 170 kB; the status line changes with
    // every shot, some 28 kB each, and its old texts are seldom drawn again. The least recently
    // drawn go first.
    static constexpr qsizetype kMaxBytes = 256 * 1024;

    static qsizetype BytesOf(const TextCell& cell) { return cell.picture.sizeInBytes(); }

    // The text just drawn always stays, however large.
    void ForgetOldestBeyondBudget()
    {
        while (m_nBytes > kMaxBytes && m_cells.size() > 1) {
            m_nBytes -= BytesOf(m_cells.back().second);
            m_index.erase(m_cells.back().first);
            m_cells.pop_back();
        }
    }

    static TextCell Draw(const QFont& font, const QColor& ink, const QColor& paper, const QString& text)
    {
        const QFontMetrics metrics(font);
        const QRect box(0, 0, metrics.horizontalAdvance(text), metrics.height());
        const QRect glyphs = metrics.boundingRect(text).translated(0, metrics.ascent());
        const QRect area = box.united(glyphs);
        TextCell cell{box.size(), QImage(area.size(), QImage::Format_RGB32), area.topLeft(),
                      !box.contains(glyphs)};
        if (cell.picture.isNull())
            return cell;
        cell.picture.fill(paper);
        QPainter painter(&cell.picture);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setFont(font);
        painter.setPen(QPen(ink, 0));
        painter.drawText(-area.left(), metrics.ascent() - area.top(), text);
        return cell;
    }

    // Most recently drawn first; the index points into the list, whose keys it views.
    using Cells = std::list<std::pair<std::string, TextCell>>;
    Cells m_cells;
    std::unordered_map<std::string_view, Cells::iterator> m_index;
    qsizetype m_nBytes = 0;
};

// Whether every pixel of the canvas in the area, outside the cell, holds the colour.
bool Holds(const QImage& canvas, const QRect& area, const QRect& cell, const QColor& color)
{
    if (canvas.format() != QImage::Format_RGB32)
        return false;
    const QRect seen = area.intersected(canvas.rect());
    for (int y = seen.top(); y <= seen.bottom(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = seen.left(); x <= seen.right(); ++x)
            if (!cell.contains(x, y) && row[x] != color.rgb())
                return false;
    }
    return true;
}

TextCells* g_pTextCells = nullptr;

void ReleaseTextCells()
{
    delete std::exchange(g_pTextCells, nullptr);
}

TextCells& KeptTextCells()
{
    if (!g_pTextCells) {
        g_pTextCells = new TextCells;
        qAddPostRoutine(ReleaseTextCells);
    }
    return *g_pTextCells;
}
}  // namespace

// Stands for the old platform's system font: bold sans-serif in a 16-pixel cell. Like every Qt
// object the layer keeps for the whole run, it is made on first use and released as the
// application ends, never after.
CFont* CDC::SystemFont()
{
    if (!g_pSystemFont) {
        g_pSystemFont = CFont::FromPixelCell("Liberation Sans", 16, true).release();
        qAddPostRoutine(ReleaseSystemFont);
    }
    return g_pSystemFont;
}

CDC::CDC(QPaintDevice* pDevice)
    : m_pPainter(std::make_unique<QPainter>(pDevice)),
      m_pCanvas(pDevice->devType() == QInternal::Image ? static_cast<QImage*>(pDevice) : nullptr),
      m_pFont(SystemFont())
{
    m_pPainter->setRenderHint(QPainter::Antialiasing, false);
    m_pPainter->setPen(QPen(Qt::black, 0));
    m_pPainter->setBrush(Qt::white);
    m_pPainter->setFont(m_pFont->GetQFont());
}

CDC::~CDC()
{
    EndDrawing();
}

void CDC::EndDrawing()
{
    if (m_pPainter->isActive())
        m_pPainter->end();
}

CPoint CDC::MoveTo(int x, int y)
{
    const CPoint previous = m_ptCurrent;
    m_ptCurrent = CPoint{x, y};
    return previous;
}

// A line from the current point up to, but without, the end point; the end becomes current.
BOOL CDC::LineTo(int x, int y)
{
    const int x0 = m_ptCurrent.x;
    const int y0 = m_ptCurrent.y;
    m_ptCurrent = CPoint{x, y};
    const QColor color = m_pPainter->pen().color();
    if (y0 == y && x0 != x) {
        const int left = x0 < x ? x0 : x + 1;
        m_pPainter->fillRect(QRect(left, y, std::abs(x - x0), 1), color);
        return TRUE;
    }
    if (x0 == x && y0 != y) {
        const int top = y0 < y ? y0 : y + 1;
        m_pPainter->fillRect(QRect(x, top, 1, std::abs(y - y0)), color);
        return TRUE;
    }
    // A diagonal is the same pixels either way, and Qt draws a line much faster than points.
    if (std::abs(x - x0) == std::abs(y - y0)) {
        m_pPainter->drawLine(QPoint(x0, y0), QPoint(x - (x0 < x ? 1 : -1), y - (y0 < y ? 1 : -1)));
        return TRUE;
    }
    // Any other slope: Bresenham's steps, stopping before the end point.
    QPolygon points;
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    int err = dx + dy;
    for (int px = x0, py = y0; px != x || py != y;) {
        points << QPoint(px, py);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            px += sx;
        }
        if (e2 <= dx) {
            err += dx;
            py += sy;
        }
    }
    m_pPainter->drawPoints(points);
    return TRUE;
}

// Opaque text: its cell is filled with the background colour, the point is its top left.
BOOL CDC::TextOut(int x, int y, const CString& str)
{
    const QColor paper = ColorOf(m_crBk);
    const TextCell& kept =
        KeptTextCells().Of(m_pPainter->font(), m_pPainter->pen().color(), paper, str.str());
    if (kept.picture.isNull())
        return TRUE;
    // Glyphs past the cell shade whatever lies there; the kept picture has them over the paper
    // colour, so it serves only where the canvas holds that colour around the cell.
    const QRect area(QPoint(x, y) + kept.offset, kept.picture.size());
    if (!kept.bOverhangs || (m_pCanvas && Holds(*m_pCanvas, area, QRect(QPoint(x, y), kept.cell), paper))) {
        m_pPainter->drawImage(area.topLeft(), kept.picture);
        return TRUE;
    }
    const QString text = QString::fromUtf8(str.str());
    const QFontMetrics metrics(m_pPainter->font());
    m_pPainter->fillRect(QRect(QPoint(x, y), kept.cell), paper);
    m_pPainter->drawText(x, y + metrics.ascent(), text);
    return TRUE;
}

void CDC::FillRect(LPCRECT lpRect, CBrush* pBrush)
{
    m_pPainter->fillRect(QRect(lpRect->left, lpRect->top, lpRect->Width(), lpRect->Height()),
                         ColorOf(pBrush->GetColor()));
}

// A one-pixel border along the inside of the rectangle, without its right and bottom edge, as
// FillRect would cover it.
void CDC::FrameRect(LPCRECT lpRect, CBrush* pBrush)
{
    const int w = lpRect->Width();
    const int h = lpRect->Height();
    if (w <= 0 || h <= 0)
        return;
    const QColor color = ColorOf(pBrush->GetColor());
    m_pPainter->fillRect(QRect(lpRect->left, lpRect->top, w, 1), color);
    m_pPainter->fillRect(QRect(lpRect->left, lpRect->bottom - 1, w, 1), color);
    m_pPainter->fillRect(QRect(lpRect->left, lpRect->top, 1, h), color);
    m_pPainter->fillRect(QRect(lpRect->right - 1, lpRect->top, 1, h), color);
}

// Outline and fill inside the rectangle without its right and bottom edge: a one-pixel
// outline of Qt's ellipse covers its rectangle's right and bottom line, so it is one smaller.
BOOL CDC::Ellipse(LPCRECT lpRect)
{
    if (lpRect->Width() < 2 || lpRect->Height() < 2)
        return FALSE;
    m_pPainter->drawEllipse(QRect(lpRect->left, lpRect->top, lpRect->Width() - 1, lpRect->Height() - 1));
    return TRUE;
}

COLORREF CDC::SetBkColor(COLORREF crColor)
{
    const COLORREF previous = m_crBk;
    m_crBk = crColor;
    return previous;
}

CFont* CDC::SelectObject(CFont* pFont)
{
    CFont* previous = m_pFont;
    m_pFont = pFont;
    m_pPainter->setFont(pFont->GetQFont());
    return previous;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon)
{
    if (!hIcon)
        return FALSE;
    m_pPainter->drawPixmap(x, y, IconPixmap(hIcon, 32));
    return TRUE;
}

void CDC::EraseWith(COLORREF crColor)
{
    const QPaintDevice* device = m_pPainter->device();
    m_pPainter->fillRect(QRect(0, 0, device->width(), device->height()), ColorOf(crColor));
}

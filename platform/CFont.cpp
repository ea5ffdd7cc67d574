#include "CFont.h"

#include <QFont>
#include <QFontMetrics>
#include <cmath>

CFont::CFont() : m_pFont(std::make_unique<QFont>())
{
}

CFont::~CFont() = default;

// The size is in tenths of a point; at 96 dots per inch a point is 4/3 of a pixel, and the
// size names the character's em height, as a negative font height did.
BOOL CFont::CreatePointFont(int nPointSize, const char* pszFaceName, CDC*)
{
    QFont font(QString::fromUtf8(pszFaceName));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, int(std::lround(nPointSize / 10.0 * 96.0 / 72.0))));
    *m_pFont = font;
    return TRUE;
}

std::unique_ptr<CFont> CFont::FromPixelCell(const char* pszFaceName, int nCellHeight, bool bBold)
{
    auto result = std::make_unique<CFont>();
    QFont font(QString::fromUtf8(pszFaceName));
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bBold);
    // The largest size whose character cell (ascent plus descent) still fits the height.
    int size = nCellHeight;
    for (; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= nCellHeight)
            break;
    }
    *result->m_pFont = font;
    return result;
}

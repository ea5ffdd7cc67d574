// CFont: a font made for drawing, by face name and size. "Arial" is found under its
// metric-compatible free face; the size in tenths of a point converts at 96 dots per inch.
#pragma once

#include <memory>

#include "AfxTypes.h"

class QFont;
class CDC;

class CFont {
public:
    CFont();
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    BOOL CreatePointFont(int nPointSize, const char* pszFaceName, CDC* pDC = nullptr);
    // The layer's own: a font of a given pixel height for the character cell, bold or not.
    static std::unique_ptr<CFont> FromPixelCell(const char* pszFaceName, int nCellHeight, bool bBold);

    const QFont& GetQFont() const { return *m_pFont; }

private:
    std::unique_ptr<QFont> m_pFont;
};

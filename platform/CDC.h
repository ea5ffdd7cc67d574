// CDC: a drawing context with the rules of the old device contexts: TextOut places the top
// left corner of opaque text; a fresh context has a black one-pixel pen, a solid white brush,
// black text on a white text background and the bold 16-pixel system font; LineTo leaves out
// its end point; FillRect and Ellipse leave out the right and bottom edge. Maps onto QPainter.
#pragma once

#include <memory>

#include "AfxTypes.h"
#include "CString.h"

class QPainter;
class QPaintDevice;
class QImage;
class CBrush;
class CFont;

class CDC {
public:
    explicit CDC(QPaintDevice* pDevice);
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y);
    BOOL TextOut(int x, int y, const CString& str);
    void FillRect(LPCRECT lpRect, CBrush* pBrush);
    // A border one pixel wide along the inside of what FillRect would fill, in the brush's colour.
    void FrameRect(LPCRECT lpRect, CBrush* pBrush);
    BOOL Ellipse(LPCRECT lpRect);
    COLORREF SetBkColor(COLORREF crColor);
    // Selects the font for later text; returns the one it replaces.
    CFont* SelectObject(CFont* pFont);
    BOOL DrawIcon(int x, int y, HICON hIcon);
    HDC GetSafeHdc() { return this; }

    // The layer's own: fills the whole surface with a colour.
    void EraseWith(COLORREF crColor);
    // The font a fresh context starts with.
    static CFont* SystemFont();

protected:
    void EndDrawing();

private:
    std::unique_ptr<QPainter> m_pPainter;
    // The picture drawn into, when it is one: text reads what lies under it.
    const QImage* m_pCanvas;
    CPoint m_ptCurrent;
    COLORREF m_crBk = RGB(255, 255, 255);
    CFont* m_pFont;
};

// CBrush: a solid brush of one colour.
#pragma once

#include "AfxTypes.h"

class CBrush {
public:
    explicit CBrush(COLORREF crColor) : m_crColor(crColor) {}
    COLORREF GetColor() const { return m_crColor; }

private:
    COLORREF m_crColor;
};

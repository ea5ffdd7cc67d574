// Where the cells stand in the window: their boxes in client pixels on the own board and the
// enemy board, and the hit test over them. The cells themselves are rules/Board.h's.
#pragma once

#include <cstdint>

#include "platform/AfxTypes.h"
#include "rules/Board.h"

// Both bounds belong to the box.
struct CellBox {
    std::int32_t xMin;
    std::int32_t xMax;
    std::int32_t yMin;
    std::int32_t yMax;

    bool Contains(CPoint pt) const { return xMin <= pt.x && pt.x <= xMax && yMin <= pt.y && pt.y <= yMax; }
    // The rectangle that fills and ellipses take: right and bottom lie on xMax and yMax.
    CRect Rect() const { return CRect{xMin, yMin, xMax, yMax}; }
};

// The boxes of a cell on the own board (left) and on the enemy board (right): 29 pixels square
// within a grid of 30, its lines left free.
CellBox OwnCellBox(int nCell);
CellBox EnemyCellBox(int nCell);

// The first cell, in index order, whose box holds the point; -1 when none does.
int HitTest(const CellBox (&boxes)[kCells], CPoint pt);

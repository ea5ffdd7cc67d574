#include "CellBoxes.h"

namespace {

// The own board's first cell, and how far the enemy board lies to its right.
constexpr int kOwnLeft = 101;
constexpr int kOwnTop = 161;
constexpr int kCellPitch = 30;
constexpr int kEnemyOffset = 400;

}  // namespace

CellBox OwnCellBox(int nCell)
{
    const int x = kOwnLeft + kCellPitch * (nCell % kBoardSide);
    const int y = kOwnTop + kCellPitch * (nCell / kBoardSide);
    return CellBox{x, x + 28, y, y + 28};
}

CellBox EnemyCellBox(int nCell)
{
    const CellBox own = OwnCellBox(nCell);
    return CellBox{own.xMin + kEnemyOffset, own.xMax + kEnemyOffset, own.yMin, own.yMax};
}

int HitTest(const CellBox (&boxes)[kCells], CPoint pt)
{
    for (int i = 0; i < kCells; ++i)
        if (boxes[i].Contains(pt))
            return i;
    return -1;
}

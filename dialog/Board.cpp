/*
 * Converts between cell indices, pixel boxes and names, with column = index % 10 and row = index /
 * 10 throughout.
 */
#include "Board.h"

namespace {

// The own board's first cell, and how far the enemy board lies to its right.
constexpr int kOwnLeft = 101;
constexpr int kOwnTop = 161;
constexpr int kCellPitch = 30;
constexpr int kEnemyOffset = 400;

}  // namespace

CellBox OwnCellBox(int nCell)
{
    // Cell 57 is column 7, row 5: x = 101 + 210 = 311 and y = 161 + 150 = 311, so its box runs
    // from 311 to 339 both ways.
    const int x = kOwnLeft + kCellPitch * (nCell % kBoardSide);
    const int y = kOwnTop + kCellPitch * (nCell / kBoardSide);
    return CellBox{x, x + 28, y, y + 28};
}

CellBox EnemyCellBox(int nCell)
{
    const CellBox own = OwnCellBox(nCell);
    return CellBox{own.xMin + kEnemyOffset, own.xMax + kEnemyOffset, own.yMin, own.yMax};
}

CString CellName(int nCell)
{
    CString name;
    name.Format("%c%d", 65 + nCell % kBoardSide, nCell / kBoardSide + 1);
    return name;
}

bool IsCellName(const char* pszName, int nLength)
{
    if (nLength < 2 || nLength > 3 || pszName[0] < 'A' || pszName[0] > 'J')
        return false;
    if (nLength == 2)
        return pszName[1] >= '1' && pszName[1] <= '9';
    return pszName[1] == '1' && pszName[2] == '0';
}

int CellIndex(const char* pszName, int nLength)
{
    // The letter's code does the work: "J10" gives 74 + 25 = 99.
    if (nLength == 3)
        return pszName[0] + 25;  // row 10: 90 + column
    // "C4" gives (67 - 65) + 10 * (52 - 49) = 32.
    return (pszName[0] - 65) + 10 * (pszName[1] - 49);
}

int HitTest(const CellBox (&boxes)[kCells], CPoint pt)
{
    for (int i = 0; i < kCells; ++i)
        if (boxes[i].Contains(pt))
            return i;
    return -1;
}

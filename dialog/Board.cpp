#include "Board.h"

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
    if (nLength == 3)
        return pszName[0] + 25;  // row 10: 90 + column
    return (pszName[0] - 65) + 10 * (pszName[1] - 49);
}

int HitTest(const CellBox (&boxes)[kCells], CPoint pt)
{
    for (int i = 0; i < kCells; ++i)
        if (boxes[i].Contains(pt))
            return i;
    return -1;
}

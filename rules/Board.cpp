/*
 * Turns cell indexes into names and back; CellIndex checks nothing, so IsCellName must accept the
 * text first.
 */
#include "Board.h"

std::string CellName(int nCell)
{
    return char('A' + nCell % kBoardSide) + std::to_string(nCell / kBoardSide + 1);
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
    // 25 is 90 less 65, the code of 'A', so "J10" gives 74 + 25 = 99.
    if (nLength == 3)
        return pszName[0] + 25;  // row 10: 90 + column
    // "C5" gives 2 + 10 * 4 = 42.
    return (pszName[0] - 65) + 10 * (pszName[1] - 49);
}

/*
 * Cells are numbered row by row, so a key is turned into a new cell by splitting the index into
 * row and column. Both boards share one shown flag, which either entry point sets.
 */
#include "BoardCursor.h"

namespace {

int Moved(int nCell, UINT nVirtKey)
{
    const int nRow = nCell / kBoardSide;
    const int nColumn = nCell % kBoardSide;
    switch (nVirtKey) {
    case VK_LEFT:
        return nColumn > 0 ? nCell - 1 : nCell;
    case VK_RIGHT:
        // Without the edge test, a row's last cell would step to the next row's first.
        return nColumn < kBoardSide - 1 ? nCell + 1 : nCell;
    case VK_UP:
        return nRow > 0 ? nCell - kBoardSide : nCell;
    case VK_DOWN:
        return nRow < kBoardSide - 1 ? nCell + kBoardSide : nCell;
    case VK_HOME:
        return nRow * kBoardSide;
    case VK_END:
        return nRow * kBoardSide + kBoardSide - 1;
    default:
        return nCell;
    }
}

}  // namespace

void BoardCursor::Move(Board board, UINT nVirtKey)
{
    m_bShown = true;
    int& nCell = board == Board::Own ? m_nOwnCell : m_nEnemyCell;
    nCell = Moved(nCell, nVirtKey);
}

bool BoardCursor::Act()
{
    // Read before the flag is set, so the first press gives false and the next true.
    const bool bWasShown = m_bShown;
    m_bShown = true;
    return bWasShown;
}

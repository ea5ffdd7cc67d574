// What a screen reader reads of the boards: each is a table of ten rows (1 to 10) by ten columns
// (A to J), each cell named with its cell's name and what lies there in the window's words
// (BoardReading), the keyboard's cursor its focused cell. The layer asks for it when a reader
// reads, and after each paint, to tell the reader what the paint changed. The status line is read
// as it is drawn (DrawInfo).
#include "QuirnelDlg.h"

#include "BoardReading.h"
#include "resources/resource.h"

namespace {

CString NumberText(int n)
{
    CString text;
    text.Format("%d", n);
    return text;
}

}  // namespace

BOOL CQuirnelDlg::GetAreaTable(UINT nID, AreaTable* pTable) const
{
    if (nID != IDC_OWN_BOARD && nID != IDC_ENEMY_BOARD)
        return FALSE;
    const bool bOwn = nID == IDC_OWN_BOARD;
    pTable->nRows = kBoardSide;
    pTable->nColumns = kBoardSide;
    for (int k = 0; k < kBoardSide; ++k) {
        pTable->rowHeaders.push_back(NumberText(k + 1));
        pTable->columnHeaders.push_back(CString(std::string(1, char('A' + k))));
    }
    const bool bUnhitShown = ShowsUnhitMasts() != FALSE;
    for (int i = 0; i < kCells; ++i) {
        pTable->cellNames.push_back(
            CString(bOwn ? BoardReading::OwnCell(i, m_aOwnBoard[i], m_aEnemyShots[i])
                         : BoardReading::EnemyCell(i, m_aMyShots[i], m_aEnemyFleet[i], bUnhitShown)));
        const CellBox& box = (bOwn ? m_rcOwn : m_rcEnemy)[i];
        pTable->cellRects.push_back(CRect{box.xMin, box.yMin, box.xMax + 1, box.yMax + 1});
    }
    const BoardCursor::Board board = bOwn ? BoardCursor::Board::Own : BoardCursor::Board::Enemy;
    pTable->nCursor = m_cursor.Shown() ? m_cursor.Cell(board) : -1;
    return TRUE;
}

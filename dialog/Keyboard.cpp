// The whole game from the keyboard: each board is an area that Tab reaches, with a cell cursor
// (BoardCursor) that the arrow keys move (the own board while placing, the opponent's in the
// battle); Space or Enter places a mast or fires at the cursor's cell, as a click there does.
// Letters and digits typed on a board go to the target field. The cursor is drawn only while its
// board has the keyboard and the player has used the keys, so the window at rest, and under the
// mouse, looks as it always did.
#include "QuirnelDlg.h"

#include "platform/CBrush.h"
#include "platform/CDC.h"
#include "platform/CEdit.h"
#include "resources/resource.h"

namespace {

CPoint Centre(const CellBox& box)
{
    return CPoint{(box.xMin + box.xMax) / 2, (box.yMin + box.yMax) / 2};
}

BoardCursor::Board BoardOf(UINT nBoardID)
{
    return nBoardID == IDC_OWN_BOARD ? BoardCursor::Board::Own : BoardCursor::Board::Enemy;
}

bool IsLetterOrDigit(UINT nChar)
{
    return (nChar >= 'A' && nChar <= 'Z') || (nChar >= 'a' && nChar <= 'z') || (nChar >= '0' && nChar <= '9');
}

}  // namespace

BOOL CQuirnelDlg::OnAreaKey(UINT nID, UINT nVirtKey)
{
    if (nVirtKey == VK_SPACE) {
        ActOnCursor(nID);
        return TRUE;
    }
    m_cursor.Move(BoardOf(nID), nVirtKey);
    Invalidate(TRUE);
    return TRUE;
}

// The cursor shows once the player goes by the keys: a key on a board, or Tab onto one. A
// player of the mouse never sees it, though the program gives a board the keyboard.
void CQuirnelDlg::OnAreaFocus(UINT, BOOL bFocus, BOOL bByTab)
{
    if (bFocus && bByTab)
        m_cursor.Show();
    if (m_cursor.Shown())
        Invalidate(TRUE);
}

// A cell typed on a board is meant for the target field: on this player's turn the field takes the
// keyboard with what was typed, so the typed cell and Enter fire at it whatever board had the keys.
BOOL CQuirnelDlg::OnAreaChar(UINT, UINT nChar)
{
    auto* pTarget = static_cast<CEdit*>(GetDlgItem(IDC_TARGET));
    if (!IsLetterOrDigit(nChar) || !pTarget->IsWindowEnabled())
        return FALSE;
    GotoDlgCtrl(pTarget);
    const char typed[2] = {char(nChar), '\0'};
    pTarget->ReplaceSel(typed);
    return TRUE;
}

// What a click on the cursor's cell does: a mast on the own board, a shot on the opponent's
// when it is this player's turn. A hidden cursor is only shown.
void CQuirnelDlg::ActOnCursor(UINT nBoardID)
{
    if (!m_cursor.Act()) {
        Invalidate(TRUE);
        return;
    }
    if (nBoardID == IDC_OWN_BOARD) {
        PlaceMast(Centre(m_rcOwn[m_cursor.Cell(BoardCursor::Board::Own)]));
        return;
    }
    if (!GetDlgItem(IDC_FIRE)->IsWindowEnabled())
        return;
    PickTarget(Centre(m_rcEnemy[m_cursor.Cell(BoardCursor::Board::Enemy)]));
    OnFireClicked();
}

// Placing begins: the connection controls the keyboard was in are gone, and the own board, where
// the fleet goes, takes the keyboard for its cursor, which starts the game on A1, hidden.
void CQuirnelDlg::GivePlacingFocus()
{
    m_cursor.StartGame();
    GotoDlgCtrl(GetDlgItem(IDC_OWN_BOARD));
}

// The turn comes: a typed cell and Enter fire at once, or, for a player who goes by the boards'
// cursors, the opponent's board has the keyboard. A player typing a chat line keeps it.
void CQuirnelDlg::GiveTurnFocus()
{
    const int nFocus = GetFocusID();
    if (nFocus == IDC_MESSAGE || nFocus == IDC_TARGET)
        return;
    const BOOL bByCursor = m_cursor.Shown() && (nFocus == IDC_OWN_BOARD || nFocus == IDC_ENEMY_BOARD);
    GotoDlgCtrl(GetDlgItem(bByCursor ? IDC_ENEMY_BOARD : IDC_TARGET));
}

// The turn goes: the keyboard waits on the opponent's board for the next one, rather than going
// wherever Tab would lead from the fire controls (the chat field, whose caret would blink the
// whole turn long).
void CQuirnelDlg::KeepFocusOffFireControls()
{
    const int nFocus = GetFocusID();
    if ((nFocus == IDC_TARGET || nFocus == IDC_FIRE) && GetDlgItem(IDC_ENEMY_BOARD)->IsWindowEnabled())
        GotoDlgCtrl(GetDlgItem(IDC_ENEMY_BOARD));
}

// A dark ring along the cell's edges and a light one inside it: on water, masts, hits and misses
// alike one of them stands out, whatever colours the player tells apart. The middle of the cell
// keeps its mark, and the frame of a mast never hit stays inside the rings.
void CQuirnelDlg::DrawCursor(CDC* pDC)
{
    const int nFocus = GetFocusID();
    if (!m_cursor.Shown() || (nFocus != IDC_OWN_BOARD && nFocus != IDC_ENEMY_BOARD))
        return;
    const BoardCursor::Board board = BoardOf(UINT(nFocus));
    const CellBox& box = (board == BoardCursor::Board::Own ? m_rcOwn : m_rcEnemy)[m_cursor.Cell(board)];
    CBrush dark(RGB(0, 0, 0));
    CBrush light(RGB(255, 255, 255));
    constexpr int kDarkRings = 2;
    constexpr int kRings = 3;
    for (int inset = 0; inset < kRings; ++inset) {
        const CRect ring{box.xMin + inset, box.yMin + inset, box.xMax + 1 - inset, box.yMax + 1 - inset};
        pDC->FrameRect(&ring, inset < kDarkRings ? &dark : &light);
    }
}

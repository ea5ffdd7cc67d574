// BoardCursor: the keyboard's cell cursors of the two boards, the own board's for placing and
// the opponent's for firing. Each stops at its board's edges; Home and End go to the ends of its
// row. The cursor shows once the player goes by the keys and stays shown for the game, so that a
// player of the mouse never sees it; each game begins with both on A1, hidden. A key that acts on
// the cursor's cell while it is hidden only shows it: nothing acts on a cell the player cannot see.
// No window: the window draws it and acts on its cell.
#pragma once

#include "platform/AfxTypes.h"
#include "rules/Board.h"

class BoardCursor {
public:
    enum class Board { Own, Enemy };

    int Cell(Board board) const { return board == Board::Own ? m_nOwnCell : m_nEnemyCell; }
    bool Shown() const { return m_bShown; }
    void Show() { m_bShown = true; }

    // Moves the board's cursor by an arrow, Home or End key (and shows it); other keys move
    // nothing.
    void Move(Board board, UINT nVirtKey);
    // A key that acts on the cursor's cell (Space, Enter): true when it may act on it; a hidden
    // cursor is shown instead.
    bool Act();
    // A new game: both cursors on A1, hidden.
    void StartGame() { *this = BoardCursor{}; }

private:
    int m_nOwnCell = 0;
    int m_nEnemyCell = 0;
    bool m_bShown = false;
};

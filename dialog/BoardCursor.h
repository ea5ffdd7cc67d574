// BoardCursor: the keyboard's cell cursors of the two boards, the own board's for placing and
// the opponent's for firing. Each stops at its board's edges; Home and End go to the ends of its
// row. The cursor shows once the player goes by the keys and stays shown, so that a player of the
// mouse never sees it. No window: the window draws it and acts on its cell.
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

private:
    int m_nOwnCell = 0;
    int m_nEnemyCell = 0;
    bool m_bShown = false;
};

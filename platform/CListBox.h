// CListBox: an unsorted list of text lines, as a control object a member can bind. Offers lines
// of three kinds with a look of their own (the text itself is never changed) and a list that
// follows its newest line unless the player has scrolled away from it. Maps onto QListWidget;
// leaves out sorting, selection and removing lines.
#pragma once

#include "CWnd.h"

class CListBox : public CWnd {
public:
    // Who a line comes from, told apart at a glance: the player's own lines stand at the right in
    // dark blue, the opponent's at the left in the list's own colour, the program's in grey
    // italics. A plain line looks like the opponent's.
    enum class LineKind { Plain, Own, Opponent, Program };

    // Appends the line after the last one; returns its position. A list shown down to its last
    // line scrolls on to show the new one; one the player has scrolled up in stays where it is,
    // until the player scrolls back down to the last line.
    int AddString(const char* pszItem, LineKind kind = LineKind::Plain);
    int GetCount() const;
    // Scrolls the list so that the line at nIndex is the first shown, as far as the list can.
    int SetTopIndex(int nIndex);
};

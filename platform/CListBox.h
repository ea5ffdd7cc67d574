// CListBox: an unsorted list of text lines, as a control object a member can bind. Offers lines
// with a look the caller gives (its side, colour and slant, and what a screen reader says of it
// besides its text; the text itself is never changed) and a list that follows its newest line
// unless the player has scrolled away from it. Maps onto QListWidget; leaves out sorting,
// selection and removing lines.
#pragma once

#include <optional>

#include "CWnd.h"

class CListBox : public CWnd {
public:
    // How a line looks. Without more, as the list's own lines do: at the left, in the list's
    // colour, upright.
    struct LineLook {
        bool bRight = false;
        std::optional<COLORREF> color;
        bool bItalic = false;
        // Read by assistive technology as the line's description, after its text.
        const char* pszDescription = nullptr;
    };

    // Appends the line after the last one; returns its position. A list shown down to its last
    // line scrolls on to show the new one; one the player has scrolled up in stays where it is,
    // until the player scrolls back down to the last line.
    int AddString(const char* pszItem, const LineLook& look);
    int AddString(const char* pszItem);
    int GetCount() const;
    // Scrolls the list so that the line at nIndex is the first shown, as far as the list can.
    int SetTopIndex(int nIndex);
};

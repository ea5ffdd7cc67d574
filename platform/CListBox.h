// CListBox: an unsorted list of text lines, as a control object a member can bind.
#pragma once

#include "CWnd.h"

class CListBox : public CWnd {
public:
    // Appends the line after the last one; returns its position.
    int AddString(const char* pszItem);
    int GetCount() const;
    // Scrolls the list so that the line at nIndex is the first shown, as far as the list can.
    int SetTopIndex(int nIndex);
};

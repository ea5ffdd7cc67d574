// CListBox: an unsorted list of text lines, as a control object a member can bind.
#pragma once

#include "CWnd.h"

class CListBox : public CWnd {
public:
    // Appends the line after the last one; returns its position.
    int AddString(const char* pszItem);
    int GetCount() const;
};

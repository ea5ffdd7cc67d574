// CEdit: a one-line edit field. Its length limit counts the bytes of the text's UTF-8 form,
// as the old 8-bit platform counted characters, and never cuts inside a character. Text typed in
// by the program replaces the selection, as the player's typing does.
#pragma once

#include "CWnd.h"

class CEdit : public CWnd {
public:
    void LimitText(int nMaxBytes);
    // Puts the text in place of the selection (or at the caret), as if typed.
    void ReplaceSel(const char* pszNewText);
};

// CEdit: a one-line edit field. Its length limit counts the bytes of the text's UTF-8 form,
// as the old 8-bit platform counted characters, and never cuts inside a character.
#pragma once

#include "CWnd.h"

class CEdit : public CWnd {
public:
    void LimitText(int nMaxBytes);
};

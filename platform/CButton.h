// CButton: a push button or radio button of a dialog, as a control object a member can bind.
#pragma once

#include "CWnd.h"

class CButton : public CWnd {
public:
    int GetCheck() const;
    void SetCheck(int nCheck);
};

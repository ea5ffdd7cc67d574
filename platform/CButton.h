// CButton: a push button or radio button of a dialog, as a control object a member can bind.
// The game only binds one to change its caption, which every window offers.
#pragma once

#include "CWnd.h"

class CButton : public CWnd {};

// CDataExchange and the DDX_ routines: move values between a dialog's controls and its
// members in the order its DoDataExchange lists them. A step that fails shows its box,
// marks the exchange failed, and every later step of the same exchange does nothing.
#pragma once

#include "AfxTypes.h"
#include "CString.h"

class CDialog;
class CWnd;

class CDataExchange {
public:
    CDataExchange(CDialog* pDlgWnd, BOOL bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd)
    {
    }

    BOOL m_bSaveAndValidate;  // TRUE: controls into members
    CDialog* m_pDlgWnd;
    BOOL m_bFailed = FALSE;
};

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
void DDX_Text(CDataExchange* pDX, int nIDC, CString& value);
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);

// The integer rule of the exchange: at most the first 31 characters, blanks and tabs around
// an optional sign and decimal digits, 0 only when written with a leading digit 0.
BOOL ParseDialogInteger(const char* pszText, int* pValue);

// The application object and the About box.
#pragma once

#include "platform/CDialog.h"
#include "platform/CWinApp.h"

class CQuirnelApp : public CWinApp {
public:
    CQuirnelApp();
    BOOL InitInstance() override;
};

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* pParent = nullptr);
    ~CAboutDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

extern CQuirnelApp theApp;

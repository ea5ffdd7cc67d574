// The application object and the About box.
#pragma once

#include <optional>

#include "platform/CDialog.h"
#include "platform/CHelperProcess.h"
#include "platform/CWinApp.h"

class CQuirnelApp : public CWinApp {
public:
    CQuirnelApp();
    // Reads the command line before any window exists; the exit status when the program ends
    // there (--help, --version, a wrong option), nothing when the window is to open.
    std::optional<int> TakeCommandLine(int argc, char** argv);
    BOOL InitInstance() override;

private:
    void StartComputer();

    CString m_strComputerLevel;  // empty: no computer opponent
    BOOL m_bNoPortMapping = FALSE;
    CHelperProcess m_computer;
};

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(CWnd* pParent = nullptr);
    ~CAboutDlg() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
};

extern CQuirnelApp theApp;

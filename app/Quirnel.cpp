#include "Quirnel.h"

#include "dialog/QuirnelDlg.h"
#include "resources/Resources.h"
#include "resources/resource.h"

CQuirnelApp theApp;

CQuirnelApp::CQuirnelApp() : CWinApp(kAppResources)
{
}

// Always FALSE: the program ends when the main window has closed.
BOOL CQuirnelApp::InitInstance()
{
    if (!AfxSocketInit()) {
        CString text;
        text.LoadString(IDS_SOCKETS_FAILED);
        AfxMessageBox(text, MB_OK);
        return FALSE;
    }
    AfxEnableControlContainer();
    Enable3dControlsStatic();

    CQuirnelDlg dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;
}

CAboutDlg::CAboutDlg(CWnd* pParent) : CDialog(IDD_ABOUT, pParent)
{
}

CAboutDlg::~CAboutDlg()
{
    DestroyWindow();
}

void CAboutDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

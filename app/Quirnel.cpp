#include "Quirnel.h"

#include <cstdio>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "dialog/QuirnelDlg.h"
#include "resources/Resources.h"
#include "resources/resource.h"

CQuirnelApp theApp;

namespace {

// What F1 shows where the desktop has no way to show the manual page: the game in a few lines.
constexpr char kShortHelp[] = "Quirnel to gra w statki dla dwoch graczy przez siec.\n\n"
                              "Jeden gracz wybiera Serwer i Sluchaj, drugi Klient, wpisuje adres\n"
                              "serwera i naciska Polacz (quirnel --computer: gra z komputerem).\n"
                              "Lewa plansza: klikniecia stawiaja flote, Ctrl+L reszte losowo.\n"
                              "Strzal: klikniecie pola prawej planszy albo jego nazwa (np. B7) i Enter.\n"
                              "Klawiatura: Tab przechodzi na plansze, strzalki wybieraja pole,\n"
                              "Spacja albo Enter stawia maszt lub strzela.\n"
                              "Prawy przycisk myszy otwiera menu okna.\n\n"
                              "Pelny opis: man quirnel.";

}  // namespace

CQuirnelApp::CQuirnelApp() : CWinApp(kAppResources)
{
    m_strHelpPage = "quirnel";
    m_strShortHelp = kShortHelp;
}

namespace {

// The computer is quick to listen; a second is plenty even on a loaded machine.
constexpr int kComputerReadyMs = 3000;
// Where the computer listens, on this machine alone.
constexpr int kComputerPort = 4000;

CString ComputerFailureText(CHelperProcess::Failure failure, const CString& strSaid)
{
    CString why;
    if (failure == CHelperProcess::Failure::NotFound)
        why = "nie ma programu quirnel-bot";
    else if (strSaid.str().find("Address already in use") != std::string::npos)
        why = "port 4000 jest juz zajety";
    else if (failure == CHelperProcess::Failure::Silent)
        why = "program quirnel-bot nie odpowiada";
    else
        why = "program quirnel-bot zakonczyl sie bledem";
    return "Komputer nie mogl zaczac gry: " + why + ".";
}

}  // namespace

std::optional<int> CQuirnelApp::TakeCommandLine(int argc, char** argv)
{
    const CommandLine line = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    std::fputs(line.out.c_str(), stdout);
    std::fputs(line.err.c_str(), stderr);
    if (line.computerLevel)
        m_strComputerLevel = line.computerLevel->c_str();
    m_bNoPortMapping = line.bNoPortMapping;
    return line.exitStatus;
}

// The computer listens on loopback port 4000 as a separate program, and the window connects to
// it as soon as it listens, as to any opponent. If it cannot start, the window opens all the
// same and says why.
void CQuirnelApp::StartComputer()
{
    m_computer.Start(
        "quirnel-bot", {"--loopback-only", "--level", m_strComputerLevel}, "listening on port",
        kComputerReadyMs,
        [this] {
            if (auto* pDlg = dynamic_cast<CQuirnelDlg*>(m_pMainWnd))
                pDlg->OnComputerReady(kComputerPort, m_strComputerLevel);
        },
        [this](CHelperProcess::Failure failure, const CString& strSaid) {
            const CString text = ComputerFailureText(failure, strSaid);
            if (m_pMainWnd)
                m_pMainWnd->MessageBox(text, "Uwaga", MB_ICONWARNING);
            else
                AfxMessageBox(text, MB_ICONWARNING);
        });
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
    if (!m_strComputerLevel.IsEmpty())
        StartComputer();

    CQuirnelDlg dlg;
    if (m_bNoPortMapping)
        dlg.KeepRouterClosed();
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    m_computer.Stop();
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

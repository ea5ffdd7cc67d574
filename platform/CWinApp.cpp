#include "CWinApp.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QPixmapCache>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "CWnd.h"
#include "ClassicStyle.h"
#include "DialogSurface.h"
#include "ResourceTable.h"
#include "StopSignals.h"
#include "posix/PlainText.h"
#include "store/Habits.h"

namespace {

CWinApp* g_pApp = nullptr;

constexpr int kPixmapCacheKb = 256;

// A write held back by another program's lock is tried again this often, without waiting, so
// that the window never stops for it.
constexpr int kRetryMs = 1000;
// At the end the lock is waited for once more, briefly: the player has closed the window.
constexpr std::chrono::milliseconds kExitWait{500};
// A path in a line of the chat list.
constexpr std::size_t kMaxPathBytes = 200;

BOOL ProbeIPv4Socket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return FALSE;
    ::close(fd);
    return TRUE;
}

BOOL (*g_pfnSocketProbe)() = ProbeIPv4Socket;

// "Quirnel.EXE" names the application "Quirnel".
CString NameFromProgramFile(const ResourceTable& resources)
{
    const std::string file = resources.version ? resources.version->originalFilename : "";
    return CString(file.substr(0, file.rfind('.')));
}

// The files the program keeps are named after it in lower case.
CString FileName(const CString& strAppName)
{
    return CString(QString::fromStdString(strAppName.str()).toLower().toStdString());
}

// The look the dialogs were laid out for: the grey face of the classic desktop and a small
// sans-serif face in place of the 8-point dialog font.
void SetClassicLook(QApplication& app)
{
    app.setStyle(new ClassicStyle);
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, QColor(192, 192, 192));
    palette.setColor(QPalette::Button, QColor(192, 192, 192));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    app.setPalette(palette);
    QFont font("Liberation Sans");
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    app.setFont(font);
}

}  // namespace

CWinApp::CWinApp(const ResourceTable& resources, const char* pszAppName)
    : m_strAppName(pszAppName ? CString(pszAppName) : NameFromProgramFile(resources)),
      m_profile(FileName(m_strAppName)), m_scoreBook(FileName(m_strAppName).str()),
      m_habits(std::make_unique<Habits>(FileName(m_strAppName).str()))
{
    AfxSetResources(&resources);
    g_pApp = this;
    m_scoreBook.OnHeldBack([this] { RetryHeldBackSoon(); });
}

CWinApp::~CWinApp()
{
    if (g_pApp == this)
        g_pApp = nullptr;
}

HICON CWinApp::LoadIcon(UINT nIDResource) const
{
    return FindResourceIcon(nIDResource);
}

void CWinApp::DeclareProfileEntries(const std::vector<CProfile::Entry>& entries)
{
    m_profile.Declare(entries);
}

CString CWinApp::GetProfileString(const char* pszSection, const char* pszEntry, const char* pszDefault) const
{
    return m_profile.GetString(pszSection, pszEntry, pszDefault);
}

int CWinApp::GetProfileInt(const char* pszSection, const char* pszEntry, int nDefault) const
{
    return m_profile.GetInt(pszSection, pszEntry, nDefault);
}

BOOL CWinApp::WriteProfileString(const char* pszSection, const char* pszEntry, const char* pszValue)
{
    const bool bWritten = m_profile.WriteString(pszSection, pszEntry, pszValue);
    if (m_profile.HasHeldBack())
        RetryHeldBackSoon();
    return bWritten;
}

BOOL CWinApp::WriteProfileInt(const char* pszSection, const char* pszEntry, int nValue)
{
    return WriteProfileString(pszSection, pszEntry, std::to_string(nValue).c_str());
}

void CWinApp::RetryHeldBackSoon()
{
    QCoreApplication* pQt = QCoreApplication::instance();
    if (m_bRetrySet || !pQt)
        return;
    m_bRetrySet = true;
    QTimer::singleShot(kRetryMs, pQt, [this, alive = std::weak_ptr<bool>(m_pAlive)] {
        if (alive.expired())
            return;
        m_bRetrySet = false;
        m_profile.WriteHeldBack(std::chrono::milliseconds(0));
        m_scoreBook.WriteHeldBack(std::chrono::milliseconds(0));
        if (m_profile.HasHeldBack() || m_scoreBook.HasHeldBack())
            RetryHeldBackSoon();
    });
}

// One wait for both files: the second gets what the first left of it.
void CWinApp::WriteHeldBack(std::chrono::milliseconds wait)
{
    const auto end = std::chrono::steady_clock::now() + wait;
    const auto left = [end] {
        return std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          end - std::chrono::steady_clock::now()));
    };
    const std::string program = FileName(m_strAppName).str();
    if (!m_profile.WriteHeldBack(left()))
        std::fprintf(stderr, "%s: %s is held by another program: the last settings were not saved\n",
                     program.c_str(), PlainText::Ascii(m_profile.Path().str(), kMaxPathBytes).c_str());
    if (!m_scoreBook.WriteHeldBack(left()))
        std::fprintf(stderr, "%s: %s is held by another program: the last results were not saved\n",
                     program.c_str(), PlainText::Ascii(m_scoreBook.Path(), kMaxPathBytes).c_str());
}

namespace {

// A path as the player knows it: the home folder as "~", plain text, bounded.
std::string ShownPath(const std::string& path)
{
    const char* home = std::getenv("HOME");
    const std::string prefix = home && home[0] == '/' ? std::string(home) + "/" : std::string();
    const bool bAtHome = !prefix.empty() && prefix != "//" && path.starts_with(prefix);
    return PlainText::Utf8(bAtHome ? "~/" + path.substr(prefix.size()) : path, kMaxPathBytes);
}

// Adds the line when the file has become unreadable since it was last looked at. What follows
// for the player comes first: a narrow list shows the start of a long line.
void TellOnce(bool bUnreadable, bool& bTold, const char* pszConsequence, const std::string& path,
              std::vector<CString>& lines)
{
    if (bUnreadable && !bTold)
        lines.emplace_back(std::string(pszConsequence) + ": nie moge odczytac pliku " + ShownPath(path));
    bTold = bUnreadable;
}

}  // namespace

std::vector<CString> CWinApp::TakeFileTroubles()
{
    std::vector<CString> lines;
    TellOnce(m_profile.IsUnreadable(), m_bToldSettings, "Ustawienia nie beda zapisywane",
             m_profile.Path().str(), lines);
    TellOnce(m_scoreBook.IsUnreadable(), m_bToldScores, "Wyniki nie beda zapisywane", m_scoreBook.Path(),
             lines);
    return lines;
}

void CWinApp::OnHelp()
{
    if (m_strHelpPage.IsEmpty()) {
        ShowShortHelp();
        return;
    }
    m_helpViewer.Open(m_strHelpPage.str().c_str(), [this](const CHelpViewer::Command& started) {
        if (started.empty())
            ShowShortHelp();
    });
}

// Over the window the player pressed F1 in (the About box's F1 as well), else the main window.
void CWinApp::ShowShortHelp()
{
    if (m_strShortHelp.IsEmpty())
        return;
    QWidget* active = dynamic_cast<DialogSurface*>(QApplication::activeWindow());
    if (!active && m_pMainWnd)
        active = m_pMainWnd->GetWidget();
    CWnd owner;
    owner.Attach(active);
    owner.MessageBox(m_strShortHelp, "Informacja", MB_ICONINFORMATION);
}

CWinApp* AfxGetApp()
{
    return g_pApp;
}

int AfxMessageBox(const char* pszText, UINT nType)
{
    if ((nType & MB_ICONMASK) == 0)
        nType |= MB_ICONWARNING;
    CWinApp* app = AfxGetApp();
    CWnd* owner = app ? app->m_pMainWnd : nullptr;
    if (owner && owner->GetWidget() && owner->GetWidget()->isVisible())
        return owner->MessageBox(pszText, app->m_strAppName, nType);
    CWnd nobody;
    return nobody.MessageBox(pszText, app ? app->m_strAppName.str().c_str() : "", nType);
}

BOOL AfxSocketInit()
{
    return g_pfnSocketProbe();
}

void CWinApp::SetSocketProbe(BOOL (*pfnProbe)())
{
    g_pfnSocketProbe = pfnProbe ? pfnProbe : ProbeIPv4Socket;
}

void AfxEnableControlContainer()
{
}

void AfxInitQtApplication(QApplication& app)
{
    // The program ends when InitInstance returns, not when its last window hides; Qt's own
    // rule would also stop every running loop, message boxes' included.
    app.setQuitOnLastWindowClosed(false);
    // The application name is also the class of the window (WM_CLASS "quirnel", "Quirnel"),
    // and the desktop entry names the same class, so a task bar files the window under it.
    if (g_pApp)
        app.setApplicationName(QString::fromUtf8(g_pApp->m_strAppName.str()));
    if (const ResourceTable* resources = AfxGetResources()) {
        app.setApplicationVersion(QString::fromUtf8(resources->version->productVersion));
        app.setDesktopFileName(QString::fromUtf8(resources->desktopEntry));
    }
    SetClassicLook(app);
    // The style keeps the pieces it draws (button faces, frames) in Qt's pixmap cache under keys
    // that name the palette, and every new window, each message box too, resolves a palette of
    // its own: the pieces of a closed box are never drawn again, yet they stay until the cache
    // is full, 10 MB by default, so a long session grew by some 17 kB a box. The main window's
    // own pieces need far less than this bound, and being drawn often, they are the last to go.
    QPixmapCache::setCacheLimit(kPixmapCacheKb);
}

int AfxWinMain(CWinApp& theApplication, int argc, char** argv)
{
    QApplication app(argc, argv);
    AfxInitQtApplication(app);
    StopSignals::Install();
    theApplication.InitInstance();
    theApplication.WriteHeldBack(kExitWait);
    return 0;
}

// CWinApp: the application object. AfxWinMain starts Qt, runs the application's
// InitInstance and ends the program when it returns. It keeps the program's settings between
// runs (the profile, named after the application in lower case) and answers F1 with the manual
// page. Also the application-wide helpers the game calls: AfxMessageBox, AfxSocketInit and the
// two start-up switches that do nothing here.
#pragma once

#include "AfxTypes.h"
#include "CHelpViewer.h"
#include "CProfile.h"
#include "CString.h"
#include "store/ScoreBook.h"

class CWnd;
struct ResourceTable;

class CWinApp {
public:
    // The program's resources, which every lookup then reads. Without a name the application
    // takes it from the program file of their version record.
    explicit CWinApp(const ResourceTable& resources, const char* pszAppName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return FALSE; }
    // The standard help command (F1): the manual page m_strHelpPage (section 6) as the desktop can
    // show it, without waiting for the viewer; where it cannot, m_strShortHelp in a box titled
    // "Informacja" over the active window.
    virtual void OnHelp();

    HICON LoadIcon(UINT nIDResource) const;
    void Enable3dControlsStatic() {}

    // The settings kept between runs (see CProfile): the entries declared here alone, each only
    // with a value that fits.
    void DeclareProfileEntries(const std::vector<CProfile::Entry>& entries);
    CString GetProfileString(const char* pszSection, const char* pszEntry, const char* pszDefault = "") const;
    int GetProfileInt(const char* pszSection, const char* pszEntry, int nDefault) const;
    BOOL WriteProfileString(const char* pszSection, const char* pszEntry, const char* pszValue);
    BOOL WriteProfileInt(const char* pszSection, const char* pszEntry, int nValue);
    // The games won and lost against each opponent, kept between runs under the same name.
    ScoreBook& GetScoreBook() { return m_scoreBook; }

    CString m_strAppName;
    CWnd* m_pMainWnd = nullptr;
    CString m_strHelpPage;
    CString m_strShortHelp;

private:
    void ShowShortHelp();

    CProfile m_profile;
    ScoreBook m_scoreBook;
    CHelpViewer m_helpViewer;

    // The tests replace the check AfxSocketInit makes through TestSeams (nullptr restores it).
    friend class TestSeams;
    static void SetSocketProbe(BOOL (*pfnProbe)());
};

CWinApp* AfxGetApp();
// A box owned by the main window with the application's name as caption; a box without
// an icon of its own gets the warning icon.
int AfxMessageBox(const char* pszText, UINT nType = MB_OK);
// Checks that the system can make IPv4 TCP sockets.
BOOL AfxSocketInit();
void AfxEnableControlContainer();
// Runs the program: the Qt application, then the application object's InitInstance.
int AfxWinMain(CWinApp& app, int argc, char** argv);

class QApplication;
// Sets up a Qt application the way the program runs in it (tests use it too).
void AfxInitQtApplication(QApplication& app);

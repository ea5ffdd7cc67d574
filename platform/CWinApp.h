// CWinApp: the application object. AfxWinMain starts Qt, runs the application's
// InitInstance and ends the program when it returns. It keeps the program's settings and score
// totals between runs (named after the application in lower case), tries again every second to
// write what another program kept it from writing, and once more, briefly, at the end; and it
// answers F1 with the manual page. Also the application-wide helpers the game calls:
// AfxMessageBox, AfxSocketInit and the two start-up switches that do nothing here.
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "AfxTypes.h"
#include "CHelpViewer.h"
#include "CProfile.h"
#include "CString.h"
#include "store/ScoreBook.h"

class CWnd;
class Habits;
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
    // What the computer opponent learned of its opponents' fleets, kept under the same name.
    const Habits& GetHabits() const { return *m_habits; }
    // What the player has not been told yet of the files kept between runs: one line for each
    // that is there but cannot be read (and so is never written). A file is told of once, and
    // again only after it has been readable in between.
    std::vector<CString> TakeFileTroubles();
    // Writes what was held back while another program held the settings or the score file,
    // waiting at most `wait` in all; what is still held back after is said on stderr and lost.
    void WriteHeldBack(std::chrono::milliseconds wait);

    CString m_strAppName;
    CWnd* m_pMainWnd = nullptr;
    CString m_strHelpPage;
    CString m_strShortHelp;

private:
    void ShowShortHelp();
    void RetryHeldBackSoon();

    CProfile m_profile;
    ScoreBook m_scoreBook;
    std::unique_ptr<Habits> m_habits;
    CHelpViewer m_helpViewer;
    bool m_bRetrySet = false;
    // The retry's timer checks this is still there: it may outlive the application object.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
    bool m_bToldSettings = false;
    bool m_bToldScores = false;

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

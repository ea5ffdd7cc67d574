// Reads the main window's private state for tests: counters, flags, boards, texts and the
// endpoints, all read-only. Tests bring the window into a state with clicks, keys and bytes
// on the wire; the few staging calls below exist for the paint tests alone, which draw
// pictures (a mast beside a miss, a banner without a connection) no short game reaches.
// One definition per test executable: every test file includes this header.
#pragma once

#include "dialog/QuirnelDlg.h"

class QuirnelDlgProbe {
public:
    using Cells = int[kCells];

    static const CString& Info(const CQuirnelDlg& d) { return d.m_strInfo; }
    static const CString& Target(const CQuirnelDlg& d) { return d.m_strTarget; }
    static const CString& Message(const CQuirnelDlg& d) { return d.m_strMessage; }
    static const CString& Server(const CQuirnelDlg& d) { return d.m_strServer; }
    static int Role(const CQuirnelDlg& d) { return d.m_nRole; }
    static int Port(const CQuirnelDlg& d) { return d.m_nPort; }
    static BOOL Banner(const CQuirnelDlg& d) { return d.m_bBanner; }
    // The opponent's fleet has arrived in this game, as the phase holds it.
    static bool EnemyFleetArrived(const CQuirnelDlg& d)
    {
        return d.m_phase == GamePhase::PlacingOpponentReady || d.m_phase == GamePhase::Battle ||
               d.m_phase == GamePhase::Ended;
    }
    // All twenty masts are placed and the fleet has gone out.
    static bool FleetOut(const CQuirnelDlg& d)
    {
        return d.m_nMasts == kFleetMasts && (d.m_phase == GamePhase::AwaitingFleet ||
                                             d.m_phase == GamePhase::Battle || d.m_phase == GamePhase::Ended);
    }
    static BOOL ShootAgain(const CQuirnelDlg& d) { return d.m_bShootAgain; }
    static int Masts(const CQuirnelDlg& d) { return d.m_nMasts; }
    static int MyHits(const CQuirnelDlg& d) { return d.m_nMyHits; }
    static int EnemyHits(const CQuirnelDlg& d) { return d.m_nEnemyHits; }
    static int LastShot(const CQuirnelDlg& d) { return d.m_nLastShot; }
    static const CDC* PaintDC(const CQuirnelDlg& d) { return d.m_pDC; }
    static HICON Icon(const CQuirnelDlg& d) { return d.m_hIcon; }
    static const Cells& OwnBoard(const CQuirnelDlg& d) { return d.m_aOwnBoard; }
    static const Cells& EnemyFleet(const CQuirnelDlg& d) { return d.m_aEnemyFleet; }
    static const Cells& MyShots(const CQuirnelDlg& d) { return d.m_aMyShots; }
    static const Cells& EnemyShots(const CQuirnelDlg& d) { return d.m_aEnemyShots; }
    static const int (&MastOrder(const CQuirnelDlg& d))[kFleetMasts] { return d.m_aMastOrder; }
    static const CellBox (&OwnBoxes(const CQuirnelDlg& d))[kCells] { return d.m_rcOwn; }
    static const CellBox (&EnemyBoxes(const CQuirnelDlg& d))[kCells] { return d.m_rcEnemy; }
    static const CMojeQuirnel& ConnectSocket(const CQuirnelDlg& d) { return d.m_sConnectSocket; }
    static const CMojeQuirnel& ListenSocket(const CQuirnelDlg& d) { return d.m_sListenSocket; }
    static const CListBox& SentList(const CQuirnelDlg& d) { return d.m_ctlSent; }
    static BOOL Retrying(const CQuirnelDlg& d) { return d.m_evening.Retry().Running(); }
    static int RetryDelayMs(const CQuirnelDlg& d) { return d.m_evening.Retry().DelayMs(); }
    static const CButton& ConnectButton(const CQuirnelDlg& d) { return d.m_ctlConnect; }

    // Adds a chat line and sets the connect button's caption through the members the window
    // binds to its controls, as the game's own code writes them.
    static void WriteThroughBoundControls(CQuirnelDlg& d, const char* pszLine, const char* pszCaption)
    {
        d.m_ctlSent.AddString(pszLine);
        d.m_ctlConnect.SetWindowText(pszCaption);
    }

    // ---- Staging for the paint tests: what the next paint draws ----
    enum class Board { Own, EnemyFleet, MyShots, EnemyShots };

    static void StagePictureCell(CQuirnelDlg& d, Board board, int nCell, int nValue)
    {
        if (nCell < 0 || nCell >= kCells)
            return;
        Cells& cells = board == Board::Own          ? d.m_aOwnBoard
                       : board == Board::EnemyFleet ? d.m_aEnemyFleet
                       : board == Board::MyShots    ? d.m_aMyShots
                                                    : d.m_aEnemyShots;
        cells[nCell] = nValue;
    }
    static void StagePictureBanner(CQuirnelDlg& d, bool bShown) { d.m_bBanner = bShown ? TRUE : FALSE; }
    static void StagePictureInfo(CQuirnelDlg& d, const char* pszText) { d.m_strInfo = pszText; }
};

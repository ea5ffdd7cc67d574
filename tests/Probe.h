// Read and set the main window's private state from tests. Tests drive the real widget
// wherever they can; the probe reads counters and arrays, or sets up a state that would take
// many steps. One definition per test executable: every test file includes this header.
#pragma once

#include "dialog/QuirnelDlg.h"

class QuirnelDlgProbe {
public:
    using Cells = int[kCells];

    static CString& Info(CQuirnelDlg& d) { return d.m_strInfo; }
    static CString& Target(CQuirnelDlg& d) { return d.m_strTarget; }
    static CString& Message(CQuirnelDlg& d) { return d.m_strMessage; }
    static int& Role(CQuirnelDlg& d) { return d.m_nRole; }
    static int& Port(CQuirnelDlg& d) { return d.m_nPort; }
    static BOOL& Connected(CQuirnelDlg& d) { return d.m_bConnected; }
    static BOOL& Banner(CQuirnelDlg& d) { return d.m_bBanner; }
    static BOOL& FleetReady(CQuirnelDlg& d) { return d.m_bFleetReady; }
    static BOOL& EnemyFleetArrived(CQuirnelDlg& d) { return d.m_bEnemyFleetArrived; }
    static BOOL& ShootAgain(CQuirnelDlg& d) { return d.m_bShootAgain; }
    static int& Masts(CQuirnelDlg& d) { return d.m_nMasts; }
    static int& MyHits(CQuirnelDlg& d) { return d.m_nMyHits; }
    static int& EnemyHits(CQuirnelDlg& d) { return d.m_nEnemyHits; }
    static int& LastShot(CQuirnelDlg& d) { return d.m_nLastShot; }
    static CDC*& PaintDC(CQuirnelDlg& d) { return d.m_pDC; }
    static Cells& OwnBoard(CQuirnelDlg& d) { return d.m_aOwnBoard; }
    static Cells& EnemyFleet(CQuirnelDlg& d) { return d.m_aEnemyFleet; }
    static Cells& MyShots(CQuirnelDlg& d) { return d.m_aMyShots; }
    static Cells& EnemyShots(CQuirnelDlg& d) { return d.m_aEnemyShots; }
    static int (&MastOrder(CQuirnelDlg& d))[20] { return d.m_aMastOrder; }
    static const CellBox (&OwnBoxes(CQuirnelDlg& d))[kCells] { return d.m_rcOwn; }
    static const CellBox (&EnemyBoxes(CQuirnelDlg& d))[kCells] { return d.m_rcEnemy; }
    static CMojeQuirnel& ConnectSocket(CQuirnelDlg& d) { return d.m_sConnectSocket; }
    static CMojeQuirnel& ListenSocket(CQuirnelDlg& d) { return d.m_sListenSocket; }
    static CString& Server(CQuirnelDlg& d) { return d.m_strServer; }
    static HICON& Icon(CQuirnelDlg& d) { return d.m_hIcon; }
    static CListBox& SentList(CQuirnelDlg& d) { return d.m_ctlSent; }
    static CButton& ConnectButton(CQuirnelDlg& d) { return d.m_ctlConnect; }
    // The fleet message goes out from the paint after the twentieth mast; tests send it directly.
    static void SendFleet(CQuirnelDlg& d) { d.SendFleet(); }
};

// The battle: picking a target, firing, judging the opponent's shots, and the end of a game.
// The turn is no field: it is whether this side's fire controls are enabled.
#include "QuirnelDlg.h"

#include "ControlGroups.h"

void CQuirnelDlg::PickTarget(CPoint point)
{
    if (!m_bConnected && !m_bFleetReady)
        return;
    const int nCell = HitTest(m_rcEnemy, point);
    if (nCell < 0)
        return;
    CWnd* pTarget = GetDlgItem(IDC_TARGET);
    if (pTarget->IsWindowEnabled())
        pTarget->SetWindowText(CellName(nCell));
}

void CQuirnelDlg::OnFireClicked()
{
    UpdateData(TRUE);
    if (m_strTarget.IsEmpty())
        return;
    m_strTarget.MakeUpper();
    if (!IsCellName(m_strTarget, m_strTarget.GetLength())) {
        MessageBox("Nie ma takiego pola", "Uwaga", MB_ICONINFORMATION);
        return;
    }
    const int nCell = CellIndex(m_strTarget, m_strTarget.GetLength());
    // A cell fired at before can never be worth a shot, and must not count twice.
    if (m_aMyShots[nCell] != kNoShot) {
        MessageBox("To pole juz bylo ostrzelane", "Uwaga", MB_ICONINFORMATION);
        return;
    }
    const CString shot = kShotPrefix + m_strTarget;
    if (m_sConnectSocket.Send(shot, shot.GetLength(), 0) == SOCKET_ERROR) {
        MessageBox("Nie ma utworzonego polaczenia", "Uwaga", MB_ICONWARNING);
        return;
    }
    const BOOL bHit = JudgeShot(m_aEnemyFleet, m_aMyShots, m_nMyHits, nCell);
    if (EndIfSunk(m_nMyHits, "Zwyciestwo, gratulacje!!!"))
        return;
    GetDlgItem(IDC_TARGET)->SetWindowText("");
    m_strTarget = "";
    EnableFireControls(bHit);
}

// Only a shot written as the game writes it counts; anything else changes nothing.
void CQuirnelDlg::OnIncomingShot(const char* pszName, int nMessageLength)
{
    const int nName = nMessageLength - int(sizeof kShotPrefix - 1);
    if (!IsCellName(pszName, nName))
        return;
    const int nCell = CellIndex(pszName, nName);
    FlashWindow(TRUE);
    m_nLastShot = nCell;
    const BOOL bHit = JudgeShot(m_aOwnBoard, m_aEnemyShots, m_nEnemyHits, nCell);
    if (EndIfSunk(m_nEnemyHits, "Wlasnie przegrales te bitwe!"))
        return;
    EnableFireControls(!bHit);
}

// One shot, either side's: marked in its shot record against the fleet it was fired at, and a
// hit counted. A mast hit again keeps the shooter's turn but sinks nothing more.
BOOL CQuirnelDlg::JudgeShot(const int (&aFleet)[kCells], int (&aShots)[kCells], int& nHits, int nCell)
{
    m_bShootAgain = aFleet[nCell] == kMast;
    if (m_bShootAgain && aShots[nCell] != kHit)
        ++nHits;
    aShots[nCell] = m_bShootAgain ? kHit : kMiss;
    Invalidate(TRUE);
    return m_bShootAgain;
}

// The twentieth hit of either side ends the game with its box; TRUE when it did.
BOOL CQuirnelDlg::EndIfSunk(int nHits, const char* pszText)
{
    if (nHits != kFleetMasts)
        return FALSE;
    MessageBox(pszText, "Koniec", MB_OK);
    EndGame();
    return TRUE;
}

void CQuirnelDlg::EnableFireControls(BOOL bEnable)
{
    EnableControls(kFireControls, bEnable);
}

// Safe also when the peer's close has already reset the window while a box was open.
void CQuirnelDlg::EndGame()
{
    FlashWindow(TRUE);
    for (int& cell : m_aOwnBoard)
        cell = kFree;
    EnableFireControls(FALSE);
    m_strTarget = "";
    UpdateData(FALSE);
    OnSocketClose();
    OnInitDialog();
    Invalidate(TRUE);
}

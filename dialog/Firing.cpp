// The battle: picking a target, firing, judging the opponent's shots, and the end of a game.
// The turn is no field: it is whether this side's fire controls are enabled.
#include "QuirnelDlg.h"

#include <iterator>

#include "resources/resource.h"

namespace {
constexpr int kGameOverShots = 20;
}  // namespace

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
    if (m_aMyShots[nCell] != 0) {
        MessageBox("To pole juz bylo ostrzelane", "Uwaga", MB_ICONINFORMATION);
        return;
    }
    const CString shot = "000" + m_strTarget;
    if (m_sConnectSocket.Send(shot, shot.GetLength(), 0) == SOCKET_ERROR) {
        MessageBox("Nie ma utworzonego polaczenia", "Uwaga", MB_ICONWARNING);
        return;
    }
    if (m_aEnemyFleet[nCell] == 2) {
        m_aMyShots[nCell] = 2;
        ++m_nMyHits;
        m_bShootAgain = 1;
    } else {
        m_aMyShots[nCell] = 1;
        m_bShootAgain = 0;
    }
    Invalidate(TRUE);
    if (m_nMyHits == kGameOverShots) {
        MessageBox("Zwyciestwo, gratulacje!!!", "Koniec", MB_OK);
        EndGame();
        return;
    }
    GetDlgItem(IDC_TARGET)->SetWindowText("");
    m_strTarget = "";
    EnableFireControls(m_bShootAgain);
}

// Only a shot written as the game writes it counts; anything else changes nothing.
void CQuirnelDlg::OnIncomingShot(const char* pszName, int nMessageLength)
{
    const int nName = nMessageLength - 3;
    if (!IsCellName(pszName, nName))
        return;
    const int nCell = CellIndex(pszName, nName);
    FlashWindow(TRUE);
    m_nLastShot = nCell;
    if (m_aOwnBoard[nCell] == 2) {
        // A mast hit again keeps the opponent's turn, but sinks nothing more.
        if (m_aEnemyShots[nCell] != 2)
            ++m_nEnemyHits;
        m_aEnemyShots[nCell] = 2;
        m_bShootAgain = 1;
    } else {
        m_aEnemyShots[nCell] = 1;
        m_bShootAgain = 0;
    }
    Invalidate(TRUE);
    if (m_nEnemyHits == kGameOverShots) {
        MessageBox("Wlasnie przegrales te bitwe!", "Koniec", MB_OK);
        EndGame();
        return;
    }
    EnableFireControls(!m_bShootAgain);
}

void CQuirnelDlg::EnableFireControls(BOOL bEnable)
{
    constexpr int kFire[] = {IDC_FIRE_GROUP, IDC_FIRE, IDC_TARGET_LABEL, IDC_TARGET};
    EnableControls(kFire, std::size(kFire), bEnable);
}

// Safe also when the peer's close has already reset the window while a box was open.
void CQuirnelDlg::EndGame()
{
    FlashWindow(TRUE);
    for (int& cell : m_aOwnBoard)
        cell = 0;
    constexpr int kFire[] = {IDC_FIRE_GROUP, IDC_TARGET_LABEL, IDC_TARGET, IDC_FIRE};
    EnableControls(kFire, std::size(kFire), FALSE);
    m_strTarget = "";
    UpdateData(FALSE);
    OnSocketClose();
    OnInitDialog();
    Invalidate(TRUE);
}

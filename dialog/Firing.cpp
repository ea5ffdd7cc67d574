// The battle: picking a target, firing, judging the opponent's shots, and the end of a game.
// The turn is no field: it is whether this side's fire controls are enabled.
#include "QuirnelDlg.h"

#include "ControlGroups.h"
#include "net/WireMessages.h"
#include "rules/Rules.h"

void CQuirnelDlg::PickTarget(CPoint point)
{
    if (!IsConnected(m_phase))
        return;
    const int nCell = HitTest(m_rcEnemy, point);
    if (nCell < 0)
        return;
    CWnd* pTarget = GetDlgItem(IDC_TARGET);
    if (pTarget->IsWindowEnabled())
        pTarget->SetWindowText(CellName(nCell).c_str());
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
    // The name is a cell's, so the message is the name as typed, upper-cased.
    const std::string shot = ShotMessage(nCell);
    if (m_sConnectSocket.Send(shot.data(), int(shot.size()), 0) == SOCKET_ERROR) {
        MessageBox("Nie ma utworzonego polaczenia", "Uwaga", MB_ICONWARNING);
        return;
    }
    const BOOL bHit = JudgeShot(m_aEnemyFleet, m_aMyShots, m_nMyHits, nCell);
    m_bLastShotMine = 1;
    if (EndIfSunk(m_nMyHits, "Zwyciestwo, gratulacje!!!"))
        return;
    m_sounds.Play(GameSounds::OfShot(true, bHit != FALSE));
    GetDlgItem(IDC_TARGET)->SetWindowText("");
    m_strTarget = "";
    EnableFireControls(bHit);
    ShowGameState();
}

// Only a shot written as the game writes it counts; anything else changes nothing, and so does
// a shot after the game has ended.
void CQuirnelDlg::OnIncomingShot(const char* pszName, int nMessageLength)
{
    const int nName = nMessageLength - int(sizeof kShotPrefix - 1);
    if (!IsCellName(pszName, nName) || m_phase == GamePhase::Ended)
        return;
    const int nCell = CellIndex(pszName, nName);
    FlashWindow(TRUE);
    m_nLastShot = nCell;
    const BOOL bHit = JudgeShot(m_aOwnBoard, m_aEnemyShots, m_nEnemyHits, nCell);
    m_bLastShotMine = 0;
    if (EndIfSunk(m_nEnemyHits, "Wlasnie przegrales te bitwe!"))
        return;
    m_sounds.Play(GameSounds::OfShot(false, bHit != FALSE));
    EnableFireControls(!bHit);
    ShowGameState();
}

// One shot, either side's: marked in its shot record against the fleet it was fired at, and a
// hit counted. A mast hit again keeps the shooter's turn but sinks nothing more.
BOOL CQuirnelDlg::JudgeShot(const int (&aFleet)[kCells], int (&aShots)[kCells], int& nHits, int nCell)
{
    m_bShootAgain = ::JudgeShot(aFleet, aShots, nHits, nCell);
    m_nLastTarget = nCell;
    Invalidate(TRUE);
    return m_bShootAgain;
}

// The twentieth hit of either side ends the game with its box, which stands over the final
// position (the loser also sees where the masts it never hit stood) until the player closes
// it, whatever the peer does meanwhile; TRUE when the game ended.
BOOL CQuirnelDlg::EndIfSunk(int nHits, const char* pszText)
{
    if (!IsFleetSunk(nHits))
        return FALSE;
    m_phase = GamePhase::Ended;
    // A server takes no newcomer into a game while its end box stands. One that plays on goes on
    // listening, so that the opponent coming back meanwhile is not refused (a refusal tells a
    // window coming back that the evening is over): the connection waits until the box closes.
    if (ListensAgain())
        m_sListenSocket.AsyncSelect(0);
    else
        m_sListenSocket.Close();
    CountResult(IsFleetSunk(m_nMyHits));
    m_evening.GameEnded(NowMs());
    // The last hit is heard as the end of the game.
    m_sounds.Play(GameSounds::OfEnd(IsFleetSunk(m_nMyHits)));
    EnableFireControls(FALSE);
    ShowGameState();
    ShowEndBox(pszText);
    EndGame();
    return TRUE;
}

// The classic text, the evening's score under it, and whether to play on, which the player may
// change there (it is the window menu's setting).
void CQuirnelDlg::ShowEndBox(const char* pszText)
{
    BOOL bPlayOn = m_evening.PlaysOn();
    MessageBox(pszText, ScoreLine(), "Koniec", MB_OK, "Graj dalej po kazdej grze", &bPlayOn);
    if ((bPlayOn != FALSE) != m_evening.PlaysOn())
        OnPlayAgainToggled();
}

// The status line tells where the game stands once the fleets are placed: waiting for the
// opponent's fleet, the battle beginning, or the latest shot with the hits of both sides.
// The connection's and the placement's own prompts are written where those happen. The caller
// asks for the paint (the paint itself calls this once the fleet is announced).
void CQuirnelDlg::ShowGameState()
{
    if (m_phase == GamePhase::AwaitingFleet) {
        m_strInfo = "Przeciwnik jeszcze stawia swoj fenrak, czekaj";
    } else if (m_phase == GamePhase::Battle && m_nLastTarget < 0) {
        m_strInfo = m_nRole == kRoleServer ? "No to do dziela 'Wilku Morski - twoj ruch"
                                           : "No to do dziela 'Wilku Morski - ruch przeciwnika";
    } else if (m_phase == GamePhase::Battle || m_phase == GamePhase::Ended) {
        const char* pszNext = m_phase == GamePhase::Ended ? "koniec gry"
                              : m_bLastShotMine ? (m_bShootAgain ? "strzelasz dalej" : "strzela przeciwnik")
                                                : (m_bShootAgain ? "strzela dalej" : "twoj ruch");
        m_strInfo.Format("%s %s: %s, %s. ", m_bLastShotMine ? "Twoj strzal w" : "Jego strzal w",
                         CellName(m_nLastTarget).c_str(), m_bShootAgain ? "trafiony" : "pudlo", pszNext);
        // At the end the evening's score takes the place of the hits, which the boards show.
        CString strCount;
        strCount.Format("Trafienia: twoje %d, jego %d", m_nMyHits, m_nEnemyHits);
        m_strInfo += m_phase == GamePhase::Ended ? ScoreLine() : strCount;
    }
}

void CQuirnelDlg::EnableFireControls(BOOL bEnable)
{
    if (!bEnable)
        KeepFocusOffFireControls();
    EnableControls(kFireControls, bEnable);
    if (bEnable)
        GiveTurnFocus();
}

// Safe also when the peer's close has already ended the connection while a box was open. After
// a game played to its end, the next one follows by itself while the player plays on.
void CQuirnelDlg::EndGame()
{
    const BOOL bGameOver = m_phase == GamePhase::Ended;
    FlashWindow(TRUE);
    m_bLeavingHere = 1;
    EnableFireControls(FALSE);
    m_strTarget = "";
    UpdateData(FALSE);
    ResetWindow();
    OnInitDialog();
    Invalidate(TRUE);
    if (bGameOver && m_evening.PlaysOn()) {
        PlayOn();
        return;
    }
    EndEvening();
    if (!bGameOver)
        ConnectToComputer();
}

// An evening of games: after each game whose end box the player has closed, the window goes on
// in its role by itself (the server listens again on its port, keeping what the router opened;
// the client connects again, retrying while the other window still shows its box), and the
// score against the same opponent is told and kept. Evening holds the state and the schedule;
// here the window carries them out.
#include "QuirnelDlg.h"

#include <chrono>

#include "platform/CWinApp.h"
#include "store/Habits.h"
#include "store/Opponent.h"

namespace {

constexpr UINT_PTR kRetryTimer = 1;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// After a game's end box, in the role of that game; nothing when the player does not play on.
void CQuirnelDlg::PlayOn()
{
    if (!m_evening.PlaysOn())
        return;
    if (m_computer.IsOn())
        ConnectToComputer();
    else if (m_nLastRole == kRoleServer)
        ListenAgain();
    else
        ConnectAgain();
}

// On the port the last listen got (also when the player had typed 0), with the router's mapping
// and the addresses told still standing.
void CQuirnelDlg::ListenAgain()
{
    m_nRole = kRoleServer;
    m_nPort = int(m_evening.ListenPort());
    UpdateData(FALSE);
    ShowRoleCaption();
    m_phase = GamePhase::Listening;
    ShowLook();
    StartListening(m_evening.ListenPort());
}

void CQuirnelDlg::ConnectAgain()
{
    m_evening.Retry().Start(NowMs());
    TryConnectAgain();
}

void CQuirnelDlg::TryConnectAgain()
{
    m_evening.SetCameBack(true);
    m_nRole = kRoleClient;
    m_strServer = m_strLastServer;
    m_nPort = m_nLastPort;
    UpdateData(FALSE);
    ShowRoleCaption();
    m_phase = GamePhase::Connecting;
    ShowLook();
    m_strInfo = "Lacze ponownie z przeciwnikiem...";
    Invalidate(TRUE);
    StartConnecting();
}

// The other window still shows its end box, or its player has gone: a short pause, then another
// try, until the time for coming back is up.
void CQuirnelDlg::RetryLater()
{
    m_sConnectSocket.Close();
    const std::optional<int> pause = m_evening.Retry().Next(NowMs());
    if (!pause) {
        StopPlayingOn();
        ShowFailure("Przeciwnik nie wrocil do gry przez 10 minut, nacisnij Rozlacz");
        return;
    }
    m_strInfo = "Przeciwnik jeszcze nie slucha, za chwile lacze ponownie";
    Invalidate(TRUE);
    SetTimer(kRetryTimer, UINT(*pause));
}

// The connection ends before anything of a game happened, on a window that came back to play on:
// the other window took it while still ending its last game, and let it go.
BOOL CQuirnelDlg::WasSentAwayOnComingBack() const
{
    return m_evening.CameBack() && m_phase == GamePhase::Placing && m_nMasts == 0;
}

// As after a refusal: the window goes on trying, as before the connection.
void CQuirnelDlg::ComeBackLater()
{
    EndConnection();
    m_bBanner = 0;
    m_phase = GamePhase::Connecting;
    ShowLook();
    m_evening.Retry().Resume();
    RetryLater();
}

void CQuirnelDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kRetryTimer)
        return;
    KillTimer(kRetryTimer);
    if (m_evening.Retry().Running() && m_phase == GamePhase::Connecting)
        TryConnectAgain();
}

void CQuirnelDlg::StopPlayingOn()
{
    m_evening.Retry().Stop();
    KillTimer(kRetryTimer);
}

// The menu's choice is kept at once. Turned off while the client waits for its opponent, the
// window returns to the start.
void CQuirnelDlg::OnPlayAgainToggled()
{
    m_evening.SetPlaysOn(!m_evening.PlaysOn());
    AfxGetApp()->WriteProfileInt(kSettings, "play_again", m_evening.PlaysOn());
    if (!m_evening.PlaysOn() && m_evening.Retry().Running()) {
        StopPlayingOn();
        ResetWindow();
    }
}

// The connection stands: the evening's score goes on against the same opponent (the computer at
// the same level, a person at the same host) and starts afresh against another.
void CQuirnelDlg::MeetOpponent()
{
    CString strOpponent;
    CString strPeer;
    UINT nPeerPort = 0;
    if (m_computer.IsOn())
        strOpponent = m_computer.OpponentKey().c_str();
    else if (m_nRole == kRoleClient)
        strOpponent = "host:" + m_strServer;
    else if (m_sConnectSocket.GetPeerName(strPeer, nPeerPort))
        strOpponent = "host:" + strPeer;
    strOpponent.MakeLower();
    m_evening.Score().Meet(strOpponent.str());
}

void CQuirnelDlg::CountResult(BOOL bWon)
{
    m_evening.Score().Count(bWon != FALSE);
    AfxGetApp()->GetScoreBook().AddResult(m_evening.Score().OpponentKey().c_str(), bWon != FALSE);
}

CString CQuirnelDlg::ScoreLine() const
{
    return m_evening.Score().Line().c_str();
}

// Wyniki: every opponent's totals over all evenings, as the score book keeps them.
void CQuirnelDlg::ShowScores()
{
    CWinApp* app = AfxGetApp();
    std::string text = Evening::TotalsText(app->GetScoreBook().All());
    // The computer the window starts meets this machine.
    const int nLearned = app->GetHabits().GamesLearned(Opponent::HostKey(ComputerOpponent::kHost));
    if (const std::string learned = Evening::LearnedLine(nLearned); !learned.empty())
        text += "\n" + learned;
    MessageBox(text.c_str(), "Wyniki", MB_ICONINFORMATION);
}

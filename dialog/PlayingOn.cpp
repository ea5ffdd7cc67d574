// An evening of games: after each game whose end box the player has closed, the window goes on
// in its role by itself (the server listens again on its port, keeping what the router opened;
// the client connects again, retrying while the server cannot be reached), and the score against
// the same opponent is told and kept. The evening ends on both sides wherever either can tell:
// the server keeps listening through its end box, so a client refused on coming back knows the
// server's player stopped; a server sees the friend who came back leave; and after ten minutes
// without a game both give up. Evening holds the state and the schedule; here the window carries
// them out.
#include "QuirnelDlg.h"

#include <cerrno>
#include <chrono>

#include "platform/CWinApp.h"
#include "store/Habits.h"
#include "store/Opponent.h"

namespace {

constexpr UINT_PTR kRetryTimer = 1;
// The server's wait for the evening's opponent to come back.
constexpr UINT_PTR kComeBackTimer = 2;

}  // namespace

long long CQuirnelDlg::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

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
// and the addresses told still standing. The listen went on through the end box: whoever came
// meanwhile is taken now (the evening's opponent) or sent away.
void CQuirnelDlg::ListenAgain()
{
    m_nRole = kRoleServer;
    m_nPort = int(m_evening.ListenPort());
    UpdateData(FALSE);
    ShowRoleCaption();
    m_phase = GamePhase::Listening;
    ShowLook();
    AwaitOpponent();
    if (!m_sListenSocket.IsOpen()) {
        StartListening(m_evening.ListenPort());
        return;
    }
    ShowWaiting();
    AnnounceGame();
    m_sListenSocket.AsyncSelect(FD_ACCEPT);
}

// Only the evening's opponent may take the next game until the time for coming back is up; then
// the evening is over and anyone may.
void CQuirnelDlg::AwaitOpponent()
{
    const long long nLeftMs = m_evening.AwaitedUntilMs() - NowMs();
    if (nLeftMs > 0)
        SetTimer(kComeBackTimer, UINT(nLeftMs));
}

// A connection while the evening's opponent is awaited: taken only from that opponent's machine.
BOOL CQuirnelDlg::IsAwaitedOpponent() const
{
    CString strPeer;
    UINT nPeerPort = 0;
    if (!m_sConnectSocket.GetPeerName(strPeer, nPeerPort))
        return FALSE;
    return m_evening.TakesNewcomer(Opponent::HostKey(strPeer.str()), NowMs());
}

void CQuirnelDlg::ConnectAgain()
{
    m_evening.Retry().Start(NowMs(), m_evening.AwaitedUntilMs());
    if (!m_evening.Retry().Running()) {
        GiveUpComingBack();
        return;
    }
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
        GiveUpComingBack();
        return;
    }
    m_strInfo = "Przeciwnik jeszcze nie slucha, za chwile lacze ponownie";
    Invalidate(TRUE);
    SetTimer(kRetryTimer, UINT(*pause));
}

// Ten minutes after the game: the evening is over, as it is for the server by now.
void CQuirnelDlg::GiveUpComingBack()
{
    StopPlayingOn();
    EndEvening();
    ShowFailure("Przeciwnik nie wrocil do gry przez 10 minut, nacisnij Rozlacz");
}

// The server refused the client coming back: it listens no more, so its player has ended the
// evening (Rozlacz, Zamknij, or not playing on). This side ends it too and returns to the start.
void CQuirnelDlg::OpponentEndedEvening()
{
    StopPlayingOn();
    ResetWindow();
    EndEvening();
    m_strInfo = "Przeciwnik skonczyl granie, uzyskaj nowe polaczenie";
    Invalidate(TRUE);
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
    KillTimer(nIDEvent);
    if (nIDEvent == kRetryTimer && m_evening.Retry().Running() && m_phase == GamePhase::Connecting)
        TryConnectAgain();
    else if (nIDEvent == kComeBackTimer && m_phase == GamePhase::Listening)
        EndEvening();
}

void CQuirnelDlg::StopPlayingOn()
{
    m_evening.Retry().Stop();
    KillTimer(kRetryTimer);
}

// The evening is over: its score goes, and the next game, even against the same opponent,
// starts afresh; a listening server takes anyone again.
void CQuirnelDlg::EndEvening()
{
    m_evening.End();
    KillTimer(kComeBackTimer);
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
        EndEvening();
    }
}

// The connection stands: the evening's score goes on against the same opponent (the computer at
// the same level, a person on the same machine, or under the same name on the home network's
// list) and starts afresh against another.
void CQuirnelDlg::MeetOpponent()
{
    std::string opponent;
    CString strPeer;
    UINT nPeerPort = 0;
    if (m_computer.IsOn())
        opponent = m_computer.OpponentKey();
    else if (m_nRole == kRoleClient)
        opponent = m_homeGames.OpponentKey(m_strServer, UINT(m_nPort));
    else if (m_sConnectSocket.GetPeerName(strPeer, nPeerPort))
        opponent = Opponent::HostKey(strPeer.str());
    m_evening.Score().Meet(opponent);
    m_evening.StopAwaiting();
    KillTimer(kComeBackTimer);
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

// An evening of games: after each game whose end box the player has closed, the window goes on
// in its role by itself (the server listens again on its port, keeping what the router opened;
// the client connects again, retrying while the other window still shows its box), and the
// score against the same opponent is told and kept.
#include "QuirnelDlg.h"

#include <algorithm>
#include <chrono>

#include "platform/CWinApp.h"
#include "store/ScoreBook.h"

namespace {

constexpr UINT_PTR kRetryTimer = 1;
// The pause before the next try doubles from the first to the longest; after kRetryForMs the
// client gives up.
constexpr int kFirstRetryMs = 1000;
constexpr int kLongestRetryMs = 5000;
constexpr long long kRetryForMs = 10 * 60 * 1000;
// A box of totals that fits on a screen.
constexpr std::size_t kMaxScoreLines = 30;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "komputer:hard" is shown as "komputer (hard)", "host:192.168.1.5" as the address alone.
std::string OpponentName(const std::string& key)
{
    constexpr std::string_view kComputer = "komputer:";
    constexpr std::string_view kHost = "host:";
    if (key.starts_with(kComputer))
        return "komputer (" + key.substr(kComputer.size()) + ")";
    if (key.starts_with(kHost))
        return key.substr(kHost.size());
    return key;
}

}  // namespace

// After a game's end box, in the role of that game; nothing when the player does not play on.
void CQuirnelDlg::PlayOn()
{
    if (!m_bPlayAgain)
        return;
    if (m_bComputer)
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
    m_nPort = int(m_nListenPort);
    UpdateData(FALSE);
    ShowRoleCaption();
    m_phase = GamePhase::Listening;
    ShowLook();
    StartListening(m_nListenPort);
}

void CQuirnelDlg::ConnectAgain()
{
    m_bRetrying = 1;
    m_nRetryDelayMs = kFirstRetryMs;
    m_nRetryUntilMs = NowMs() + kRetryForMs;
    TryConnectAgain();
}

void CQuirnelDlg::TryConnectAgain()
{
    m_bCameBack = 1;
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

// The other window still shows its end box, or its player has gone: a short pause, growing up
// to the longest, then another try, until the time for coming back is up.
void CQuirnelDlg::RetryLater()
{
    m_sConnectSocket.Close();
    if (NowMs() + m_nRetryDelayMs > m_nRetryUntilMs) {
        StopPlayingOn();
        ShowFailure("Przeciwnik nie wrocil do gry przez 10 minut, nacisnij Rozlacz");
        return;
    }
    m_strInfo = "Przeciwnik jeszcze nie slucha, za chwile lacze ponownie";
    Invalidate(TRUE);
    SetTimer(kRetryTimer, UINT(m_nRetryDelayMs));
    m_nRetryDelayMs = std::min(2 * m_nRetryDelayMs, kLongestRetryMs);
}

// The connection ends before anything of a game happened, on a window that came back to play on:
// the other window took it while still ending its last game, and let it go.
BOOL CQuirnelDlg::WasSentAwayOnComingBack() const
{
    return m_bCameBack && m_phase == GamePhase::Placing && m_nMasts == 0;
}

// As after a refusal: the window goes on trying, as before the connection.
void CQuirnelDlg::ComeBackLater()
{
    EndConnection();
    m_bBanner = 0;
    m_phase = GamePhase::Connecting;
    ShowLook();
    m_bRetrying = 1;
    RetryLater();
}

void CQuirnelDlg::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kRetryTimer)
        return;
    KillTimer(kRetryTimer);
    if (m_bRetrying && m_phase == GamePhase::Connecting)
        TryConnectAgain();
}

void CQuirnelDlg::StopPlayingOn()
{
    m_bRetrying = 0;
    KillTimer(kRetryTimer);
}

// The menu's choice is kept at once. Turned off while the client waits for its opponent, the
// window returns to the start.
void CQuirnelDlg::OnPlayAgainToggled()
{
    m_bPlayAgain = !m_bPlayAgain;
    AfxGetApp()->WriteProfileInt(kSettings, "play_again", m_bPlayAgain);
    if (!m_bPlayAgain && m_bRetrying) {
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
    if (m_bComputer)
        strOpponent = "komputer:" + m_strComputerLevel;
    else if (m_nRole == kRoleClient)
        strOpponent = "host:" + m_strServer;
    else if (m_sConnectSocket.GetPeerName(strPeer, nPeerPort))
        strOpponent = "host:" + strPeer;
    strOpponent.MakeLower();
    if (strOpponent == m_strOpponent)
        return;
    m_strOpponent = strOpponent;
    m_nEveningWins = 0;
    m_nEveningLosses = 0;
}

void CQuirnelDlg::CountResult(BOOL bWon)
{
    ++(bWon ? m_nEveningWins : m_nEveningLosses);
    AfxGetApp()->GetScoreBook().AddResult(m_strOpponent, bWon != FALSE);
}

CString CQuirnelDlg::ScoreLine() const
{
    CString strScore;
    strScore.Format("Wynik: ty %d, przeciwnik %d", m_nEveningWins, m_nEveningLosses);
    return strScore;
}

// Wyniki: every opponent's totals over all evenings, as the score book keeps them.
void CQuirnelDlg::ShowScores()
{
    const std::vector<ScoreBook::Entry> entries = AfxGetApp()->GetScoreBook().All();
    std::string text;
    for (std::size_t i = 0; i < entries.size() && i < kMaxScoreLines; ++i) {
        const ScoreBook::Entry& entry = entries[i];
        text += OpponentName(entry.key) + ": wygrane " + std::to_string(entry.totals.nWins) + ", przegrane " +
                std::to_string(entry.totals.nLosses) + "\n";
    }
    if (entries.size() > kMaxScoreLines)
        text += "i " + std::to_string(entries.size() - kMaxScoreLines) + " innych przeciwnikow\n";
    if (entries.empty())
        text = "Nie rozegrano jeszcze zadnej gry";
    MessageBox(text.c_str(), "Wyniki", MB_ICONINFORMATION);
}

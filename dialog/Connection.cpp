// The life of the one connection: listen or connect, accept, connected, and the reset that
// ends it and puts the window back into its start state (on both sides, since it closes the
// connection normally).
#include "QuirnelDlg.h"

#include "ControlGroups.h"

void CQuirnelDlg::OnConnectClicked()
{
    // A port that is not a number would stay in its field and fail every later read of the
    // controls (every shot), so nothing starts until the field holds one.
    if (!UpdateData(TRUE))
        return;
    m_nLastRole = m_nRole;
    m_strLastServer = m_strServer;
    m_nLastPort = m_nPort;
    m_phase = m_nRole == kRoleClient ? GamePhase::Connecting : GamePhase::Listening;
    m_computer.ResumeConnecting();
    StopPlayingOn();
    m_evening.SetCameBack(false);
    ShowLook();
    if (m_nRole != kRoleClient) {
        if (!StartListening(UINT(m_nPort)))
            return;
        OfferAddresses();
        if (!m_computer.IsOn())
            SaveSettings();
    } else {
        StartConnecting();
    }
}

// Connect answers "would block" when the attempt is under way; its outcome comes later.
void CQuirnelDlg::StartConnecting()
{
    if (!m_sConnectSocket.Create(0, SOCK_STREAM, FD_ALL_EVENTS) ||
        (!m_sConnectSocket.Connect(m_strServer, UINT(m_nPort)) &&
         m_sConnectSocket.GetLastError() != WSAEWOULDBLOCK))
        OnSocketConnectFailed();
}

// Listens on the port (0: one the system picks), tells the player it waits on the port it got,
// and announces the game on the home network; FALSE, with the failure shown, when it cannot.
BOOL CQuirnelDlg::StartListening(UINT nPort)
{
    if (!m_sListenSocket.Create(nPort, SOCK_STREAM, FD_ALL_EVENTS) || !m_sListenSocket.Listen(5)) {
        ShowFailure("Nie mozna nasluchiwac na tym porcie, nacisnij Rozlacz");
        return FALSE;
    }
    m_evening.SetListenPort(m_sListenSocket.GetLocalPort());
    ShowWaiting();
    AnnounceGame();
    return TRUE;
}

void CQuirnelDlg::ShowWaiting()
{
    m_strInfo.Format("Czekam na przeciwnika na porcie %u", m_evening.ListenPort());
    Invalidate(TRUE);
}

void CQuirnelDlg::OnSocketAccept()
{
    // One opponent at a time: a newcomer during a game is let in and sent away at once.
    if (m_sConnectSocket.IsOpen()) {
        CAsyncSocket newcomer;
        m_sListenSocket.Accept(newcomer);
        newcomer.Close();
        return;
    }
    m_sListenSocket.Accept(m_sConnectSocket);
    ShowConnected();
}

void CQuirnelDlg::OnSocketConnect()
{
    ShowConnected();
    // The computer's address is always the same; the one to keep is the friend's.
    if (!m_computer.IsOn())
        SaveSettings();
}

void CQuirnelDlg::OnComputerReady(int nPort, const char* pszLevel)
{
    m_computer.Ready(nPort, pszLevel);
    ConnectToComputer();
}

void CQuirnelDlg::ConnectToComputer()
{
    if (!m_computer.ConnectsByItself() || m_phase != GamePhase::Idle)
        return;
    m_nRole = kRoleClient;
    m_strServer = ComputerOpponent::kHost;
    m_nPort = m_computer.Port();
    UpdateData(FALSE);
    ShowRoleCaption();
    OnConnectClicked();
}

// The connection stands: the banner takes the place of the connection controls, and the
// player is asked for the fleet.
void CQuirnelDlg::ShowConnected()
{
    m_phase = GamePhase::Placing;
    StopPlayingOn();
    MeetOpponent();
    WithdrawGame();
    ShowLook();
    GivePlacingFocus();
    m_strInfo = "Nastapilo polaczenie, postaw fenrak na swojej planszy";
    // From the second game against the same opponent, the evening's score comes with the prompt.
    if (m_evening.Score().HasGames())
        m_strInfo = "Postaw fenrak na swojej planszy. " + ScoreLine();
    m_bBanner = 1;
    Invalidate(TRUE);
    FlashWindow(TRUE);
}

// The attempt to connect came to nothing (refused, unreachable, timed out, or a name without
// addresses). The window keeps its connecting look; the player is told and Rozlacz gets out.
void CQuirnelDlg::OnSocketConnectFailed()
{
    if (m_evening.Retry().Running())
        RetryLater();
    else
        ShowFailure("Nie mozna polaczyc z serwerem, nacisnij Rozlacz");
}

// The connection broke (reset, or a peer that vanished): the game cannot go on.
void CQuirnelDlg::OnSocketBroken()
{
    ShowFailure("Polaczenie zostalo zerwane, nacisnij Rozlacz");
}

void CQuirnelDlg::ShowFailure(const char* pszText)
{
    m_strInfo = pszText;
    Invalidate(TRUE);
}

// Placing, waiting for the opponent's fleet, or firing: a game the opponent can walk out of.
BOOL CQuirnelDlg::IsInGame() const
{
    return IsPlacing(m_phase) || m_phase == GamePhase::AwaitingFleet || m_phase == GamePhase::Battle;
}

// The connection ends; a receive still working through what it brought stops there. A server
// that will listen again after its game keeps what the router opened and the addresses told.
void CQuirnelDlg::EndConnection()
{
    WithdrawGame();
    m_sConnectSocket.Close();
    const BOOL bListensAgain = m_phase == GamePhase::Ended && m_evening.PlaysOn() &&
                               m_nLastRole == kRoleServer && !m_computer.IsOn();
    if (!bListensAgain)
        ForgetAddresses();
    m_sListenSocket.Close();
    m_framer.Reset();
    ++m_nConnection;
}

// The reset. Safe at any moment and any number of times in a row. While the end box of a game
// is open, the peer's close (the other player closed a box first) only ends the connection:
// the final position stays under the box, and closing the box resets.
void CQuirnelDlg::OnSocketClose()
{
    if (m_phase == GamePhase::Ended) {
        EndConnection();
        return;
    }
    if (WasSentAwayOnComingBack()) {
        ComeBackLater();
        return;
    }
    ResetWindow();
}

// The connection ends and the window returns to its start state; the status line says so if the
// opponent walked out of a game.
void CQuirnelDlg::ResetWindow()
{
    const BOOL bOpponentLeft = IsInGame() && !m_bLeavingHere;
    m_bLeavingHere = 0;
    EndConnection();

    m_strMessage = "";
    m_strTarget = "";
    UpdateData(FALSE);
    OnInitDialog();
    // A turn must never carry over into the next game: each game's turn rules start it afresh.
    ShowLook();
    if (bOpponentLeft)
        m_strInfo = "Przeciwnik opuscil gre, uzyskaj nowe polaczenie";
    Invalidate(TRUE);
}

// Rozlacz also stops the window connecting to the computer by itself, until Polacz.
void CQuirnelDlg::OnDisconnectClicked()
{
    m_computer.StopConnecting();
    StopPlayingOn();
    m_evening.SetCameBack(false);
    m_bLeavingHere = 1;
    OnSocketClose();
}

// The program never waits for the socket to take more data.
void CQuirnelDlg::OnSocketSend()
{
}

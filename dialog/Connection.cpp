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
    EnableControls(kLockedControls, FALSE);
    if (m_nRole != kRoleClient) {
        if (!m_sListenSocket.Create(UINT(m_nPort), SOCK_STREAM, FD_ALL_EVENTS) || !m_sListenSocket.Listen(5))
            ShowFailure("Nie mozna nasluchiwac na tym porcie, nacisnij Rozlacz");
    } else {
        // Connect answers "would block" when the attempt is under way; its outcome comes later.
        if (!m_sConnectSocket.Create(0, SOCK_STREAM, FD_ALL_EVENTS) ||
            (!m_sConnectSocket.Connect(m_strServer, UINT(m_nPort)) &&
             m_sConnectSocket.GetLastError() != WSAEWOULDBLOCK))
            OnSocketConnectFailed();
    }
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
    EnableControls(kChatControls, TRUE);
    EnableFireControls(FALSE);
    ShowConnected();
}

void CQuirnelDlg::OnSocketConnect()
{
    EnableControls(kChatControls, TRUE);
    GetDlgItem(IDC_DISCONNECT)->EnableWindow(TRUE);
    ShowConnected();
}

// The connection stands: the banner takes the place of the connection controls, and the
// player is asked for the fleet.
void CQuirnelDlg::ShowConnected()
{
    ShowControls(kConnectionControls, SW_HIDE);
    m_strInfo = "Nastapilo polaczenie, postaw fenrak na swojej planszy";
    m_bBanner = 1;
    m_bConnected = 1;
    Invalidate(TRUE);
    FlashWindow(TRUE);
}

// The attempt to connect came to nothing (refused, unreachable, timed out, or a name without
// addresses). The window keeps its connecting look; the player is told and Rozlacz gets out.
void CQuirnelDlg::OnSocketConnectFailed()
{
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

// The reset. Safe at any moment and any number of times in a row.
void CQuirnelDlg::OnSocketClose()
{
    m_sConnectSocket.Close();
    m_sListenSocket.Close();
    m_framer.Reset();
    ++m_nConnection;

    GetDlgItem(IDC_DISCONNECT)->EnableWindow(TRUE);
    EnableControls(kLockedControls, TRUE);
    ShowControls(kConnectionControls, SW_SHOW);
    EnableControls(kChatControls, FALSE);
    // A turn must never carry over into the next game: each game's turn rules start it afresh.
    EnableFireControls(FALSE);

    m_strMessage = "";
    m_strTarget = "";
    UpdateData(FALSE);
    m_bBanner = 0;
    for (int& cell : m_aOwnBoard)
        cell = kFree;
    OnInitDialog();
    ShowRoleCaption();
    Invalidate(TRUE);
}

void CQuirnelDlg::OnDisconnectClicked()
{
    OnSocketClose();
}

// The program never waits for the socket to take more data.
void CQuirnelDlg::OnSocketSend()
{
}

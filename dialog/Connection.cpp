// The life of the one connection: listen or connect, accept, connected, and the reset that
// ends it and puts the window back into its start state (on both sides, since it closes the
// connection normally).
#include "QuirnelDlg.h"

#include <iterator>

#include "resources/resource.h"

namespace {
constexpr int kConnectionControls[] = {IDC_ROLE_GROUP,  IDC_CLIENT,     IDC_SERVER, IDC_SERVER_LABEL,
                                       IDC_SERVER_NAME, IDC_PORT_LABEL, IDC_PORT,   IDC_CONNECTION_GROUP};
constexpr int kChatControls[] = {IDC_MESSAGE, IDC_SEND, IDC_MESSAGE_LABEL};
}  // namespace

void CQuirnelDlg::OnConnectClicked()
{
    UpdateData(TRUE);
    constexpr int kLocked[] = {IDC_CONNECT,    IDC_SERVER_NAME, IDC_PORT,   IDC_SERVER_LABEL,
                               IDC_PORT_LABEL, IDC_CLIENT,      IDC_SERVER, IDC_ROLE_GROUP};
    EnableControls(kLocked, std::size(kLocked), FALSE);
    if (m_nRole != 0) {
        m_sListenSocket.Create(UINT(m_nPort), SOCK_STREAM, FD_ALL_EVENTS);
        m_sListenSocket.Listen(5);
    } else {
        m_sConnectSocket.Create(0, SOCK_STREAM, FD_ALL_EVENTS);
        m_sConnectSocket.Connect(m_strServer, UINT(m_nPort));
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
    EnableControls(kChatControls, std::size(kChatControls), TRUE);
    constexpr int kFire[] = {IDC_FIRE_GROUP, IDC_TARGET_LABEL, IDC_TARGET, IDC_FIRE};
    EnableControls(kFire, std::size(kFire), FALSE);
    ShowConnected();
}

void CQuirnelDlg::OnSocketConnect()
{
    constexpr int kEnabled[] = {IDC_MESSAGE, IDC_SEND, IDC_MESSAGE_LABEL, IDC_DISCONNECT};
    EnableControls(kEnabled, std::size(kEnabled), TRUE);
    ShowConnected();
}

// The connection stands: the banner takes the place of the connection controls, and the
// player is asked for the fleet.
void CQuirnelDlg::ShowConnected()
{
    ShowControls(kConnectionControls, std::size(kConnectionControls), SW_HIDE);
    m_strInfo = "Nastapilo polaczenie, postaw fenrak na swojej planszy";
    m_bBanner = 1;
    m_bConnected = 1;
    Invalidate(TRUE);
    FlashWindow(TRUE);
}

// The reset. Safe at any moment and any number of times in a row.
void CQuirnelDlg::OnSocketClose()
{
    m_sConnectSocket.Close();
    m_sListenSocket.Close();
    m_framer.Reset();
    ++m_nConnection;

    constexpr int kEnabled[] = {IDC_DISCONNECT, IDC_CONNECT, IDC_SERVER_NAME, IDC_PORT,      IDC_SERVER_LABEL,
                                IDC_PORT_LABEL, IDC_CLIENT,  IDC_SERVER,      IDC_ROLE_GROUP};
    EnableControls(kEnabled, std::size(kEnabled), TRUE);
    ShowControls(kConnectionControls, std::size(kConnectionControls), SW_SHOW);
    constexpr int kChatOff[] = {IDC_MESSAGE_LABEL, IDC_MESSAGE, IDC_SEND};
    EnableControls(kChatOff, std::size(kChatOff), FALSE);

    m_strMessage = "";
    UpdateData(FALSE);
    m_bBanner = 0;
    for (int& cell : m_aOwnBoard)
        cell = 0;
    OnInitDialog();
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

// The three messages on the wire: chat lines and the fleet going out, and the dispatcher of
// whatever arrives. The framing itself (which bytes make a message) is the framer's.
#include "QuirnelDlg.h"

#include <cstring>

void CQuirnelDlg::OnSendClicked()
{
    CString message = kChatPrefix;
    UpdateData(TRUE);
    message += m_strMessage;
    if (m_strMessage.IsEmpty())
        return;
    if (m_sConnectSocket.Send(message, message.GetLength(), 0) == SOCKET_ERROR) {
        MessageBox("Nie ma utworzonego polaczenia", "Uwaga", MB_ICONWARNING);
        return;
    }
    m_ctlSent.AddString(m_strMessage);
    UpdateData(FALSE);
}

void CQuirnelDlg::SendFleet()
{
    char message[kFleetMessageLength];
    const int nPrefix = int(sizeof kFleetPrefix - 1);
    std::memcpy(message, kFleetPrefix, nPrefix);
    for (int i = 0; i < kCells; ++i)
        message[nPrefix + i] = m_aOwnBoard[i] == kMast ? kFleetMastCell : kFleetWaterCell;
    if (m_sConnectSocket.Send(message, sizeof message, 0) == SOCKET_ERROR) {
        MessageBox("Nie ma utworzonego polaczenia", "Uwaga", MB_ICONWARNING);
        EndGame();
        return;
    }
    m_nMasts = kFleetSent;
}

void CQuirnelDlg::OnSocketReceive()
{
    char buffer[1025];
    const int n = m_sConnectSocket.Receive(buffer, 1024, 0);
    if (n == SOCKET_ERROR) {
        MessageBox("Problemy z siecia", "Uwaga", MB_ICONINFORMATION);
        return;
    }
    m_framer.Append(buffer, n);
    // A message may open a box whose loop lets the connection end; then nothing more of
    // what this receive brought belongs to the game that is left.
    const int nConnection = m_nConnection;
    WireMessage message;
    while (m_nConnection == nConnection && m_framer.Next(&message))
        HandleMessage(message);
}

void CQuirnelDlg::HandleMessage(const WireMessage& message)
{
    switch (message.kind) {
    case WireKind::Shot:
        OnIncomingShot(message.payload.data(), message.nLength);
        break;
    case WireKind::Fleet:
        OnFleetMessage(message.payload.data());
        break;
    case WireKind::Chat:
        m_ctlSent.AddString(message.payload.data());
        FlashWindow(TRUE);
        m_bKeepDrafts = 1;
        UpdateData(FALSE);
        m_bKeepDrafts = 0;
        break;
    }
}

// A later fleet replaces the earlier one, but only the first of a game can hand the server
// its first turn.
void CQuirnelDlg::OnFleetMessage(const char* pCells)
{
    for (int i = 0; i < kCells; ++i)
        m_aEnemyFleet[i] = pCells[i] == kFleetMastCell ? kMast : kWater;
    const BOOL bFirstFleet = !m_bEnemyFleetArrived;
    m_bEnemyFleetArrived = 1;
    if (bFirstFleet && m_nRole == kRoleServer && m_nMasts == kFleetSent)
        EnableFireControls(TRUE);
    // A player who waited with the fleet out learns that the battle begins.
    if (bFirstFleet && m_bFleetReady) {
        ShowGameState();
        Invalidate(TRUE);
    }
}

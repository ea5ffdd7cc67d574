// The three messages on the wire: chat lines and the fleet going out, and the dispatcher of
// whatever arrives. The framing itself (which bytes make a message) is the framer's.
#include "QuirnelDlg.h"

#include "ChatLook.h"

#include "net/WireMessages.h"

void CQuirnelDlg::OnSendClicked()
{
    UpdateData(TRUE);
    if (m_strMessage.IsEmpty())
        return;
    const std::string message = ChatMessage(m_strMessage.str());
    if (m_sConnectSocket.Send(message.data(), int(message.size()), 0) == SOCKET_ERROR) {
        MessageBox("Nie ma utworzonego polaczenia", "Uwaga", MB_ICONWARNING);
        return;
    }
    m_ctlSent.AddString(m_strMessage, ChatLook::kOwn);
    // Sent: the field is free for the next line.
    m_strMessage = "";
    UpdateData(FALSE);
}

void CQuirnelDlg::SendFleet()
{
    const std::string message = FleetMessage(m_aOwnBoard);
    if (m_sConnectSocket.Send(message.data(), int(message.size()), 0) == SOCKET_ERROR) {
        MessageBox("Nie ma utworzonego polaczenia", "Uwaga", MB_ICONWARNING);
        EndGame();
    }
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
    // Once a message's box has let the game end, nothing more of this receive belongs to it.
    const GameGuard game(*this);
    WireMessage message;
    while (game.StillOn() && m_framer.Next(&message))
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
        m_ctlSent.AddString(message.payload.data(), ChatLook::kOpponent);
        FlashWindow(TRUE);
        m_bKeepDrafts = 1;
        UpdateData(FALSE);
        m_bKeepDrafts = 0;
        break;
    }
}

// A later fleet replaces the earlier one, but only the first of a game can begin the battle and
// hand the server its first turn.
void CQuirnelDlg::OnFleetMessage(const char* pCells)
{
    for (int i = 0; i < kCells; ++i)
        m_aEnemyFleet[i] = pCells[i] == kFleetMastCell ? kMast : kWater;
    const BOOL bBattleBegins = m_phase == GamePhase::AwaitingFleet;
    m_phase = AfterOpponentFleet(m_phase);
    if (!bBattleBegins)
        return;
    if (m_nRole == kRoleServer)
        EnableFireControls(TRUE);
    // A player who waited with the fleet out learns that the battle begins.
    ShowGameState();
    Invalidate(TRUE);
}

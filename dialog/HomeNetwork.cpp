// Games on the home network: while the window listens, it announces its game there (DNS-SD,
// through the system's avahi-daemon) under the player's name; the host field's list holds the
// games others announce, and choosing one fills the host and the port for Polacz. A game being
// played is no offer, so the announcement goes with the connection and with the listen.
#include "QuirnelDlg.h"

#include "ChatLook.h"

#include "resources/resource.h"

namespace {
constexpr const char* kNoDaemonLine = "Gier w sieci domowej nie widac: nie dziala avahi-daemon";
}  // namespace

void CQuirnelDlg::AnnounceGame()
{
    m_homeNetwork.Announce(CServiceDiscovery::OfferName(), m_sListenSocket.GetLocalPort());
}

void CQuirnelDlg::WithdrawGame()
{
    m_homeNetwork.Withdraw();
}

void CQuirnelDlg::OnControlNotify(UINT nID, UINT nCode)
{
    if (nID != IDC_SERVER_NAME)
        return;
    if (nCode == CBN_DROPDOWN)
        OnServerListOpened();
    else if (nCode == CBN_SELCHANGE)
        OnServerChosen();
}

// The list changes by itself; what the player types into the field stays as it is.
void CQuirnelDlg::OnHomeGamesChanged()
{
    m_homeGames = m_homeNetwork.Games();
    m_ctlServer.ResetContent();
    for (const CServiceDiscovery::Game& game : m_homeGames)
        m_ctlServer.AddString(game.strName);
}

// A player who looks for games where none can be listed hears why, once.
void CQuirnelDlg::OnServerListOpened()
{
    m_homeNetwork.Browse();
    if (m_homeNetwork.IsDaemonRunning() || m_bToldNoDaemon)
        return;
    m_bToldNoDaemon = 1;
    m_ctlSent.AddString(kNoDaemonLine, ChatLook::kProgram);
}

// A game to join is a server to connect to: the role becomes the client's.
void CQuirnelDlg::OnServerChosen()
{
    const int nIndex = m_ctlServer.GetCurSel();
    if (nIndex < 0 || nIndex >= int(m_homeGames.size()))
        return;
    const CServiceDiscovery::Game& game = m_homeGames[std::size_t(nIndex)];
    m_nRole = kRoleClient;
    m_strServer = game.strHost;
    m_nPort = int(game.nPort);
    UpdateData(FALSE);
    ShowRoleCaption();
}

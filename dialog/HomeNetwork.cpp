// Games on the home network: while the window listens, it announces its game there (DNS-SD,
// through the system's avahi-daemon) under the player's name; the host field's list holds the
// games others announce, each row with where the game is, and choosing one fills the host and
// the port for Polacz. A game being played is no offer, so the announcement goes with the
// connection and with the listen. The daemon answers when it can: nothing here waits for it.
#include "QuirnelDlg.h"

#include "ChatLook.h"

#include "resources/resource.h"

namespace {
constexpr const char* kNoDaemonLine = "Gier w sieci domowej nie widac: nie dziala avahi-daemon";
// The one row of a list opened while no game is listed.
constexpr const char* kNoGamesRow = "Brak gier w sieci domowej";
}  // namespace

void CQuirnelDlg::AnnounceGame()
{
    m_homeNetwork.Announce(m_sListenSocket.GetLocalPort());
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
    if (m_homeGames.Take(m_homeNetwork.Games())) {
        m_ctlServer.ResetContent();
        for (const CServiceDiscovery::Game& game : m_homeGames.Rows())
            m_ctlServer.AddString(game.strRow);
    }
    TellWhyNoGames();
}

void CQuirnelDlg::OnServerListOpened()
{
    m_homeGames.Looked();
    m_ctlServer.SetEmptyListText(kNoGamesRow);
    m_homeNetwork.Browse();
    TellWhyNoGames();
}

// A player who looked for games where none can be listed hears why, once: when the list opens,
// or when the daemon's answer comes later.
void CQuirnelDlg::TellWhyNoGames()
{
    if (m_homeGames.TellNoDaemon(m_homeNetwork.IsDaemonMissing()))
        m_ctlSent.AddString(kNoDaemonLine, ChatLook::kProgram);
}

// A game to join is a server to connect to: the role becomes the client's.
void CQuirnelDlg::OnServerChosen()
{
    const CServiceDiscovery::Game* game = m_homeGames.At(m_ctlServer.GetCurSel());
    if (!game)
        return;
    m_nRole = kRoleClient;
    m_strServer = game->strHost;
    m_nPort = int(game->nPort);
    UpdateData(FALSE);
    ShowRoleCaption();
}

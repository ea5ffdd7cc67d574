// Offering the game to a friend elsewhere: while the window listens, it asks the home router to
// forward the port here (when the player lets it), and tells in the chat list which addresses a
// friend can connect to (ListenOffer decides what and when; the window asks the router and adds
// the lines).
#include "QuirnelDlg.h"

#include "ChatLook.h"

void CQuirnelDlg::OfferAddresses()
{
    Carry(m_offer.Begin(m_sListenSocket.GetLocalPort()));
}

// The router's answer comes while listening, or after: then nobody waits for it.
void CQuirnelDlg::OnRouterAnswer(const CPortMapping::News& news)
{
    if (m_sListenSocket.IsOpen())
        Carry(m_offer.OnRouterNews(news, m_sListenSocket.GetLocalPort()));
}

// The menu's choice is kept at once: it is the player's, not a game's.
void CQuirnelDlg::OnPortMappingToggled()
{
    Carry(m_offer.Toggle(m_sListenSocket.IsOpen(), m_sListenSocket.GetLocalPort()));
    AfxGetApp()->WriteProfileInt(kSettings, "port_mapping", m_offer.OpensPort());
}

// A listen is over: the router forgets the mapping, and the next listen shows its addresses afresh.
void CQuirnelDlg::ForgetAddresses()
{
    Carry(m_offer.Forget());
}

void CQuirnelDlg::Carry(const ListenOffer::Steps& steps)
{
    for (const std::string& line : steps.lines)
        AddInfoLine(line.c_str());
    if (steps.router == ListenOffer::Steps::Router::Map)
        m_portMapping.Map(m_sListenSocket.GetLocalPort());
    else if (steps.router == ListenOffer::Steps::Router::Unmap)
        m_portMapping.Unmap();
}

// The window's own lines look unlike the players' (ChatLook).
void CQuirnelDlg::AddInfoLine(const CString& strLine)
{
    m_ctlSent.AddString(strLine, ChatLook::kProgram);
}

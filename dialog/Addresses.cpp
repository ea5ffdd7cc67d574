// Offering the game to a friend elsewhere: while the window listens, it asks the home router to
// forward the port here (when the player lets it), and tells in the chat list which addresses a
// friend can connect to, in the order to try them: the router's outside address, this machine's
// own public IPv4 and IPv6 addresses, its addresses in the home network.
#include "QuirnelDlg.h"

#include "router/LocalAddresses.h"

void CQuirnelDlg::OfferAddresses()
{
    const UINT nPort = m_sListenSocket.GetLocalPort();
    if (!m_bOpenPort) {
        ShowOwnAddresses();
        return;
    }
    CString strLine;
    strLine.Format("Otwieram port %u na routerze...", nPort);
    AddInfoLine(strLine);
    m_portMapping.Map(nPort);
}

// The router's answer comes while listening, or after: then nobody waits for it. Each line says
// only what holds: an outside address is given to friends only when the internet reaches it.
void CQuirnelDlg::OnRouterAnswer(const CPortMapping::News& news)
{
    if (!m_sListenSocket.IsOpen() || news.kind == CPortMapping::News::Kind::Removed)
        return;
    const UINT nPort = m_sListenSocket.GetLocalPort();
    const BOOL bWasMapped = m_bPortMapped;
    m_bPortMapped = news.kind == CPortMapping::News::Kind::Mapped;
    CString strLine;
    if (m_bPortMapped)
        strLine = MappedLine(news);
    else if (bWasMapped)
        strLine.Format("Router przestal przekierowywac port %u", nPort);
    else if (news.bRouterAnswered)
        strLine.Format("Router odmowil otwarcia portu %u", nPort);
    else if (HasOwnInternetAddress())
        strLine = "Router nie odpowiada, ale ten komputer ma wlasny adres z internetu";
    else
        strLine.Format("Router nie odpowiada, port %u nie jest otwarty od strony internetu", nPort);
    AddInfoLine(strLine);
    ShowOwnAddresses();
}

CString CQuirnelDlg::MappedLine(const CPortMapping::News& news)
{
    CString strLine;
    switch (news.externalReach) {
    case Reach::Internet:
        strLine.Format("Adres z internetu: %s port %d", news.externalAddress.c_str(), news.nExternalPort);
        break;
    case Reach::Private:
    case Reach::Shared:
        // The router's own outside is another network: a second router, or the provider's NAT.
        strLine.Format("Router stoi za kolejnym routerem (adres %s), znajomi z internetu nie polacza sie "
                       "przez port %d",
                       news.externalAddress.c_str(), news.nExternalPort);
        break;
    case Reach::Nowhere:
        strLine.Format("Router otworzyl port %d, ale nie podal swojego adresu z internetu",
                       news.nExternalPort);
        break;
    }
    return strLine;
}

BOOL CQuirnelDlg::HasOwnInternetAddress()
{
    for (const LocalAddresses::Address& address : LocalAddresses::ToGiveAFriend())
        if (!address.bIpv6 && !address.bHomeOnly)
            return TRUE;
    return FALSE;
}

// Once a listen: they do not change while it lasts.
void CQuirnelDlg::ShowOwnAddresses()
{
    if (m_bOwnAddressesShown)
        return;
    m_bOwnAddressesShown = 1;
    const UINT nPort = m_sListenSocket.GetLocalPort();
    const std::vector<LocalAddresses::Address> addresses = LocalAddresses::ToGiveAFriend();
    for (const LocalAddresses::Address& address : addresses) {
        const char* pszFormat = address.bIpv6       ? "Adres IPv6: %s port %u"
                                : address.bHomeOnly ? "Adres w sieci domowej: %s port %u"
                                                    : "Adres z internetu: %s port %u";
        CString strLine;
        strLine.Format(pszFormat, address.text.c_str(), nPort);
        AddInfoLine(strLine);
    }
    if (addresses.empty() && !m_bPortMapped)
        AddInfoLine("Ten komputer nie ma adresu w zadnej sieci");
}

// The window's own lines look unlike the players' (CListBox::LineKind).
void CQuirnelDlg::AddInfoLine(const CString& strLine)
{
    m_ctlSent.AddString(strLine, CListBox::LineKind::Program);
}

// The router forgets the mapping; the player hears of it only when it was the player's choice.
void CQuirnelDlg::StopPortMapping(BOOL bTell)
{
    m_portMapping.Unmap();
    if (bTell && m_bPortMapped) {
        CString strLine;
        strLine.Format("Port %u na routerze zamkniety", m_sListenSocket.GetLocalPort());
        AddInfoLine(strLine);
    }
    m_bPortMapped = 0;
}

// A new listen shows its addresses afresh.
void CQuirnelDlg::ForgetAddresses()
{
    StopPortMapping(FALSE);
    m_bOwnAddressesShown = 0;
}

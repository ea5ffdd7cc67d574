#include "HomeGames.h"

#include <utility>

#include "store/Opponent.h"

bool HomeGames::Take(std::vector<Game> games)
{
    if (games == m_rows)
        return false;
    m_rows = std::move(games);
    return true;
}

const HomeGames::Game* HomeGames::Choose(int nRow)
{
    if (nRow < 0 || std::size_t(nRow) >= m_rows.size())
        return nullptr;
    m_chosen = m_rows[std::size_t(nRow)];
    return &m_rows[std::size_t(nRow)];
}

std::string HomeGames::OpponentKey(const CString& strHost, UINT nPort) const
{
    if (m_chosen && m_chosen->strHost == strHost && m_chosen->nPort == nPort)
        return Opponent::NamedKey(m_chosen->strName.str());
    return Opponent::HostKey(strHost.str());
}

bool HomeGames::TellNoDaemon(bool bDaemonMissing)
{
    if (!m_bLooked || m_bToldNoDaemon || !bDaemonMissing)
        return false;
    m_bToldNoDaemon = true;
    return true;
}

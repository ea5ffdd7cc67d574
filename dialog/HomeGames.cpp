/*
 * Keeps the listed rows so that a row number finds its game, and remembers whether the notice was
 * told.
 */
#include "HomeGames.h"

#include <utility>

bool HomeGames::Take(std::vector<Game> games)
{
    if (games == m_rows)
        return false;
    m_rows = std::move(games);
    return true;
}

const HomeGames::Game* HomeGames::At(int nRow) const
{
    if (nRow < 0 || std::size_t(nRow) >= m_rows.size())
        return nullptr;
    // Points into m_rows: a Take that replaces the rows invalidates it.
    return &m_rows[std::size_t(nRow)];
}

bool HomeGames::TellNoDaemon(bool bDaemonMissing)
{
    if (!m_bLooked || m_bToldNoDaemon || !bDaemonMissing)
        return false;
    m_bToldNoDaemon = true;
    return true;
}

// HomeGames: the games of the home network as the host field's list shows them, in its order, and
// what the player has heard about them: once the player has looked for games where no daemon can
// list them, the player hears why, once. The game the player chose keeps its name for the score:
// a connection to its address and port is a game against that name. No window: the window fills
// the list and tells the line.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/CServiceDiscovery.h"

class HomeGames {
public:
    using Game = CServiceDiscovery::Game;

    // The games now listed; true when they differ from the rows shown.
    bool Take(std::vector<Game> games);
    const std::vector<Game>& Rows() const { return m_rows; }
    // The game of a row the player chose, or nothing for a row that is not a game; it is
    // remembered as the one chosen.
    const Game* Choose(int nRow);
    // The key the score book keeps an opponent at this host and port under: the name of the game
    // chosen there from the list, else the machine the host text names.
    std::string OpponentKey(const CString& strHost, UINT nPort) const;

    // The player opened the list.
    void Looked() { m_bLooked = true; }
    // Whether to tell now why no game can be listed: once, after the player looked, while the
    // daemon is out of reach.
    bool TellNoDaemon(bool bDaemonMissing);

private:
    std::vector<Game> m_rows;
    std::optional<Game> m_chosen;
    bool m_bLooked = false;
    bool m_bToldNoDaemon = false;
};

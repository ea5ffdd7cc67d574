// HomeGames: the games of the home network as the host field's list shows them, in its order, and
// what the player has heard about them: once the player has looked for games where no daemon can
// list them, the player hears why, once. No window: the window fills the list and tells the line.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/CServiceDiscovery.h"

class HomeGames {
public:
    using Game = CServiceDiscovery::Game;

    // The games now listed; true when they differ from the rows shown.
    bool Take(std::vector<Game> games);
    const std::vector<Game>& Rows() const { return m_rows; }
    // The game of a row the player chose, or nothing for a row that is not a game.
    const Game* At(int nRow) const;

    // The player opened the list.
    void Looked() { m_bLooked = true; }
    // Whether to tell now why no game can be listed: once, after the player looked, while the
    // daemon is out of reach.
    bool TellNoDaemon(bool bDaemonMissing);

private:
    std::vector<Game> m_rows;
    bool m_bLooked = false;
    bool m_bToldNoDaemon = false;
};

// CServiceDiscovery: the window's part in the games of the home network. It announces the game
// while the window listens and lists the games others announce, telling the window when that list
// or the daemon's state changes. Maps onto a HomeNetwork (the real one: the system's
// avahi-daemon, on a thread of its own) whose news Qt's event loop watches: no call here waits on
// the daemon. Nothing runs until the first Announce or Browse, and BrowseSoon waits until the
// window has long painted. Leaves out everything but one game announced and one list.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "AfxTypes.h"
#include "CString.h"

class HomeNetwork;

class CServiceDiscovery {
public:
    struct Game {
        CString strRow;   // how the list shows it: its name and where it is
        CString strHost;  // numeric, as the host field takes it
        UINT nPort;
        bool operator==(const Game&) const = default;
    };

    // onNews hears that the games or the daemon's state changed.
    explicit CServiceDiscovery(std::function<void()> onNews);
    // Withdraws the announcement, waiting a short while at most.
    ~CServiceDiscovery();
    CServiceDiscovery(const CServiceDiscovery&) = delete;
    CServiceDiscovery& operator=(const CServiceDiscovery&) = delete;

    // Announces this player's game on this port, as "<full name, else login> na <host name>".
    void Announce(UINT nPort);
    // Nothing to do when nothing is announced.
    void Withdraw();
    // Starts the list now, or a moment from now (the window has just opened); again is nothing.
    void Browse();
    void BrowseSoon();

    // As the list shows them, in its order: a few per machine, at most GameList::kMaxGames.
    std::vector<Game> Games() const;
    // Whether the daemon is known to be out of reach (no system bus, or no daemon on it); not
    // while it has not answered yet.
    BOOL IsDaemonMissing() const;

private:
    friend class TestSeams;
    // What windows talk to instead of the system's daemon, for the tests.
    static inline std::function<std::unique_ptr<HomeNetwork>()> s_makeHomeNetwork;

    class Watch;
    struct Parts;
    Watch& Started();

    std::function<void()> m_onNews;
    std::unique_ptr<Parts> m_parts;
    BOOL m_bBrowseSoon = FALSE;
};

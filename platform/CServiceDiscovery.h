// CServiceDiscovery: the window's part in the games of the home network. It announces the game
// while the window listens and lists the games others announce, telling the window when that list
// changes. Maps onto ServiceDiscovery (the system's avahi-daemon through libavahi-client) on Qt's
// event loop. The daemon is reached only when first needed, and BrowseSoon waits until the window
// has long painted, so that start-up never waits for it. Leaves out everything but one game
// announced and one list.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "AfxTypes.h"
#include "CString.h"

class CServiceDiscovery {
public:
    struct Game {
        CString strName;  // plain text
        CString strHost;  // numeric, as the host field takes it
        UINT nPort;
    };

    explicit CServiceDiscovery(std::function<void()> onGamesChanged);
    // Withdraws the announcement.
    ~CServiceDiscovery();
    CServiceDiscovery(const CServiceDiscovery&) = delete;
    CServiceDiscovery& operator=(const CServiceDiscovery&) = delete;

    void Announce(const CString& strName, UINT nPort);
    // Nothing to do when nothing is announced.
    void Withdraw();
    // Starts the list now, or a moment from now (the window has just opened); again is nothing.
    void Browse();
    void BrowseSoon();

    // Sorted by name, at most ServiceDiscovery::kMaxGames.
    std::vector<Game> Games() const;
    // Whether the daemon answered; asked after Browse.
    BOOL IsDaemonRunning() const;

    // This player's offer: "<full name, else login> na <host name>".
    static CString OfferName();

private:
    class Engine;
    std::unique_ptr<Engine> m_engine;
    BOOL m_bBrowseSoon = FALSE;
};

// LanOffer: the computer opponent offered to the home network while it waits for a player:
// announced by DNS-SD through the system's avahi-daemon as "Komputer (LEVEL) na HOST" on its
// port, withdrawn while it plays and when it ends. The home network runs on a thread of its own,
// so a daemon that hangs never holds up a game or the end; the runner's poll loop watches one
// descriptor for what there is to say. Without the daemon (or a system bus) it offers nothing:
// the bot plays as ever.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Shooter.h"
#include "dnssd/HomeNetwork.h"

class LanOffer {
public:
    // On the system's avahi-daemon.
    LanOffer(Level level, std::uint16_t nPort);
    LanOffer(Level level, std::uint16_t nPort, std::unique_ptr<HomeNetwork> network);

    // Announced while the bot waits for a player, withdrawn while it plays.
    void SetWaiting(bool bWaiting);

    // Readable while news waits.
    int NotifyFd() const { return m_network->NotifyFd(); }
    // What the news holds worth a line on the terminal: the name the game stands under, once
    // it stands (and again if the daemon renames it), or, once, that no daemon offers it.
    std::vector<std::string> TakeNews();

private:
    std::unique_ptr<HomeNetwork> m_network;
    Level m_level;
    std::uint16_t m_nPort;
    std::string m_toldName;
    bool m_bToldNoDaemon = false;
};

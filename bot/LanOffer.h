// LanOffer: the computer opponent offered to the home network while it waits for a player:
// announced by DNS-SD through the system's avahi-daemon as "Komputer (LEVEL) na HOST" on its
// port, withdrawn while it plays and when it ends. Its descriptors and timeouts join the runner's
// own poll loop; no thread. Without the daemon (or a system bus) it offers nothing and says
// nothing: the bot plays as ever.
#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Shooter.h"
#include "dnssd/AvahiFdPoll.h"
#include "dnssd/ServiceDiscovery.h"

class LanOffer {
public:
    LanOffer(Level level, std::uint16_t nPort);

    const std::string& Name() const { return m_name; }
    // Announced while the bot waits for a player, withdrawn while it plays.
    void SetWaiting(bool bWaiting);
    bool DaemonRunning() const { return m_discovery.State() == ServiceDiscovery::Daemon::Running; }

    // The poll loop's part, as AvahiFdPoll has it.
    void AddWaits(std::vector<pollfd>& waits) const { m_poll.AddWaits(waits); }
    int NextTimeoutMs() const { return m_poll.NextTimeoutMs(); }
    void Dispatch(const std::vector<pollfd>& waits, std::size_t nFirst) { m_poll.Dispatch(waits, nFirst); }

private:
    AvahiFdPoll m_poll;
    ServiceDiscovery m_discovery;
    std::string m_name;
    std::uint16_t m_nPort;
};

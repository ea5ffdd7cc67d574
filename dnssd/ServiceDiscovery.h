// ServiceDiscovery: the games of the home network by DNS-SD, through the system's avahi-daemon.
// It announces one game (a name and a port) while asked to, and lists the games others announce,
// as GameList chooses them. Maps onto libavahi-client on the poll interface of the thread that
// runs it; no Qt. A call into the library may wait on the daemon (each D-Bus call up to 25 s, the
// registration on a hung bus for ever), so it never runs on a thread a person waits on:
// AvahiHomeNetwork gives it a thread of its own. Leaves out text records, wide-area domains and
// every service type but the game's.
//
// The daemon is reached over the system bus on the first Announce or Browse. With no bus, or no
// daemon, the list stays empty and nothing fails; a daemon that starts later, or restarts, is
// taken up again by itself and the announcement and the list come back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "HomeNetwork.h"

struct AvahiPoll;

class ServiceDiscovery {
public:
    // Bounds on what the network can make this program hold: the sightings kept (one per name,
    // interface and address family), and the lookups of their addresses under way at once.
    static constexpr std::size_t kMaxSightings = 1024;
    static constexpr std::size_t kMaxResolving = 16;

    // The poll interface outlives this object.
    explicit ServiceDiscovery(const AvahiPoll* pPoll);
    // Withdraws the announcement.
    ~ServiceDiscovery();
    ServiceDiscovery(const ServiceDiscovery&) = delete;
    ServiceDiscovery& operator=(const ServiceDiscovery&) = delete;

    // Announces the game under this name (made plain and bounded) on this port, in place of
    // any earlier one; another game of the same name on the network gets this one renamed.
    void Announce(const std::string& name, std::uint16_t nPort);
    void Withdraw();
    // Lists the games others announce, from now on.
    void Browse();

    // How the home network stands: the list as it last settled (changes that come close
    // together settle once), the daemon, and the name the announcement stands under.
    HomeNetwork::News Report() const;

private:
    struct Avahi;
    std::unique_ptr<Avahi> m_avahi;
};

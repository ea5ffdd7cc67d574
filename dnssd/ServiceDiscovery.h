// ServiceDiscovery: games on the home network by DNS-SD, through the system's avahi-daemon. It
// announces one game (a name and a port) while asked to, and lists the games others announce,
// each with a host text to connect to and its port. Maps onto libavahi-client on whatever poll
// interface the program gives it (the window's event loop, the computer opponent's poll loop);
// no Qt. Leaves out text records, wide-area domains and every service type but the game's.
//
// The daemon is reached over the system bus on the first Announce or Browse. With no bus, or no
// daemon, the list stays empty and nothing fails; a daemon that starts later, or restarts, is
// taken up again by itself and the announcement and the list come back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct AvahiPoll;

class ServiceDiscovery {
public:
    struct Game {
        std::string name;  // plain text, at most one DNS label long
        std::string host;  // numeric; a link-local IPv6 address carries its interface
        std::uint16_t nPort = 0;
        bool operator==(const Game&) const = default;
    };

    enum class Daemon {
        Unasked,  // neither Announce nor Browse yet
        NoBus,    // no system bus to reach it by; asked again at the next Announce or Browse
        Waiting,  // the bus is there, the daemon is not (yet, or any more)
        Running,
    };

    // At most this many games are listed, whatever the network announces.
    static constexpr std::size_t kMaxGames = 50;

    // onGamesChanged hears that Games() changed, once for changes that come close together.
    ServiceDiscovery(const AvahiPoll* pPoll, std::function<void()> onGamesChanged);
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

    // Sorted by name; this program's own announcement is not among them.
    const std::vector<Game>& Games() const { return m_games; }
    Daemon State() const { return m_daemon; }

    // What the daemon reported for one sighting of a game: an address as it prints addresses,
    // and the name of the interface it was seen on.
    struct Resolved {
        std::string address;
        std::string interface;
    };
    // The host text to connect to, from the sightings of one game: an IPv4 address first, then
    // a routable IPv6 one, then a link-local IPv6 one with its interface (fe80::1%eth0); nothing
    // when none of them will do.
    static std::optional<std::string> HostToConnect(const std::vector<Resolved>& sightings);

private:
    struct Avahi;
    // The list as it settled; the owner hears of it when it differs from the one before.
    void TakeGames(std::vector<Game> games);

    std::unique_ptr<Avahi> m_avahi;
    std::function<void()> m_onGamesChanged;
    std::vector<Game> m_games;
    Daemon m_daemon = Daemon::Unasked;
};

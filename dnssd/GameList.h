// GameList: which games the home network's list offers, and how its rows read. Pure functions
// over what the daemon reported, so that each rule is tried by a table. A game is offered at the
// best of its addresses, never at one that leads to no other machine (unspecified, loopback,
// multicast, broadcast); its name is folded, so that names that read alike are the same text;
// each row says where the game is, so that games of one name are told apart; games that read
// the same and lead to the same place are one row; one machine fills only a few rows, so that a
// flood from one address hides nobody else's game; and the list is bounded. Leaves out telling
// letters of one script from look-alikes of another: the address tells those games apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HomeNetwork.h"

class GameList {
public:
    // At most this many games are listed, whatever the network announces, and at most this many
    // at one address.
    static constexpr std::size_t kMaxGames = 50;
    static constexpr std::size_t kMaxPerMachine = 4;

    // One sighting of a game: an address as the daemon prints it, the name of the interface it
    // was seen on, and the port.
    struct Sighting {
        std::string address;
        std::string interface;
        std::uint16_t nPort = 0;
    };
    // One game as the network named it (any bytes), with every sighting of it.
    struct Seen {
        std::string name;
        std::vector<Sighting> sightings;
    };

    // The games to list, sorted by folded name, then address and port.
    static std::vector<HomeNetwork::Game> Chosen(const std::vector<Seen>& seen);

    // Where to connect, from the sightings of one game: an IPv4 address first, then a routable
    // IPv6 one, then a link-local IPv6 one with its interface (fe80::1%eth0); nothing when none
    // of them will do.
    static std::optional<Sighting> Where(const std::vector<Sighting>& sightings);
    // Whether a numeric address can be another machine's: not unspecified, loopback, multicast,
    // broadcast or otherwise reserved (nor an IPv4 address mapped into IPv6).
    static bool ReachesAMachine(std::string_view address);

    // How the rows read, one per game: the name, then where the game is, "Ola na laptopie
    // (192.168.1.20)", and its port too where another game of the same name is at the same
    // address, "(192.168.1.20 port 4001)". Where is the numeric address, the one the host field
    // is filled with, not the machine's name: a machine names itself as it likes, in any letters,
    // so its name may read like another's, while two addresses never read alike.
    static std::vector<std::string> Rows(const std::vector<HomeNetwork::Game>& games);
};

// ServiceNames: the names under which a game is offered on the home network (DNS-SD), for the
// window and the computer opponent alike; every name read from the network or the account
// database is made plain text (posix/PlainText.h, its UTF-8 rule) before it is shown or sent. The
// text functions are pure; the two that name this player and this machine read getpwuid() and
// gethostname(), which may wait on a name service: they run on the home network's own thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class ServiceNames {
public:
    // The DNS-SD service type of a game that waits for an opponent.
    static constexpr const char* kServiceType = "_quirnel._tcp";
    // A service name is one DNS label.
    static constexpr std::size_t kMaxNameBytes = 63;

    // "<who> na <host>", plain and at most one label long; who is cut first, so that the machine
    // stays named. Just who when the host is unknown.
    static std::string Offer(std::string_view who, std::string_view host);
    // Who a player is by the account database: the full name (the GECOS field up to its first
    // comma), else the login.
    static std::string PlayerName(std::string_view gecos, std::string_view login);

    // This window's offer: the account's player name on this machine's host name.
    static std::string ForPlayer();
    // The computer opponent's offer, "Komputer (LEVEL) na HOST".
    static std::string ForComputer(std::string_view level);
};

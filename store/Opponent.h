// Opponent: the one name under which an opponent's games are kept, by the score book and by the
// computer opponent alike: a computer by its level, a person by the machine they play from. The
// texts that name one machine become one key: any case, brackets around an IPv6 address, an IPv4
// address written as IPv6, and the loopback names and addresses of this machine ("loopback",
// "localhost", 127.0.0.1, ::1). A game chosen from the home network's list is kept under the name
// it was announced with. Pure functions; nothing is looked up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Opponent {
public:
    // The longest host text a window takes: a host name has at most 253 characters, an address
    // literal in brackets fewer. Every key of one fits the score book.
    static constexpr std::size_t kMaxHostBytes = 255;

    // "komputer:LEVEL".
    static std::string ComputerKey(std::string_view level);
    // "host:" and the machine as one text names it; 127.0.0.1 for this machine's loopback.
    static std::string HostKey(std::string_view host);
    // "nazwa:" and the name a game of the home network was announced with, as its list shows it.
    static std::string NamedKey(std::string_view name);
};

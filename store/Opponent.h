// Opponent: the one name under which an opponent's games are kept, by the score book and by the
// computer opponent alike: a computer by its level, a person by the machine they play from. The
// texts that name one machine become one key: any case, brackets around an IPv6 address, an IPv4
// address written as IPv6, and the loopback names and addresses of this machine ("loopback",
// "localhost", 127.0.0.1, ::1). Pure functions; nothing is looked up.
#pragma once

#include <string>
#include <string_view>

class Opponent {
public:
    // "komputer:LEVEL".
    static std::string ComputerKey(std::string_view level);
    // "host:" and the machine as one text names it; 127.0.0.1 for this machine's loopback.
    static std::string HostKey(std::string_view host);
};

// LocalAddresses: the addresses of this machine that a friend could be given to connect to,
// global IPv6 ones first, then those of the home network (private IPv4). Maps onto getifaddrs().
// Leaves out loopback, link-local, unique-local IPv6, public IPv4 on an interface, and interfaces
// that are down.
#pragma once

#include <string>
#include <vector>

class LocalAddresses {
public:
    // In the order to try them, each once, as numeric text without brackets or port.
    static std::vector<std::string> ToGiveAFriend();
};

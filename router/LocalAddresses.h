// LocalAddresses: the addresses of this machine that a friend could be given to connect to:
// public IPv4 ones first (a machine straight on the internet), then global IPv6, then those of
// the home network (private IPv4). Maps onto getifaddrs(). Leaves out loopback, link-local,
// shared (carrier NAT), documentation, benchmarking and multicast addresses, unique-local IPv6,
// and interfaces that are down.
#pragma once

#include <string>
#include <vector>

class LocalAddresses {
public:
    struct Address {
        std::string text;  // numeric, without brackets or port
        bool bIpv6 = false;
        bool bHomeOnly = false;  // reachable from the home network alone
    };

    // In the order to try them, each once.
    static std::vector<Address> ToGiveAFriend();
};

// AddressReach: who can connect to an address that this machine or its router names, so that
// only an address reachable from the internet is ever given out as one. Maps onto the special
// ranges of IPv4 and IPv6; leaves out routing: an address is judged by its range alone.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class Reach {
    Internet,  // public unicast
    Private,   // a home network: 10/8, 172.16/12, 192.168/16, and unique-local IPv6
    Shared,    // the carrier's shared 100.64/10, behind a NAT of the provider's
    Nowhere,   // unspecified, loopback, link-local, documentation, benchmarking, multicast, reserved
};

// `address` in host byte order.
Reach ReachOfIpv4(std::uint32_t address);
Reach ReachOfIpv6(const in6_addr& address);

// A dotted-quad IPv4 address and nothing else (no shortened forms, no spaces), in host order.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);
std::string Ipv4Text(std::uint32_t address);

// DefaultRoute: the home router as this machine's routing table names it: the gateway of the
// default route and the interface it leaves through. The router is the only device the port
// mapping talks to. Maps onto the kernel's IPv4 routing table as /proc shows it for the calling
// thread's network namespace; leaves out IPv6 routes and policy routing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct DefaultRoute {
    std::string interface;
    std::uint32_t gateway = 0;  // IPv4, host byte order
    unsigned nMetric = 0;
};

// The default route with a gateway and the lowest metric in a table in the format of
// /proc/net/route; lines that do not parse are passed over.
std::optional<DefaultRoute> ParseDefaultRoute(std::string_view table);
// The calling thread's default route, read afresh.
std::optional<DefaultRoute> FindDefaultRoute();

// Offers the machine's own addresses in the order a friend should try them. Maps onto
// getifaddrs(), which reports the network namespace of the calling thread. Leaves out what a
// friend outside the home could not reach or that the router's mapping already covers.
#include "LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

namespace {

// Global unicast is 2000::/3; the rest (loopback, link-local, unique-local, multicast) stays home.
bool IsGlobalV6(const in6_addr& address)
{
    return (address.s6_addr[0] & 0xe0) == 0x20;
}

// The home networks: 10/8, 172.16/12 and 192.168/16.
bool IsPrivateV4(const in_addr& address)
{
    const std::uint32_t host = ntohl(address.s_addr);
    return (host >> 24) == 10 || (host >> 20) == ((172u << 4) | 1) || (host >> 16) == ((192u << 8) | 168);
}

std::string Text(int family, const void* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, address, text, sizeof text);
    return text;
}

void AddOnce(std::vector<std::string>& list, std::string address)
{
    if (std::find(list.begin(), list.end(), address) == list.end())
        list.push_back(std::move(address));
}

}  // namespace

std::vector<std::string> LocalAddresses::ToGiveAFriend()
{
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return {};
    std::vector<std::string> v6;
    std::vector<std::string> v4;
    for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            if (IsGlobalV6(address))
                AddOnce(v6, Text(AF_INET6, &address));
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            const auto& address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            if (IsPrivateV4(address))
                AddOnce(v4, Text(AF_INET, &address));
        }
    }
    ::freeifaddrs(all);
    v6.insert(v6.end(), v4.begin(), v4.end());
    return v6;
}

// Offers the machine's own addresses in the order a friend should try them. Maps onto
// getifaddrs(), which reports the network namespace of the calling thread. Leaves out what no
// friend could reach.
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

// What nobody else can connect to: "this network" 0/8, loopback 127/8, link-local 169.254/16, the
// carrier's shared 100.64/10 (behind a NAT of the provider's), and multicast and reserved 224/3.
bool IsUnreachableV4(const in_addr& address)
{
    const std::uint32_t host = ntohl(address.s_addr);
    return (host >> 24) == 0 || (host >> 24) == 127 || (host >> 16) == ((169u << 8) | 254) ||
           (host >> 22) == ((100u << 2) | 1) || (host >> 29) == 7;
}

std::string Text(int family, const void* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, address, text, sizeof text);
    return text;
}

using Address = LocalAddresses::Address;

void AddOnce(std::vector<Address>& list, Address address)
{
    const auto same = [&](const Address& other) { return other.text == address.text; };
    if (std::find_if(list.begin(), list.end(), same) == list.end())
        list.push_back(std::move(address));
}

}  // namespace

std::vector<Address> LocalAddresses::ToGiveAFriend()
{
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return {};
    std::vector<Address> publicV4;
    std::vector<Address> v6;
    std::vector<Address> homeV4;
    for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            if (IsGlobalV6(address))
                AddOnce(v6, {Text(AF_INET6, &address), true, false});
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            const auto& address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            if (IsPrivateV4(address))
                AddOnce(homeV4, {Text(AF_INET, &address), false, true});
            else if (!IsUnreachableV4(address))
                AddOnce(publicV4, {Text(AF_INET, &address), false, false});
        }
    }
    ::freeifaddrs(all);
    publicV4.insert(publicV4.end(), v6.begin(), v6.end());
    publicV4.insert(publicV4.end(), homeV4.begin(), homeV4.end());
    return publicV4;
}

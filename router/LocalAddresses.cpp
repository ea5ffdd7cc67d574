// Offers the machine's own addresses in the order a friend should try them. Maps onto
// getifaddrs(), which reports the network namespace of the calling thread, and judges each by
// the same ranges as the router's outside address.
#include "LocalAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdint>

#include "AddressReach.h"

namespace {

// The buffer holds the longest IPv6 text and so any IPv4 one. It starts zeroed, so a failed
// conversion gives an empty text.
std::string Text(int family, const void* address)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(family, address, text, sizeof text);
    return text;
}

using Address = LocalAddresses::Address;

// Compares by text alone, so an address carried by two interfaces keeps its first place.
void AddOnce(std::vector<Address>& list, Address address)
{
    const auto same = [&](const Address& other) { return other.text == address.text; };
    if (std::find_if(list.begin(), list.end(), same) == list.end())
        list.push_back(std::move(address));
}

}  // namespace

// Sorts addresses into three lists in one pass and joins them at the end; within a list the
// system's order stands. A failing getifaddrs() gives an empty list.
std::vector<Address> LocalAddresses::ToGiveAFriend()
{
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return {};
    std::vector<Address> publicV4;
    std::vector<Address> v6;
    std::vector<Address> homeV4;
    for (const ifaddrs* entry = all; entry; entry = entry->ifa_next) {
        // An interface may be listed with no address at all, so the pointer is tested before its
        // family is read.
        if (!entry->ifa_addr || !(entry->ifa_flags & IFF_UP) || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto& address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            if (ReachOfIpv6(address) == Reach::Internet)
                AddOnce(v6, {Text(AF_INET6, &address), true, false});
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            const auto& address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            // The system gives the address in network byte order, so it is swapped before its
            // range is judged. Any reach other than Private or Internet is dropped.
            const Reach reach = ReachOfIpv4(ntohl(address.s_addr));
            if (reach == Reach::Private)
                AddOnce(homeV4, {Text(AF_INET, &address), false, true});
            else if (reach == Reach::Internet)
                AddOnce(publicV4, {Text(AF_INET, &address), false, false});
        }
    }
    ::freeifaddrs(all);
    // The public IPv4 list is extended in place, first by IPv6, then by the home addresses.
    publicV4.insert(publicV4.end(), v6.begin(), v6.end());
    publicV4.insert(publicV4.end(), homeV4.begin(), homeV4.end());
    return publicV4;
}

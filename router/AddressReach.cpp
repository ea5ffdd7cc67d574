/*
 * Sorts addresses by their leading bits into reach classes and converts IPv4 addresses between
 * dotted text and numbers. The two families are judged in opposite ways: an IPv4 address is public
 * unless the table lists it, while an IPv6 address has to lie in the global unicast block and
 * outside the parts set aside there. IPv4 numbers stay in host byte order throughout, and only
 * Ipv4Text swaps them for the system call.
 */
#include "AddressReach.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>

namespace {

struct Range {
    std::uint32_t first;
    int nPrefix;
    Reach reach;
};

// The casts come before the shifts because 192 << 24 would not fit a signed int. V4(10, 0, 0, 0)
// gives 0x0A000000.
constexpr std::uint32_t V4(int a, int b, int c, int d)
{
    return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(c) << 8 | std::uint32_t(d);
}

// The special-purpose ranges; everything else in 0/1, 128/2 and 192/3 below multicast is public.
constexpr std::array kIpv4Ranges = {
    Range{V4(0, 0, 0, 0), 8, Reach::Nowhere},        // "this network", 0.0.0.0 among them
    Range{V4(10, 0, 0, 0), 8, Reach::Private},       //
    Range{V4(100, 64, 0, 0), 10, Reach::Shared},     // carrier-grade NAT
    Range{V4(127, 0, 0, 0), 8, Reach::Nowhere},      // loopback
    Range{V4(169, 254, 0, 0), 16, Reach::Nowhere},   // link-local
    Range{V4(172, 16, 0, 0), 12, Reach::Private},    //
    Range{V4(192, 0, 0, 0), 24, Reach::Nowhere},     // protocol assignments
    Range{V4(192, 0, 2, 0), 24, Reach::Nowhere},     // documentation (TEST-NET-1)
    Range{V4(192, 88, 99, 0), 24, Reach::Nowhere},   // the retired 6to4 relays
    Range{V4(192, 168, 0, 0), 16, Reach::Private},   //
    Range{V4(198, 18, 0, 0), 15, Reach::Nowhere},    // benchmarking
    Range{V4(198, 51, 100, 0), 24, Reach::Nowhere},  // documentation (TEST-NET-2)
    Range{V4(203, 0, 113, 0), 24, Reach::Nowhere},   // documentation (TEST-NET-3)
    Range{V4(224, 0, 0, 0), 3, Reach::Nowhere},      // multicast, reserved and broadcast
};

bool InRange(std::uint32_t address, std::uint32_t first, int nPrefix)
{
    const std::uint32_t mask = ~std::uint32_t(0) << (32 - nPrefix);
    return (address & mask) == first;
}

// Compares bit by bit from the top of each byte, so a prefix may end inside one: {0x20} with 3
// bits accepts first bytes 0x20 to 0x3f. Bytes left out of the list count as zero, and at most 16
// may be given.
bool StartsWith(const in6_addr& address, std::initializer_list<std::uint8_t> bytes, int nPrefix)
{
    std::array<std::uint8_t, 16> first{};
    std::copy(bytes.begin(), bytes.end(), first.begin());
    for (int bit = 0; bit < nPrefix; ++bit) {
        const std::uint8_t mask = std::uint8_t(0x80 >> (bit % 8));
        if ((address.s6_addr[bit / 8] & mask) != (first[std::size_t(bit / 8)] & mask))
            return false;
    }
    return true;
}

}  // namespace

Reach ReachOfIpv4(std::uint32_t address)
{
    for (const Range& range : kIpv4Ranges)
        if (InRange(address, range.first, range.nPrefix))
            return range.reach;
    // The table's ranges do not overlap, so their order does not affect the result.
    return Reach::Internet;
}

// Global unicast is 2000::/3, less what is set aside in it for documentation and tests.
Reach ReachOfIpv6(const in6_addr& address)
{
    if (StartsWith(address, {0xfc}, 7))
        return Reach::Private;
    // Loopback ::1, link-local fe80::/10 and multicast ff00::/8 all end here.
    if (!StartsWith(address, {0x20}, 3))
        return Reach::Nowhere;
    const bool bSetAside = StartsWith(address, {0x20, 0x01, 0x0d, 0xb8}, 32) ||              // documentation
                           StartsWith(address, {0x3f, 0xff}, 20) ||                          // documentation
                           StartsWith(address, {0x20, 0x01, 0x00, 0x02, 0x00, 0x00}, 48) ||  // benchmarking
                           StartsWith(address, {0x20, 0x01, 0x00, 0x10}, 28) ||              // ORCHID
                           StartsWith(address, {0x20, 0x01, 0x00, 0x20}, 28);                // ORCHIDv2
    return bSetAside ? Reach::Nowhere : Reach::Internet;
}

std::optional<std::uint32_t> ParseIpv4(std::string_view text)
{
    std::uint32_t address = 0;
    const char* p = text.data();
    const char* const end = text.data() + text.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0 && (p == end || *p++ != '.'))
            return std::nullopt;
        unsigned value = 0;
        // from_chars accepts no leading space or sign, and reports an error for an empty part such
        // as the one in "1..2.3".
        const auto [next, error] = std::from_chars(p, end, value);
        // One to three digits each, and no leading zero that some readers would take for octal.
        if (error != std::errc() || value > 255 || next - p > 3 || (next - p > 1 && *p == '0'))
            return std::nullopt;
        address = address << 8 | value;
        p = next;
    }
    return p == end ? std::optional(address) : std::nullopt;
}

std::string Ipv4Text(std::uint32_t address)
{
    const in_addr network{htonl(address)};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &network, text, sizeof text);
    return text;
}

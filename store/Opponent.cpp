#include "Opponent.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

#include "ScoreBook.h"

namespace {

constexpr std::string_view kLoopback = "127.0.0.1";
constexpr std::string_view kHostPrefix = "host:";
static_assert(kHostPrefix.size() + Opponent::kMaxHostBytes <= ScoreBook::kMaxKeyBytes,
              "every host a window takes can be booked");

std::string Lower(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return lower;
}

// The machine a host text names, written one way: an IPv6 address in its shortest form, one that
// holds an IPv4 address as that address. A name is not looked up, so a name and its address stay
// two keys; only this machine's loopback is known without a lookup.
std::string Machine(std::string_view host)
{
    std::string machine = Lower(host);
    if (machine.size() >= 2 && machine.front() == '[' && machine.back() == ']')
        machine = machine.substr(1, machine.size() - 2);
    if (machine == "loopback" || machine == "localhost")
        return std::string(kLoopback);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, machine.c_str(), &v6) != 1)
        return machine;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return std::string(kLoopback);
    char text[INET6_ADDRSTRLEN] = {};
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        return ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text) ? text : machine;
    return ::inet_ntop(AF_INET6, &v6, text, sizeof text) ? text : machine;
}

}  // namespace

std::string Opponent::ComputerKey(std::string_view level)
{
    return "komputer:" + Lower(level);
}

std::string Opponent::HostKey(std::string_view host)
{
    return std::string(kHostPrefix) + Machine(host);
}

std::string Opponent::NamedKey(std::string_view name)
{
    return "nazwa:" + std::string(name);
}

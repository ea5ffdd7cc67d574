#include "DefaultRoute.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/route.h>

#include <charconv>
#include <vector>

#include "posix/UniqueFd.h"

namespace {

// A routing table has a line a route; a few kilobytes are plenty.
constexpr std::size_t kMaxTableBytes = 64 * 1024;

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        fields.push_back(line.substr(start, end - start));
        at = end;
    }
    return fields;
}

std::optional<std::uint32_t> Number(std::string_view text, int base)
{
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT: the addresses are the
// kernel's network-order words printed as numbers of this machine.
std::optional<DefaultRoute> RouteOf(std::string_view line)
{
    const auto fields = Fields(line);
    if (fields.size() < 8)
        return std::nullopt;
    const auto destination = Number(fields[1], 16);
    const auto gateway = Number(fields[2], 16);
    const auto flags = Number(fields[3], 16);
    const auto metric = Number(fields[6], 10);
    const auto mask = Number(fields[7], 16);
    if (!destination || !gateway || !flags || !metric || !mask || *destination != 0 || *mask != 0 ||
        (*flags & (RTF_UP | RTF_GATEWAY)) != (RTF_UP | RTF_GATEWAY) || *gateway == 0)
        return std::nullopt;
    return DefaultRoute{std::string(fields[0]), ntohl(*gateway), *metric};
}

}  // namespace

std::optional<DefaultRoute> ParseDefaultRoute(std::string_view table)
{
    std::optional<DefaultRoute> best;
    // The first line names the columns.
    std::size_t at = table.find('\n');
    while (at != std::string_view::npos && at < table.size()) {
        const std::size_t end = std::min(table.find('\n', at + 1), table.size());
        const auto route = RouteOf(table.substr(at + 1, end - at - 1));
        if (route && (!best || route->nMetric < best->nMetric))
            best = route;
        at = end;
    }
    return best;
}

std::optional<DefaultRoute> FindDefaultRoute()
{
    // thread-self, not self: /proc/self/net shows the namespace of the process's first thread,
    // which need not be the caller's.
    const UniqueFd fd(::open("/proc/thread-self/net/route", O_RDONLY | O_CLOEXEC));
    if (!fd.IsOpen())
        return std::nullopt;
    std::string table(kMaxTableBytes, '\0');
    std::size_t size = 0;
    for (ssize_t n;
         size < table.size() && (n = ::read(fd.Get(), table.data() + size, table.size() - size)) > 0;)
        size += std::size_t(n);
    table.resize(size);
    return ParseDefaultRoute(table);
}

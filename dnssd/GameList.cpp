/*
 * Turns the sightings of each game into the rows a player picks from. Chosen asks Where for one
 * address per game, and Where keeps the sighting that Rank scores lowest; games left without an
 * address drop out. The rest are sorted, deduplicated and cut to the bounds, and Rows words the
 * result. Nothing is kept between calls.
 */
#include "GameList.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "ServiceNames.h"
#include "posix/PlainText.h"

namespace {

bool ReachesAMachine4(const in_addr& v4)
{
    const std::uint32_t address = ntohl(v4.s_addr);
    const std::uint32_t first = address >> 24;
    // "This network" (0/8), loopback (127/8), multicast (224/4), and the reserved 240/4, which
    // holds the broadcast address 255.255.255.255.
    return first != 0 && first != 127 && first < 224;
}

bool ReachesAMachine6(const in6_addr& v6)
{
    return !IN6_IS_ADDR_UNSPECIFIED(&v6) && !IN6_IS_ADDR_LOOPBACK(&v6) && !IN6_IS_ADDR_MULTICAST(&v6) &&
           !IN6_IS_ADDR_V4MAPPED(&v6) && !IN6_IS_ADDR_V4COMPAT(&v6);
}

// How good a sighting's address is to connect to: lower is better; nothing when it will not do.
std::optional<int> Rank(const GameList::Sighting& sighting)
{
    in_addr v4{};
    if (::inet_pton(AF_INET, sighting.address.c_str(), &v4) == 1)
        return ReachesAMachine4(v4) ? std::optional(0) : std::nullopt;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, sighting.address.c_str(), &v6) != 1 || !ReachesAMachine6(v6))
        return std::nullopt;
    if (!IN6_IS_ADDR_LINKLOCAL(&v6))
        return 1;
    // A link-local address means nothing without its interface, as each link has its own
    // fe80::/10.
    if (sighting.interface.empty())
        return std::nullopt;
    return 2;
}

bool Before(const HomeNetwork::Game& a, const HomeNetwork::Game& b)
{
    return std::tie(a.name, a.host, a.nPort) < std::tie(b.name, b.host, b.nPort);
}

}  // namespace

bool GameList::ReachesAMachine(std::string_view address)
{
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string text(address);
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return ReachesAMachine4(v4);
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && ReachesAMachine6(v6);
}

std::optional<GameList::Sighting> GameList::Where(const std::vector<Sighting>& sightings)
{
    std::optional<Sighting> best;
    int nBest = 0;
    for (const Sighting& sighting : sightings) {
        const std::optional<int> rank = Rank(sighting);
        // Strictly lower, so among equal ranks the first sighting seen stays.
        if (rank && (!best || *rank < nBest)) {
            best = sighting;
            nBest = *rank;
        }
    }
    // Rank 2 is link-local, which Rank grants only with an interface name, so the suffix is never
    // a bare "%".
    if (best && nBest == 2)
        best->address += "%" + best->interface;
    return best;
}

std::vector<HomeNetwork::Game> GameList::Chosen(const std::vector<Seen>& seen)
{
    std::vector<HomeNetwork::Game> games;
    for (const Seen& game : seen)
        if (const std::optional<Sighting> where = Where(game.sightings))
            games.push_back(
                {PlainText::Folded(game.name, ServiceNames::kMaxNameBytes), where->address, where->nPort});
    // Before compares every field that equality does, so equal games end up adjacent, as unique
    // needs. Duplicates go before the count per machine and use up none of its places.
    std::sort(games.begin(), games.end(), Before);
    games.erase(std::unique(games.begin(), games.end()), games.end());
    // Each machine keeps its first few games by name; the others go, so that the games of every
    // other machine are listed before the bound is reached.
    std::map<std::string, std::size_t> perMachine;
    std::erase_if(games,
                  [&](const HomeNetwork::Game& game) { return ++perMachine[game.host] > kMaxPerMachine; });
    if (games.size() > kMaxGames)
        games.resize(kMaxGames);
    return games;
}

std::vector<std::string> GameList::Rows(const std::vector<HomeNetwork::Game>& games)
{
    std::vector<std::string> rows;
    for (const HomeNetwork::Game& game : games) {
        // The count includes the game itself, so a twin exists from two upwards.
        const bool bTwin = std::count_if(games.begin(), games.end(), [&](const HomeNetwork::Game& other) {
                               return other.name == game.name && other.host == game.host;
                           }) > 1;
        rows.push_back(game.name + " (" + game.host + (bTwin ? " port " + std::to_string(game.nPort) : "") +
                       ")");
    }
    return rows;
}

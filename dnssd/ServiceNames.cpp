/*
 * Builds the label a game is offered under from who offers it and the machine's host name.
 * ForPlayer and ForComputer gather these parts and Offer joins them within the bound; a failed
 * lookup leads to a fallback, not an error.
 */
#include "ServiceNames.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "posix/PlainText.h"

namespace {

std::string FirstLabel(std::string_view host)
{
    return std::string(host.substr(0, host.find('.')));
}

}  // namespace

std::string ServiceNames::Offer(std::string_view who, std::string_view host)
{
    const std::string machine = PlainText::Utf8(FirstLabel(host), kMaxNameBytes);
    if (machine.empty())
        return PlainText::Utf8(who, kMaxNameBytes);
    const std::string joint = " na " + machine;
    // The player keeps at least a few bytes of their name, however long the machine's is.
    constexpr std::size_t kLeastOfWho = 16;
    // A 6-byte machine name makes joint 10 bytes and leaves who 53; from 43 bytes on, who gets 16
    // and the last cut may shorten the machine.
    const std::size_t nRoom =
        joint.size() < kMaxNameBytes - kLeastOfWho ? kMaxNameBytes - joint.size() : kLeastOfWho;
    return PlainText::Utf8(PlainText::Utf8(who, nRoom) + joint, kMaxNameBytes);
}

std::string ServiceNames::PlayerName(std::string_view gecos, std::string_view login)
{
    std::string_view full = gecos.substr(0, gecos.find(','));
    while (!full.empty() && full.front() == ' ')
        full.remove_prefix(1);
    while (!full.empty() && full.back() == ' ')
        full.remove_suffix(1);
    return std::string(full.empty() ? login : full);
}

std::string ServiceNames::ForPlayer()
{
    std::string who;
    // The strings of the entry lie in this buffer, so it must live until PlayerName has copied
    // them.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        who = PlayerName(found->pw_gecos ? found->pw_gecos : "", found->pw_name ? found->pw_name : "");
    if (who.empty())
        who = "Gracz";
    // The last byte is never offered to gethostname and stays zero, so a cut name is still
    // terminated.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return Offer(who, host);
}

std::string ServiceNames::ForComputer(std::string_view level)
{
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) != 0)
        host[0] = '\0';
    return Offer("Komputer (" + std::string(level) + ")", host);
}

/*
 * Puts the game on the home network while the bot waits, and turns the network's news into lines
 * for the terminal. TakeNews remembers what it told last, so news that brings nothing new yields
 * no lines.
 */
#include "LanOffer.h"

#include "dnssd/AvahiHomeNetwork.h"
#include "dnssd/ServiceNames.h"

LanOffer::LanOffer(Level level, std::uint16_t nPort)
    : LanOffer(level, nPort, std::make_unique<AvahiHomeNetwork>())
{
}

LanOffer::LanOffer(Level level, std::uint16_t nPort, std::unique_ptr<HomeNetwork> network)
    : m_network(std::move(network)), m_level(level), m_nPort(nPort)
{
}

void LanOffer::SetWaiting(bool bWaiting)
{
    // The callback that builds the name holds its own copy of the level, so it does not reach back
    // into this object.
    if (bWaiting)
        m_network->Announce([level = m_level] { return ServiceNames::ForComputer(LevelName(level)); },
                            m_nPort);
    else
        m_network->Withdraw();
}

std::vector<std::string> LanOffer::TakeNews()
{
    std::vector<std::string> lines;
    const std::optional<HomeNetwork::News> news = m_network->TakeNews();
    if (!news)
        return lines;
    if (!news->announcedAs.empty() && news->announcedAs != m_toldName) {
        m_toldName = news->announcedAs;
        lines.push_back("offering the game to the home network as \"" + m_toldName + "\"");
    }
    const bool bNoDaemon =
        news->daemon == HomeNetwork::Daemon::NoBus || news->daemon == HomeNetwork::Daemon::Waiting;
    // Once a name has been told, a daemon that goes away later is not reported, as m_toldName is
    // never cleared.
    if (bNoDaemon && m_toldName.empty() && !m_bToldNoDaemon) {
        m_bToldNoDaemon = true;
        lines.push_back("no avahi-daemon: the game is not offered to the home network");
    }
    return lines;
}

#include "LanOffer.h"

#include "dnssd/ServiceNames.h"

LanOffer::LanOffer(Level level, std::uint16_t nPort)
    : m_discovery(m_poll.Poll(), nullptr), m_name(ServiceNames::ForComputer(LevelName(level))), m_nPort(nPort)
{
}

void LanOffer::SetWaiting(bool bWaiting)
{
    if (bWaiting)
        m_discovery.Announce(m_name, m_nPort);
    else
        m_discovery.Withdraw();
}

#include "CServiceDiscovery.h"

#include <QTimer>

#include "AvahiQtPoll.h"
#include "dnssd/ServiceDiscovery.h"
#include "dnssd/ServiceNames.h"

namespace {
// Long after the first paint on any machine, and long before a player opens the list.
constexpr int kBrowseDelayMs = 500;
}  // namespace

// The poll interface, the client on it (which reaches the daemon only when first asked to) and
// the timer of BrowseSoon. The poll outlives the client.
class CServiceDiscovery::Engine {
public:
    explicit Engine(std::function<void()> onGamesChanged)
        : m_discovery(m_poll.Poll(), std::move(onGamesChanged))
    {
        m_browseSoon.setSingleShot(true);
        QObject::connect(&m_browseSoon, &QTimer::timeout, [this] { m_discovery.Browse(); });
    }
    ServiceDiscovery& Discovery() { return m_discovery; }
    QTimer& BrowseTimer() { return m_browseSoon; }

private:
    AvahiQtPoll m_poll;
    ServiceDiscovery m_discovery;
    QTimer m_browseSoon;
};

CServiceDiscovery::CServiceDiscovery(std::function<void()> onGamesChanged)
    : m_engine(std::make_unique<Engine>(std::move(onGamesChanged)))
{
}

CServiceDiscovery::~CServiceDiscovery() = default;

void CServiceDiscovery::Announce(const CString& strName, UINT nPort)
{
    m_engine->Discovery().Announce(strName.str(), std::uint16_t(nPort));
}

void CServiceDiscovery::Withdraw()
{
    m_engine->Discovery().Withdraw();
}

void CServiceDiscovery::Browse()
{
    m_engine->BrowseTimer().stop();
    m_engine->Discovery().Browse();
}

void CServiceDiscovery::BrowseSoon()
{
    if (m_bBrowseSoon)
        return;
    m_bBrowseSoon = TRUE;
    m_engine->BrowseTimer().start(kBrowseDelayMs);
}

std::vector<CServiceDiscovery::Game> CServiceDiscovery::Games() const
{
    std::vector<Game> games;
    for (const ServiceDiscovery::Game& game : m_engine->Discovery().Games())
        games.push_back(Game{CString(game.name), CString(game.host), game.nPort});
    return games;
}

BOOL CServiceDiscovery::IsDaemonRunning() const
{
    return m_engine->Discovery().State() == ServiceDiscovery::Daemon::Running;
}

CString CServiceDiscovery::OfferName()
{
    return CString(ServiceNames::ForPlayer());
}

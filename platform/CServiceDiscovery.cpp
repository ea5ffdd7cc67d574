/*
 * Hands the network's news to the window and answers its questions from the latest copy. Announce
 * and Browse make the watch on first use through Started; Withdraw, Games and IsDaemonMissing only
 * look whether it exists, so asking never starts the network. When the network's descriptor turns
 * readable, the watch takes the news, stores it and calls onNews.
 */
#include "CServiceDiscovery.h"

#include <QSocketNotifier>
#include <QTimer>

#include "dnssd/AvahiHomeNetwork.h"
#include "dnssd/GameList.h"
#include "dnssd/ServiceNames.h"

namespace {
// Long after the first paint on any machine, and long before a player opens the list.
constexpr int kBrowseDelayMs = 500;
}  // namespace

// The home network, the notifier that hands its news to the window and the latest of that
// news, made together when first needed.
class CServiceDiscovery::Watch {
public:
    // Keeps a reference to onNews, not a copy: the caller's function must outlive the watch. Here
    // it is m_onNews, declared before m_parts and so destroyed after it.
    Watch(std::unique_ptr<HomeNetwork> network, const std::function<void()>& onNews)
        : m_network(std::move(network)), m_notifier(m_network->NotifyFd(), QSocketNotifier::Read)
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, [this, &onNews] {
            if (auto news = m_network->TakeNews()) {
                // Stored before the call, so that a callback asking for Games() gets the new list.
                m_news = std::move(*news);
                onNews();
            }
        });
    }

    HomeNetwork& Network() { return *m_network; }
    const HomeNetwork::News& News() const { return m_news; }

private:
    // Must stay before m_notifier, which is built from its descriptor and has to be destroyed
    // first.
    std::unique_ptr<HomeNetwork> m_network;
    QSocketNotifier m_notifier;
    HomeNetwork::News m_news;
};

// The timer of BrowseSoon, and the watch once started.
struct CServiceDiscovery::Parts {
    QTimer browseSoon;
    std::unique_ptr<Watch> watch;
};

CServiceDiscovery::CServiceDiscovery(std::function<void()> onNews)
    : m_onNews(std::move(onNews)), m_parts(std::make_unique<Parts>())
{
    m_parts->browseSoon.setSingleShot(true);
    QObject::connect(&m_parts->browseSoon, &QTimer::timeout, [this] { Browse(); });
}

CServiceDiscovery::~CServiceDiscovery() = default;

CServiceDiscovery::Watch& CServiceDiscovery::Started()
{
    if (!m_parts->watch)
        m_parts->watch = std::make_unique<Watch>(
            s_makeHomeNetwork ? s_makeHomeNetwork() : std::make_unique<AvahiHomeNetwork>(), m_onNews);
    return *m_parts->watch;
}

void CServiceDiscovery::Announce(UINT nPort)
{
    Started().Network().Announce(&ServiceNames::ForPlayer, std::uint16_t(nPort));
}

void CServiceDiscovery::Withdraw()
{
    if (m_parts->watch)
        m_parts->watch->Network().Withdraw();
}

void CServiceDiscovery::Browse()
{
    // Called directly, this cancels a pending BrowseSoon, whose timer would otherwise browse
    // again.
    m_parts->browseSoon.stop();
    Started().Network().Browse();
}

void CServiceDiscovery::BrowseSoon()
{
    // Never reset, so a later call neither restarts the delay nor browses again.
    if (m_bBrowseSoon)
        return;
    m_bBrowseSoon = TRUE;
    m_parts->browseSoon.start(kBrowseDelayMs);
}

std::vector<CServiceDiscovery::Game> CServiceDiscovery::Games() const
{
    if (!m_parts->watch)
        return {};
    const std::vector<HomeNetwork::Game>& games = m_parts->watch->News().games;
    // One row for each game, in the same order: the loop pairs them by index.
    const std::vector<std::string> rows = GameList::Rows(games);
    std::vector<Game> shown;
    for (std::size_t i = 0; i < games.size(); ++i)
        shown.push_back(Game{CString(rows[i]), CString(games[i].host), games[i].nPort});
    return shown;
}

BOOL CServiceDiscovery::IsDaemonMissing() const
{
    if (!m_parts->watch)
        return FALSE;
    const HomeNetwork::Daemon daemon = m_parts->watch->News().daemon;
    return daemon == HomeNetwork::Daemon::NoBus || daemon == HomeNetwork::Daemon::Waiting;
}

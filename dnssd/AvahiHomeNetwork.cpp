// The thread takes the owner's latest wish (what to announce, whether to list, whether to end)
// whenever it is free of the daemon, so a daemon that answered nothing for a while finds only the
// last of what was asked meanwhile. It tells the owner how the home network stands whenever that
// changes, and nothing else.
#include "AvahiHomeNetwork.h"

#include <poll.h>

#include <mutex>
#include <utility>
#include <vector>

#include "AvahiFdPoll.h"
#include "ServiceDiscovery.h"
#include "posix/EventFd.h"

struct AvahiHomeNetwork::Shared {
    struct Wish {
        Namer namer;  // empty: nothing to announce
        std::uint16_t nPort = 0;
        std::uint64_t nOffer = 0;  // counts the owner's Announce and Withdraw calls
        bool bBrowse = false;
        bool bQuit = false;
    };

    std::mutex mutex;
    Wish wish;
    std::optional<News> news;
    EventFd wake;       // raised while a wish waits for the thread
    EventFd newsReady;  // raised while news waits for the owner
    EventFd done;       // raised once the thread has left the daemon
};

namespace {

// The threads whose owner went while a hung daemon held them, each with what it shares, until
// they end: nothing they use is freed under them, and all of it stays reachable for a leak
// checker at the process's exit. One per owner that went so: one in the window's program.
struct Strays {
    std::mutex mutex;
    std::vector<std::shared_ptr<void>> held;
};

Strays& TheStrays()
{
    // Never destroyed: a thread left behind may still end while the process exits.
    static auto* strays = new Strays;
    return *strays;
}

}  // namespace

AvahiHomeNetwork::AvahiHomeNetwork() : m_shared(std::make_shared<Shared>())
{
    m_thread = std::thread([shared = m_shared] {
        Run(*shared);
        Strays& strays = TheStrays();
        std::lock_guard lock(strays.mutex);
        shared->done.Raise();
        std::erase(strays.held, shared);
    });
}

AvahiHomeNetwork::~AvahiHomeNetwork()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->wish.bQuit = true;
        m_shared->wake.Raise();
    }
    if (!m_shared->done.Await(kCloseBound)) {
        Strays& strays = TheStrays();
        std::lock_guard lock(strays.mutex);
        if (!m_shared->done.IsRaised()) {
            strays.held.push_back(m_shared);
            m_thread.detach();
            return;
        }
    }
    m_thread.join();
}

void AvahiHomeNetwork::Announce(Namer namer, std::uint16_t nPort)
{
    Ask(std::move(namer), nPort);
}

void AvahiHomeNetwork::Withdraw()
{
    Ask(nullptr, 0);
}

void AvahiHomeNetwork::Ask(Namer namer, std::uint16_t nPort)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->wish.namer = std::move(namer);
    m_shared->wish.nPort = nPort;
    ++m_shared->wish.nOffer;
    m_shared->wake.Raise();
}

void AvahiHomeNetwork::Browse()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->wish.bBrowse = true;
    m_shared->wake.Raise();
}

int AvahiHomeNetwork::NotifyFd() const
{
    return m_shared->newsReady.Get();
}

std::optional<HomeNetwork::News> AvahiHomeNetwork::TakeNews()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->newsReady.Lower();
    return std::exchange(m_shared->news, std::nullopt);
}

// Every call into the daemon below may wait on it; the shared lock is never held across one.
void AvahiHomeNetwork::Run(Shared& shared)
{
    AvahiFdPoll poll;
    ServiceDiscovery discovery(poll.Poll());
    std::uint64_t nOfferDone = 0;
    bool bBrowsing = false;
    News told;
    for (;;) {
        Shared::Wish wish;
        {
            std::lock_guard lock(shared.mutex);
            shared.wake.Lower();
            wish = shared.wish;
        }
        if (wish.bQuit)
            break;
        if (wish.bBrowse && !bBrowsing) {
            bBrowsing = true;
            discovery.Browse();
        }
        if (wish.nOffer != nOfferDone) {
            nOfferDone = wish.nOffer;
            if (wish.namer)
                discovery.Announce(wish.namer(), wish.nPort);
            else
                discovery.Withdraw();
        }
        if (News now = discovery.Report(); now != told) {
            told = now;
            std::lock_guard lock(shared.mutex);
            shared.news = std::move(now);
            shared.newsReady.Raise();
        }
        std::vector<pollfd> waits = {{shared.wake.Get(), POLLIN, 0}};
        poll.AddWaits(waits);
        if (::poll(waits.data(), nfds_t(waits.size()), poll.NextTimeoutMs()) >= 0)
            poll.Dispatch(waits, 1);
    }
}

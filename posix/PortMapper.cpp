// Offers port mapping off the caller's thread. Maps onto one worker thread per mapper that takes
// the latest wish (map a port, unmap, quit) from an eventfd, talks to the router through
// UpnpGateway or NatPmpGateway under Deadlines that the next wish interrupts, and hands News
// back through a second eventfd. Leaves out retrying a mapping that failed: the caller decides.
#include "PortMapper.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <mutex>
#include <system_error>

#include "Deadline.h"
#include "NatPmpGateway.h"
#include "UniqueFd.h"
#include "UpnpGateway.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kViaUpnp = "UPnP";
constexpr const char* kViaNatPmp = "NAT-PMP";

UniqueFd MakeEventFd()
{
    UniqueFd fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!fd.IsOpen())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    return fd;
}

void Raise(const UniqueFd& fd)
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(fd.Get(), &one, sizeof one);
}

void Lower(const UniqueFd& fd)
{
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(fd.Get(), &count, sizeof count);
}

// What the owner wants now; each call of Map or Unmap makes a new generation.
struct Wish {
    std::optional<std::uint16_t> port;
    bool bQuit = false;
    std::uint64_t nGeneration = 0;
};

// A mapping the router holds, or may hold when the request went out but no answer came.
struct Holding {
    std::uint16_t port = 0;
    std::string via;
    std::optional<UpnpGateway> upnp;
    std::string externalAddress;
    int nExternalPort = 0;
    bool bConfirmed = false;
    Clock::time_point renewAt{};
    Clock::time_point leaseEnds{};

    void StartLease(std::chrono::seconds lifetime)
    {
        const auto now = Clock::now();
        renewAt = now + lifetime / 2;
        leaseEnds = now + lifetime;
    }

    bool ShowsLike(const Holding& other) const
    {
        return via == other.via && externalAddress == other.externalAddress &&
               nExternalPort == other.nExternalPort;
    }
};

struct Attempt {
    std::optional<Holding> holding;
    bool bPortTaken = false;
    bool bRouterAnswered = false;
    std::string why;
};

}  // namespace

struct PortMapper::Shared {
    std::mutex mutex;
    Wish wish;
    std::deque<News> news;
    UniqueFd wakeFd = MakeEventFd();  // readable while a wish waits for the worker
    UniqueFd newsFd = MakeEventFd();  // readable while news waits for the owner
};

class PortMapper::Worker {
public:
    Worker(Shared& shared, std::chrono::seconds lease) : m_shared(shared), m_lease(lease) {}

    void Run()
    {
        for (;;) {
            const Wish wish = NextWish();
            if (wish.bQuit)
                break;
            if (wish.nGeneration != m_nGenerationDone) {
                m_nGenerationDone = wish.nGeneration;
                Apply(wish.port);
            } else if (m_holding && Clock::now() >= m_holding->renewAt) {
                Renew();
            }
        }
        // The owner is waiting: one try, bounded, that no later wish may cut short.
        if (m_holding)
            Release(Deadline(kRemovalBound));
    }

private:
    // Blocks until a wish not yet taken arrives or the renewal falls due.
    Wish NextWish()
    {
        for (;;) {
            {
                std::lock_guard lock(m_shared.mutex);
                if (m_shared.wish.bQuit || m_shared.wish.nGeneration != m_nGenerationDone) {
                    Lower(m_shared.wakeFd);
                    return m_shared.wish;
                }
                if (m_holding && Clock::now() >= m_holding->renewAt)
                    return m_shared.wish;
            }
            pollfd wake{m_shared.wakeFd.Get(), POLLIN, 0};
            ::poll(&wake, 1, MillisecondsUntilRenewal());
        }
    }

    int MillisecondsUntilRenewal() const
    {
        if (!m_holding)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_holding->renewAt - Clock::now());
        return int(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX));
    }

    bool Interrupted() const
    {
        return Deadline(std::chrono::milliseconds(0), m_shared.wakeFd.Get()).Interrupted();
    }

    void Apply(std::optional<std::uint16_t> port)
    {
        if (m_holding && m_holding->port != port) {
            std::string why = Release(Deadline(kRemovalBound, m_shared.wakeFd.Get()));
            if (m_holding)
                return;
            Publish({News::Kind::Removed, "", 0, "", why});
        } else if (!port) {
            Publish({News::Kind::Removed, "", 0, "", ""});
        }
        // Asked again for the port it already holds, the mapper keeps renewing what stands.
        if (port && m_holding && m_holding->bConfirmed)
            Publish(Mapped(*m_holding));
        else if (port)
            Establish(*port);
    }

    void Establish(std::uint16_t port)
    {
        Attempt attempt = MakeMapping(port);
        if (attempt.holding)
            m_holding = attempt.holding;
        if (Interrupted())
            return;
        if (attempt.holding) {
            Publish(Mapped(*m_holding));
        } else {
            // A mapping that an interrupted attempt may have left is not renewed; its lease ends it.
            m_holding.reset();
            Publish({News::Kind::Failed, "", 0, "", attempt.why, attempt.bRouterAnswered});
        }
    }

    // Asks again for the mapping held; news only when what friends should use has changed, or
    // when the old lease ran out before any renewal succeeded.
    void Renew()
    {
        Attempt attempt = MakeMapping(m_holding->port);
        if (attempt.holding && attempt.holding->bConfirmed) {
            const bool bChanged = !attempt.holding->ShowsLike(*m_holding);
            m_holding = attempt.holding;
            if (bChanged)
                Publish(Mapped(*m_holding));
            return;
        }
        if (Interrupted())
            return;
        const auto now = Clock::now();
        if (now >= m_holding->leaseEnds) {
            m_holding.reset();
            Publish({News::Kind::Failed, "", 0, "", "the router no longer renews the mapping: " + attempt.why,
                     attempt.bRouterAnswered});
            return;
        }
        m_holding->renewAt = std::min(now + kRenewalRetry, m_holding->leaseEnds);
    }

    Attempt MakeMapping(std::uint16_t port)
    {
        Attempt upnp = MapOverUpnp(port);
        if (upnp.holding || upnp.bPortTaken || Interrupted())
            return upnp;
        Attempt natpmp = MapOverNatPmp(port);
        if (!natpmp.holding) {
            natpmp.why = "UPnP: " + upnp.why + "; NAT-PMP: " + natpmp.why;
            natpmp.bRouterAnswered = natpmp.bRouterAnswered || upnp.bRouterAnswered;
        }
        return natpmp;
    }

    Attempt MapOverUpnp(std::uint16_t port)
    {
        Attempt attempt;
        const Deadline search(kDiscoveryBound, m_shared.wakeFd.Get());
        const Deadline control(kUpnpBound, m_shared.wakeFd.Get());
        auto gateway = UpnpGateway::Find(search, control, attempt.why);
        if (!gateway)
            return attempt;
        attempt.bRouterAnswered = true;
        const auto external = gateway->ExternalAddress(control);
        if (!external.bOk) {
            attempt.why = external.why;
            return attempt;
        }
        const auto added = gateway->AddMapping(port, kDescription, m_lease, control);
        attempt.bPortTaken = added.bPortTaken;
        attempt.why = added.bPortTaken
                          ? "port " + std::to_string(port) + " is taken on the router: " + added.why
                          : added.why;
        // Cut short after the request went out, the router may have made the mapping all the same.
        if (added.bOk || control.Interrupted()) {
            attempt.holding = Holding{port, kViaUpnp, std::move(gateway), external.value, port, added.bOk};
            attempt.holding->StartLease(m_lease);
        }
        return attempt;
    }

    Attempt MapOverNatPmp(std::uint16_t port)
    {
        Attempt attempt;
        const Deadline deadline(kNatPmpBound, m_shared.wakeFd.Get());
        const auto mapping = NatPmpGateway::Map(port, m_lease, deadline);
        attempt.why = mapping.why;
        attempt.bRouterAnswered = mapping.bAnswered;
        const auto lifetime = mapping.lifetime.count() > 0 ? mapping.lifetime : m_lease;
        if (mapping.bOk || deadline.Interrupted()) {
            attempt.holding = Holding{
                port, kViaNatPmp, std::nullopt, mapping.externalAddress, mapping.nExternalPort, mapping.bOk};
            attempt.holding->StartLease(lifetime);
        }
        return attempt;
    }

    // Removes the mapping held; it stays held only when the deadline was interrupted before the
    // router answered. Returns why the router did not confirm, or an empty text.
    std::string Release(const Deadline& deadline)
    {
        std::string why;
        bool bRemoved = false;
        if (m_holding->upnp) {
            const auto answer =
                m_holding->upnp->DeleteMapping(std::uint16_t(m_holding->nExternalPort), deadline);
            bRemoved = answer.bOk;
            why = answer.why;
        } else {
            bRemoved = NatPmpGateway::Unmap(m_holding->port, deadline, why);
        }
        if (bRemoved || !deadline.Interrupted())
            m_holding.reset();
        if (!bRemoved && !why.empty())
            why = "the router did not confirm the removal, so the mapping may stand until its lease ends: " +
                  why;
        return bRemoved ? std::string() : why;
    }

    static News Mapped(const Holding& holding)
    {
        return {News::Kind::Mapped, holding.externalAddress, holding.nExternalPort, holding.via, ""};
    }

    // News of a request that a newer one has replaced is dropped: the owner asked for something
    // else since.
    void Publish(News news)
    {
        std::lock_guard lock(m_shared.mutex);
        if (m_shared.wish.nGeneration != m_nGenerationDone)
            return;
        m_shared.news.push_back(std::move(news));
        Raise(m_shared.newsFd);
    }

    Shared& m_shared;
    const std::chrono::seconds m_lease;
    std::uint64_t m_nGenerationDone = 0;
    std::optional<Holding> m_holding;
};

PortMapper::PortMapper(std::chrono::seconds lease) : m_shared(std::make_unique<Shared>())
{
    m_thread = std::thread([shared = m_shared.get(), lease] { Worker(*shared, lease).Run(); });
}

PortMapper::~PortMapper()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->wish.bQuit = true;
        Raise(m_shared->wakeFd);
    }
    m_thread.join();
}

void PortMapper::Map(std::uint16_t port)
{
    Ask(port);
}

void PortMapper::Unmap()
{
    Ask(std::nullopt);
}

void PortMapper::Ask(std::optional<std::uint16_t> port)
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->wish.port = port;
    ++m_shared->wish.nGeneration;
    m_shared->news.clear();
    Lower(m_shared->newsFd);
    Raise(m_shared->wakeFd);
}

int PortMapper::NotifyFd() const
{
    return m_shared->newsFd.Get();
}

std::optional<PortMapper::News> PortMapper::TakeNews()
{
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->news.empty())
        return std::nullopt;
    News news = std::move(m_shared->news.front());
    m_shared->news.pop_front();
    if (m_shared->news.empty())
        Lower(m_shared->newsFd);
    return news;
}

// Offers port mapping off the caller's thread. Maps onto one worker thread per mapper that takes
// the latest wish (map a port, unmap, quit) from an eventfd, talks to the Gateway, and hands News
// back through a second eventfd. A new wish cuts short only the questions that change nothing at
// the router; a request that may change it is seen through, so that the worker always knows what
// the router granted. Leaves out retrying a mapping that failed: the caller decides.
#include "PortMapper.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>

#include "HomeGateway.h"
#include "posix/Deadline.h"
#include "posix/EventFd.h"

namespace {

using Clock = std::chrono::steady_clock;
using GatewayKind = GatewayAnswer::Kind;

// Long enough for every step of the real gateway, which bounds each step itself.
constexpr auto kAddBound = HomeGateway::kUpnpBound + HomeGateway::kNatPmpBound;

// What the owner wants now; each call of Map or Unmap makes a new generation.
struct Wish {
    std::optional<std::uint16_t> port;
    bool bQuit = false;
    std::uint64_t nGeneration = 0;
};

using News = PortMapper::News;

News Mapped(const Grant& grant)
{
    News news;
    news.kind = News::Kind::Mapped;
    if (grant.externalAddress) {
        news.externalAddress = Ipv4Text(*grant.externalAddress);
        news.externalReach = ReachOfIpv4(*grant.externalAddress);
    }
    news.nExternalPort = grant.nExternalPort;
    news.via = grant.via;
    return news;
}

News Failed(const GatewayAnswer& answer, const std::string& why)
{
    News news;
    news.why = why;
    news.bRouterAnswered = answer.RouterAnswered();
    return news;
}

News Removed(std::string why)
{
    News news;
    news.kind = News::Kind::Removed;
    news.why = std::move(why);
    return news;
}

// What a friend sees of a grant: a renewal that changes none of it is no news.
bool SameForFriends(const Grant& one, const Grant& other)
{
    return one.via == other.via && one.externalAddress == other.externalAddress &&
           one.nExternalPort == other.nExternalPort;
}

}  // namespace

struct PortMapper::Shared {
    std::mutex mutex;
    Wish wish;
    std::deque<News> news;
    EventFd wakeFd;  // raised while a wish waits for the worker
    EventFd quitFd;  // raised once the owner is going
    EventFd newsFd;  // raised while news waits for the owner
};

class PortMapper::Worker {
public:
    Worker(Shared& shared, std::unique_ptr<Gateway> gateway, Timing timing)
        : m_shared(shared), m_gateway(std::move(gateway)), m_timing(timing)
    {
    }

    void Run()
    {
        for (;;) {
            const Wish wish = NextWish();
            if (wish.bQuit)
                break;
            if (wish.nGeneration != m_nGenerationDone) {
                m_nGenerationDone = wish.nGeneration;
                Apply(wish.port);
            } else {
                Renew();
            }
        }
        if (m_granted)
            Release();
    }

private:
    // Blocks until a wish not yet taken arrives or the renewal falls due.
    Wish NextWish()
    {
        for (;;) {
            {
                std::lock_guard lock(m_shared.mutex);
                if (m_shared.wish.bQuit || m_shared.wish.nGeneration != m_nGenerationDone) {
                    m_shared.wakeFd.Lower();
                    return m_shared.wish;
                }
                if (m_granted && Clock::now() >= m_renewAt)
                    return m_shared.wish;
            }
            pollfd wake{m_shared.wakeFd.Get(), POLLIN, 0};
            ::poll(&wake, 1, MillisecondsUntilRenewal());
        }
    }

    int MillisecondsUntilRenewal() const
    {
        if (!m_granted)
            return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_renewAt - Clock::now());
        return int(std::clamp<std::int64_t>(left.count(), 0, INT32_MAX));
    }

    void Apply(std::optional<std::uint16_t> port)
    {
        if (m_granted && m_granted->nInternalPort != port) {
            std::string why = Release();
            if (!port)
                Publish(Removed(std::move(why)));
        } else if (!port) {
            Publish(Removed(""));
        }
        if (!port)
            return;
        // Asked again for the port it holds, the mapper keeps renewing what stands.
        if (m_granted)
            Publish(Mapped(*m_granted));
        else
            Establish(*port);
    }

    GatewayAnswer Add(std::uint16_t port)
    {
        // Only the end of the program cuts short the request that may create the mapping.
        const Deadline asking(kAddBound, m_shared.wakeFd.Get());
        const Deadline changing(kAddBound, m_shared.quitFd.Get());
        GatewayAnswer answer = m_gateway->Add(port, m_timing.lease, asking, changing);
        if (answer.kind == GatewayKind::Done && (!answer.grant || answer.grant->nExternalPort == 0))
            answer = {GatewayKind::Refused, std::nullopt, "the router granted no port"};
        return answer;
    }

    void Establish(std::uint16_t port)
    {
        const GatewayAnswer answer = Add(port);
        if (answer.kind == GatewayKind::Done) {
            Hold(*answer.grant);
            Publish(Mapped(*m_granted));
        } else if (answer.kind != GatewayKind::Cut) {
            Publish(Failed(answer, answer.why));
        }
    }

    // Asks again for the mapping held; news only when what friends should use has changed, or
    // when the old lease ran out before any renewal succeeded.
    void Renew()
    {
        const GatewayAnswer answer = Add(m_granted->nInternalPort);
        if (answer.kind == GatewayKind::Done) {
            const bool bChanged = !SameForFriends(*answer.grant, *m_granted);
            Hold(*answer.grant);
            if (bChanged)
                Publish(Mapped(*m_granted));
            return;
        }
        if (answer.kind == GatewayKind::Cut)
            return;
        // Its server may have moved; the next try looks for the router afresh.
        m_gateway->Forget();
        const auto now = Clock::now();
        if (now >= m_leaseEnds) {
            m_granted.reset();
            Publish(Failed(answer, "the router no longer renews the mapping: " + answer.why));
            return;
        }
        m_renewAt = std::min(now + m_timing.renewalRetry, m_leaseEnds);
    }

    void Hold(const Grant& grant)
    {
        m_granted = grant;
        const auto lifetime = grant.lifetime.count() > 0 ? grant.lifetime : m_timing.lease;
        const auto now = Clock::now();
        m_renewAt = now + std::max<Clock::duration>(lifetime / 2, m_timing.minRenewal);
        m_leaseEnds = now + lifetime;
    }

    // Takes back what the router granted, within the removal bound whatever else is asked
    // meanwhile; a removal that fails looks for the router afresh (it may have restarted
    // elsewhere) and tries once more. Returns why the router did not confirm, or an empty text.
    std::string Release()
    {
        const Deadline deadline(kRemovalBound);
        GatewayAnswer answer = m_gateway->Remove(*m_granted, deadline);
        if (answer.kind != GatewayKind::Done && !deadline.Passed()) {
            m_gateway->Forget();
            answer = m_gateway->Remove(*m_granted, deadline);
        }
        m_granted.reset();
        if (answer.kind == GatewayKind::Done)
            return {};
        return "the router did not confirm the removal, so the mapping may stand until its lease ends: " +
               answer.why;
    }

    // News of a request that a newer one has replaced is dropped: the owner asked for something
    // else since.
    void Publish(News news)
    {
        std::lock_guard lock(m_shared.mutex);
        if (m_shared.wish.nGeneration != m_nGenerationDone)
            return;
        m_shared.news.push_back(std::move(news));
        m_shared.newsFd.Raise();
    }

    Shared& m_shared;
    std::unique_ptr<Gateway> m_gateway;
    const Timing m_timing;
    std::uint64_t m_nGenerationDone = 0;
    // What the router granted and has not been asked to take back: the one thing removed.
    std::optional<Grant> m_granted;
    Clock::time_point m_renewAt{};
    Clock::time_point m_leaseEnds{};
};

PortMapper::PortMapper() : PortMapper(std::make_unique<HomeGateway>())
{
}

PortMapper::PortMapper(std::unique_ptr<Gateway> gateway) : PortMapper(std::move(gateway), Timing())
{
}

PortMapper::PortMapper(std::unique_ptr<Gateway> gateway, Timing timing) : m_shared(std::make_unique<Shared>())
{
    m_thread = std::thread([shared = m_shared.get(), gateway = std::move(gateway), timing]() mutable {
        Worker(*shared, std::move(gateway), timing).Run();
    });
}

PortMapper::~PortMapper()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->wish.bQuit = true;
        m_shared->quitFd.Raise();
        m_shared->wakeFd.Raise();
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
    m_shared->newsFd.Lower();
    m_shared->wakeFd.Raise();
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
        m_shared->newsFd.Lower();
    return news;
}

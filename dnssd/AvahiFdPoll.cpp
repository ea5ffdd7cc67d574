/*
 * Lets Avahi's client library run inside a caller's own poll loop, through a table of callbacks
 * that create, change and free watches on descriptors and timeouts. For each turn the caller notes
 * the size of its pollfd list, lets AddWaits append the watches, polls for at most NextTimeoutMs,
 * then passes the list and the noted size to Dispatch, which runs the callbacks that are due.
 * Watches and pollfds are matched by position alone, so the list must reach Dispatch in the order
 * AddWaits gave it.
 */
#include "AvahiFdPoll.h"

#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

// Freed entries stay in the lists, marked dead, until no dispatch runs over them: a callback may
// free any watch or timeout, its own included.
struct AvahiWatch {
    int fd;
    AvahiWatchEvent events;
    AvahiWatchCallback callback;
    void* userdata;
    // Nonzero only while this watch's callback runs.
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    bool bDead = false;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback;
    void* userdata;
    // Empty while the timeout is disabled or has already fired.
    std::optional<Clock::time_point> due;
    bool bDead = false;
};

struct AvahiFdPoll::State {
    static State* Of(const AvahiPoll* api) { return static_cast<State*>(api->userdata); }

    AvahiPoll poll{};
    std::vector<std::unique_ptr<AvahiWatch>> watches;
    std::vector<std::unique_ptr<AvahiTimeout>> timeouts;
    // A count, not a flag, so a dispatch started from within a callback does not sweep under the
    // outer one.
    int nDispatching = 0;

    void Sweep()
    {
        if (nDispatching > 0)
            return;
        std::erase_if(watches, [](const auto& w) { return w->bDead; });
        std::erase_if(timeouts, [](const auto& t) { return t->bDead; });
    }
};

namespace {

// Avahi's times are absolute, on the wall clock; the loop waits on the steady clock.
std::optional<Clock::time_point> DueAt(const struct timeval* tv)
{
    if (!tv)
        return std::nullopt;
    // avahi_age is negative for a time still ahead: two seconds ahead gives -2000000, so a wait of
    // 2000000 microseconds. A time already past gives a wait of 0.
    const AvahiUsec wait = std::max<AvahiUsec>(-avahi_age(tv), 0);
    return Clock::now() + std::chrono::microseconds(wait);
}

AvahiWatch* WatchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback,
                     void* userdata)
{
    auto watch = std::make_unique<AvahiWatch>(AvahiWatch{fd, event, callback, userdata});
    // Avahi keeps this raw pointer; it stays valid when the vector grows, since only the
    // unique_ptr moves.
    AvahiWatch* w = watch.get();
    AvahiFdPoll::State::Of(api)->watches.push_back(std::move(watch));
    return w;
}

void WatchUpdate(AvahiWatch* w, AvahiWatchEvent event)
{
    w->events = event;
}

AvahiWatchEvent WatchGetEvents(AvahiWatch* w)
{
    return w->happened;
}

AvahiTimeout* TimeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata)
{
    auto timeout = std::make_unique<AvahiTimeout>(AvahiTimeout{callback, userdata, DueAt(tv)});
    AvahiTimeout* t = timeout.get();
    AvahiFdPoll::State::Of(api)->timeouts.push_back(std::move(timeout));
    return t;
}

void TimeoutUpdate(AvahiTimeout* t, const struct timeval* tv)
{
    t->due = DueAt(tv);
}

}  // namespace

AvahiFdPoll::AvahiFdPoll() : m_state(std::make_unique<State>())
{
    // A freed entry is only marked: it is swept once no dispatch is running over the lists.
    m_state->poll.userdata = m_state.get();
    m_state->poll.watch_new = WatchNew;
    m_state->poll.watch_update = WatchUpdate;
    m_state->poll.watch_get_events = WatchGetEvents;
    m_state->poll.watch_free = [](AvahiWatch* w) { w->bDead = true; };
    m_state->poll.timeout_new = TimeoutNew;
    m_state->poll.timeout_update = TimeoutUpdate;
    m_state->poll.timeout_free = [](AvahiTimeout* t) { t->bDead = true; };
}

AvahiFdPoll::~AvahiFdPoll() = default;

const AvahiPoll* AvahiFdPoll::Poll() const
{
    return &m_state->poll;
}

void AvahiFdPoll::AddWaits(std::vector<pollfd>& waits) const
{
    // Sweeping before listing keeps freed watches, whose descriptors may be closed by now, out of
    // the poll.
    m_state->Sweep();
    for (const auto& w : m_state->watches)
        waits.push_back(pollfd{w->fd, short(w->events & (AVAHI_WATCH_IN | AVAHI_WATCH_OUT)), 0});
}

int AvahiFdPoll::NextTimeoutMs() const
{
    std::optional<Clock::time_point> next;
    for (const auto& t : m_state->timeouts)
        if (!t->bDead && t->due && (!next || *t->due < *next))
            next = t->due;
    if (!next)
        return -1;
    // Rounded up, so that 0.3 ms left waits 1 ms instead of spinning on 0 until the time comes. An
    // overdue timeout gives 0, and one over a minute away merely costs an extra turn; -1 above
    // means poll may wait without limit.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
    return int(std::clamp<long long>(wait, 0, 60000));
}

void AvahiFdPoll::Dispatch(const std::vector<pollfd>& waits, std::size_t nFirst)
{
    State& state = *m_state;
    ++state.nDispatching;
    // Only the watches AddWaits listed, in its order; a watch made since then waits for the next turn.
    const std::size_t nListed = std::min(state.watches.size(), waits.size() - std::min(nFirst, waits.size()));
    for (std::size_t i = 0; i < nListed; ++i) {
        AvahiWatch* w = state.watches[i].get();
        const short revents = waits[nFirst + i].revents;
        // An earlier callback in this pass may have freed this watch. The descriptor check skips
        // an entry whose position now belongs to another descriptor.
        if (w->bDead || revents == 0 || waits[nFirst + i].fd != w->fd)
            continue;
        w->happened = AvahiWatchEvent(revents);
        w->callback(w, w->fd, w->happened, w->userdata);
        w->happened = AvahiWatchEvent(0);
    }
    // Taken once for the whole pass, after the watch callbacks, so a timeout they set to a later
    // time waits for another turn.
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < state.timeouts.size(); ++i) {
        AvahiTimeout* t = state.timeouts[i].get();
        if (t->bDead || !t->due || *t->due > now)
            continue;
        // A timeout runs once; its callback may set it again.
        t->due.reset();
        t->callback(t, t->userdata);
    }
    --state.nDispatching;
    state.Sweep();
}

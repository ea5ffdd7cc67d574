/*
 * Hands Avahi a table of functions that turn its requests into Qt objects. A ready descriptor or
 * an expired timer then reaches Avahi's callback from the event loop, with the userdata given at
 * registration. Watches and timeouts are made by their New function and belong to Avahi until it
 * passes them to the matching Free.
 */
#include "AvahiQtPoll.h"

#include <QSocketNotifier>
#include <QTimer>
#include <avahi-common/timeval.h>
#include <avahi-common/watch.h>

#include <algorithm>
#include <memory>

// The watch of one descriptor. Avahi may free it from inside its own callback, which Qt allows:
// a notifier deleted while it emits is not touched again.
struct AvahiWatch {
    int fd;
    AvahiWatchCallback callback;
    void* userdata;
    std::unique_ptr<QSocketNotifier> reads;
    std::unique_ptr<QSocketNotifier> writes;
    AvahiWatchEvent happened = AvahiWatchEvent(0);
};

struct AvahiTimeout {
    AvahiTimeout(AvahiTimeoutCallback pCallback, void* pUserdata) : callback(pCallback), userdata(pUserdata)
    {
    }

    AvahiTimeoutCallback callback;
    void* userdata;
    QTimer timer;
};

struct AvahiQtPoll::Api {
    AvahiPoll poll{};
};

namespace {

// One short, named seam: the notifier's activation becomes the watch's callback.
void Notify(AvahiWatch* w, AvahiWatchEvent event)
{
    // Stored before the call, since the callback may ask for it through WatchGetEvents; nothing
    // may touch the watch afterwards, as the callback may have freed it.
    w->happened = event;
    w->callback(w, w->fd, event, w->userdata);
}

void Enable(AvahiWatch* w, AvahiWatchEvent event)
{
    w->reads->setEnabled((event & AVAHI_WATCH_IN) != 0);
    w->writes->setEnabled((event & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* WatchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback,
                     void* userdata)
{
    auto* w =
        new AvahiWatch{fd, callback, userdata, std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read),
                       std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write)};
    QObject::connect(w->reads.get(), &QSocketNotifier::activated, [w] { Notify(w, AVAHI_WATCH_IN); });
    QObject::connect(w->writes.get(), &QSocketNotifier::activated, [w] { Notify(w, AVAHI_WATCH_OUT); });
    // Notifiers made with a descriptor start enabled, so a direction not asked for must be
    // switched off before the event loop runs again.
    Enable(w, event);
    return w;
}

void WatchUpdate(AvahiWatch* w, AvahiWatchEvent event)
{
    Enable(w, event);
}

AvahiWatchEvent WatchGetEvents(AvahiWatch* w)
{
    return w->happened;
}

void WatchFree(AvahiWatch* w)
{
    delete w;
}

// Avahi's times are absolute, on the wall clock.
void Arm(AvahiTimeout* t, const struct timeval* tv)
{
    // No time means disarmed: the timeout itself stays, and a later update can start it again.
    if (!tv) {
        t->timer.stop();
        return;
    }
    // avahi_age is positive for a past time, so its negation is the wait in microseconds. It is
    // rounded up to milliseconds: 1500 becomes 2, and a time already past becomes 0. The cap of
    // one day keeps the value within int.
    const AvahiUsec wait = -avahi_age(tv);
    t->timer.start(int(std::clamp<AvahiUsec>((wait + 999) / 1000, 0, 24 * 60 * 60 * 1000)));
}

AvahiTimeout* TimeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata)
{
    auto* t = new AvahiTimeout(callback, userdata);
    t->timer.setSingleShot(true);
    QObject::connect(&t->timer, &QTimer::timeout, [t] { t->callback(t, t->userdata); });
    Arm(t, tv);
    return t;
}

void TimeoutUpdate(AvahiTimeout* t, const struct timeval* tv)
{
    Arm(t, tv);
}

void TimeoutFree(AvahiTimeout* t)
{
    delete t;
}

}  // namespace

AvahiQtPoll::AvahiQtPoll() : m_pApi(new Api)
{
    m_pApi->poll = AvahiPoll{this,      WatchNew,   WatchUpdate,   WatchGetEvents,
                             WatchFree, TimeoutNew, TimeoutUpdate, TimeoutFree};
}

AvahiQtPoll::~AvahiQtPoll()
{
    delete m_pApi;
}

const AvahiPoll* AvahiQtPoll::Poll() const
{
    return &m_pApi->poll;
}

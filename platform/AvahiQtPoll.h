// AvahiQtPoll: Avahi's poll interface (AvahiPoll) on Qt's event loop, so that the Avahi client
// runs on the window's own thread without a thread of its own that waits. A watch maps onto one
// QSocketNotifier per direction asked for, a timeout onto a single-shot QTimer. Leaves out
// nothing Avahi asks of a poll interface.
#pragma once

struct AvahiPoll;

class AvahiQtPoll {
public:
    AvahiQtPoll();
    ~AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll&) = delete;
    AvahiQtPoll& operator=(const AvahiQtPoll&) = delete;

    // For avahi_client_new; valid for the life of this object, which must outlast the client.
    const AvahiPoll* Poll() const;

private:
    struct Api;
    Api* m_pApi;
};

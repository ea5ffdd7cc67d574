// AvahiFdPoll: Avahi's poll interface (AvahiPoll) for a thread that runs its own poll() loop, as
// the home network's thread does (AvahiHomeNetwork): the loop adds the descriptors Avahi watches
// to its own, waits no longer than Avahi's next timeout, and hands back what poll() found. The one
// poll interface the programs give Avahi. Maps onto poll(2) and the steady clock. Leaves out
// locking: everything runs on the loop's thread.
#pragma once

#include <poll.h>

#include <memory>
#include <vector>

struct AvahiPoll;

class AvahiFdPoll {
public:
    AvahiFdPoll();
    ~AvahiFdPoll();
    AvahiFdPoll(const AvahiFdPoll&) = delete;
    AvahiFdPoll& operator=(const AvahiFdPoll&) = delete;

    // For avahi_client_new; valid for the life of this object, which must outlast the client.
    const AvahiPoll* Poll() const;

    // Appends one entry per watched descriptor to the loop's own.
    void AddWaits(std::vector<pollfd>& waits) const;
    // The milliseconds until the next timeout falls due, or -1 when none is set.
    int NextTimeoutMs() const;
    // Runs the watches whose descriptors poll() found ready among waits[nFirst...], where
    // AddWaits put them, then the timeouts that have fallen due.
    void Dispatch(const std::vector<pollfd>& waits, std::size_t nFirst);

    // The lists of watches and timeouts behind the interface.
    struct State;

private:
    std::unique_ptr<State> m_state;
};

// EventFd: a flag that one thread raises and another waits for in poll() along with its other
// descriptors. Maps onto an eventfd(2), readable while raised. Leaves out counting: raised twice
// is raised once.
#pragma once

#include <chrono>

#include "UniqueFd.h"

class EventFd {
public:
    // Throws std::system_error when the system gives no eventfd.
    EventFd();

    int Get() const { return m_fd.Get(); }
    void Raise() const;
    void Lower() const;
    bool IsRaised() const { return Await(std::chrono::milliseconds(0)); }
    // Waits until it is raised, at most `bound`; whether it is.
    bool Await(std::chrono::milliseconds bound) const;

private:
    UniqueFd m_fd;
};

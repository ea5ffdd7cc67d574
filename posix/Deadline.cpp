// Offers bounded, interruptible waits on sockets for the router clients. Maps onto poll() and
// the steady clock; leaves out any wait on more than one socket at a time.
#include "Deadline.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

Deadline::Deadline(std::chrono::milliseconds budget, int interruptFd)
    : m_end(Clock::now() + budget), m_interruptFd(interruptFd)
{
}

bool Deadline::WaitFor(int fd, short events, std::chrono::milliseconds cap) const
{
    const auto until = std::min(m_end, Clock::now() + std::min(cap, Remaining()));
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || Interrupted())
            return false;
        pollfd fds[2] = {{fd, events, 0}, {m_interruptFd, POLLIN, 0}};
        const int ready = ::poll(fds, m_interruptFd >= 0 ? 2 : 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        // An error or hang-up on fd counts as ready: the call that follows reports it.
        return ready > 0 && fds[0].revents != 0;
    }
}

bool Deadline::Interrupted() const
{
    if (m_interruptFd < 0)
        return false;
    pollfd interrupt{m_interruptFd, POLLIN, 0};
    return ::poll(&interrupt, 1, 0) > 0;
}

std::chrono::milliseconds Deadline::Remaining() const
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_end - Clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

Deadline Deadline::Within(std::chrono::milliseconds budget) const
{
    return Deadline(std::min(m_end, Clock::now() + budget), m_interruptFd);
}

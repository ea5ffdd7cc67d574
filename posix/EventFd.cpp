/*
 * Keeps a flag in an eventfd's kernel counter: Raise adds one, Lower reads it back to zero, and
 * Await only polls, so the flag stays raised until Lower.
 */
#include "EventFd.h"

#include <poll.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <system_error>

EventFd::EventFd() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (!m_fd.IsOpen())
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

void EventFd::Raise() const
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_fd.Get(), &one, sizeof one);
}

void EventFd::Lower() const
{
    std::uint64_t count = 0;
    // Non-blocking, so lowering a flag that is not raised returns at once.
    [[maybe_unused]] const ssize_t read = ::read(m_fd.Get(), &count, sizeof count);
}

bool EventFd::Await(std::chrono::milliseconds bound) const
{
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        pollfd raised{m_fd.Get(), POLLIN, 0};
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Rounding up turns 0.4 ms left into 1; the clamp matters because poll() takes a negative
        // timeout as endless.
        const int ready = ::poll(&raised, 1, int(std::max<std::int64_t>(left.count(), 0)));
        if (ready >= 0 || errno != EINTR)
            return ready > 0;
    }
}

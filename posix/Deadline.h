// Deadline: a time limit for one step of talking to a router, which the owner of the step can
// also cut short by making a file descriptor readable. Maps onto poll() on the steady clock.
// Leaves out signals: an interrupted poll() is simply resumed with the time that is left.
#pragma once

#include <chrono>

class Deadline {
public:
    using Clock = std::chrono::steady_clock;

    // interruptFd, when given, ends every wait as soon as it is readable; it is never read here.
    explicit Deadline(std::chrono::milliseconds budget, int interruptFd = -1);

    // Waits until fd reports one of events, at most `cap` and never past the deadline or an
    // interruption. True only when fd is ready.
    bool WaitFor(int fd, short events,
                 std::chrono::milliseconds cap = std::chrono::milliseconds::max()) const;
    // The time is up or the owner interrupted: the step should give up.
    bool Passed() const { return Expired() || Interrupted(); }
    bool Expired() const { return Clock::now() >= m_end; }
    bool Interrupted() const;
    std::chrono::milliseconds Remaining() const;
    // A deadline for one step of this one: it ends at most `budget` from now, never later than
    // this one, and the same owner can cut it short.
    Deadline Within(std::chrono::milliseconds budget) const;

private:
    Deadline(Clock::time_point end, int interruptFd) : m_end(end), m_interruptFd(interruptFd) {}

    Clock::time_point m_end;
    int m_interruptFd;
};

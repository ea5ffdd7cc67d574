// AvahiHomeNetwork: the home network through the system's avahi-daemon, on a thread of its own,
// so that a daemon or a system bus that hangs holds up nobody who asks: whoever asks sets the
// latest wish and returns at once, and news comes back through an eventfd. Maps onto
// ServiceDiscovery (libavahi-client) driven by AvahiFdPoll on that thread; the announcement's
// name is made there too. Leaves out everything HomeNetwork leaves out.
#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "HomeNetwork.h"

class AvahiHomeNetwork : public HomeNetwork {
public:
    // Closing waits at most this long for the thread to leave the daemon. A thread that a hung
    // daemon or bus holds is left to end by itself, or with the process; the daemon withdraws the
    // announcement of a client that went.
    static constexpr std::chrono::milliseconds kCloseBound{100};

    AvahiHomeNetwork();
    ~AvahiHomeNetwork() override;
    AvahiHomeNetwork(const AvahiHomeNetwork&) = delete;
    AvahiHomeNetwork& operator=(const AvahiHomeNetwork&) = delete;

    void Announce(Namer namer, std::uint16_t nPort) override;
    void Withdraw() override;
    void Browse() override;
    int NotifyFd() const override;
    std::optional<News> TakeNews() override;

private:
    // What the owner and the thread share: the thread holds it too, so that a thread left behind
    // finds it whole.
    struct Shared;
    static void Run(Shared& shared);
    void Ask(Namer namer, std::uint16_t nPort);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

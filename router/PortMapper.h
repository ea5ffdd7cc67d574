// PortMapper: asks the home router to forward one TCP port to this machine while a game is
// offered, renews that until told otherwise, and tells each outcome through a file descriptor
// that a poll loop or a socket notifier can watch. It is the one owner of what the router
// granted: it removes only a mapping it was granted, and it tells a mapping only once it stands.
// Maps onto a Gateway (the real one: UPnP IGD, then NAT-PMP) on a thread of its own whose every
// wait on the network is bounded. Leaves out UDP, IPv6 pinholes and picking another port when
// the router refuses this one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "AddressReach.h"
#include "Gateway.h"

class PortMapper {
public:
    // The router drops a mapping whose owner vanished within a lease.
    static constexpr std::chrono::seconds kLease{3600};
    // Each removal, and so closing the program, waits at most this long for the router.
    static constexpr std::chrono::milliseconds kRemovalBound{1000};
    // Whatever lease the router grants, it is asked again no more often than this.
    static constexpr std::chrono::milliseconds kMinRenewal{60000};
    // After a failed renewal the old lease still runs; the next try comes this much later.
    static constexpr std::chrono::milliseconds kRenewalRetry{60000};

    // The tests of renewal shorten these.
    struct Timing {
        std::chrono::seconds lease = kLease;
        std::chrono::milliseconds minRenewal = kMinRenewal;
        std::chrono::milliseconds renewalRetry = kRenewalRetry;
    };

    struct News {
        enum class Kind { Mapped, Failed, Removed };
        Kind kind = Kind::Failed;
        // Mapped: the router's address on the internet side, numeric, or empty when it named
        // none; and who can reach that address.
        std::string externalAddress;
        Reach externalReach = Reach::Nowhere;
        int nExternalPort = 0;         // Mapped: the port friends connect to there
        std::string via;               // Mapped: "UPnP" or "NAT-PMP"
        std::string why;               // Failed; Removed when the router did not confirm it
        bool bRouterAnswered = false;  // Failed: a router answered and refused, or none answered
    };

    // Talks to the home router.
    PortMapper();
    explicit PortMapper(std::unique_ptr<Gateway> gateway);
    PortMapper(std::unique_ptr<Gateway> gateway, Timing timing);
    // Removes a mapping it holds, waiting at most kRemovalBound for the router, and ends the
    // thread. An add still waiting for the router's answer is cut short and, its outcome
    // unknown, left to its lease.
    ~PortMapper();
    PortMapper(const PortMapper&) = delete;
    PortMapper& operator=(const PortMapper&) = delete;

    // Maps `port` outside to the same port here, then renews it; News: Mapped or Failed. Every
    // News answers the latest request: what is not yet taken of an earlier one is dropped. A
    // request that may already have changed the router is seen through before the next one.
    void Map(std::uint16_t port);
    // Removes the mapping, if any; News: Removed.
    void Unmap();

    // Readable while News waits.
    int NotifyFd() const;
    // The oldest News not taken yet, without waiting.
    std::optional<News> TakeNews();

private:
    struct Shared;
    class Worker;
    void Ask(std::optional<std::uint16_t> port);

    std::unique_ptr<Shared> m_shared;
    std::thread m_thread;
};

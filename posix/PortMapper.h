// PortMapper: asks the home router to forward one TCP port to this machine while a game is
// offered, renews that until told otherwise, and tells each outcome through a file descriptor
// that a poll loop or a socket notifier can watch. Maps onto UPnP IGD first and NAT-PMP second,
// on a thread of its own whose every wait on the network is bounded. Leaves out UDP, IPv6
// pinholes and picking another port when the router refuses this one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

class PortMapper {
public:
    // The router drops a mapping whose owner vanished within a lease; the mapper renews it at
    // half the lease while it holds one.
    static constexpr std::chrono::seconds kLease{3600};
    static constexpr const char* kDescription = "Quirnel";
    // The bounds of each attempt: the search for a UPnP router; the whole UPnP attempt, search,
    // description, external address and mapping; both NAT-PMP requests; and a removal.
    static constexpr std::chrono::milliseconds kDiscoveryBound{2000};
    static constexpr std::chrono::milliseconds kUpnpBound{5000};
    static constexpr std::chrono::milliseconds kNatPmpBound{2000};
    static constexpr std::chrono::milliseconds kRemovalBound{1000};
    // After a failed renewal the old lease still runs; the next try comes this much later.
    static constexpr std::chrono::seconds kRenewalRetry{60};

    struct News {
        enum class Kind { Mapped, Failed, Removed };
        Kind kind = Kind::Failed;
        std::string externalAddress;   // Mapped: the router's address on the internet side
        int nExternalPort = 0;         // Mapped: the port friends connect to there
        std::string via;               // Mapped: "UPnP" or "NAT-PMP"
        std::string why;               // Failed; Removed when the router did not confirm it
        bool bRouterAnswered = false;  // Failed: a router answered and refused, or none answered
    };

    // A shorter lease than kLease is for the tests of renewal.
    explicit PortMapper(std::chrono::seconds lease = kLease);
    // Removes a mapping it holds, waiting at most kRemovalBound for the router, and ends the
    // thread; whatever it was doing on the network is cut short first.
    ~PortMapper();
    PortMapper(const PortMapper&) = delete;
    PortMapper& operator=(const PortMapper&) = delete;

    // Maps `port` outside to the same port here, then renews it; News: Mapped or Failed. A new
    // request cuts short the one in progress: News not yet taken, and any that would still have
    // come of the earlier request, are dropped, so every News answers the latest request.
    void Map(std::uint16_t port);
    // Removes the mapping, if any; News: Removed.
    void Unmap();

    // Readable while News waits.
    int NotifyFd() const;
    // The oldest News not taken yet, without waiting.
    std::optional<News> TakeNews();

private:
    struct Shared;
    void Ask(std::optional<std::uint16_t> port);
    class Worker;

    std::unique_ptr<Shared> m_shared;
    std::thread m_thread;
};

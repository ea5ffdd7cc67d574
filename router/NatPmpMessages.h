// NatPmpMessages: the NAT-PMP requests this program sends and the answers it takes (RFC 6886),
// as pure functions. An answer counts only when it answers the request in hand: the same
// operation, the same inside port, a removal's answer only for a removal. Maps onto nothing but
// the standard library; leaves out UDP mappings and the PCP successor protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

inline constexpr std::uint16_t kNatPmpPort = 5351;

struct NatPmpRequest {
    enum class Kind { ExternalAddress, TcpMapping };
    Kind kind = Kind::ExternalAddress;
    std::uint16_t nInternalPort = 0;   // TcpMapping
    std::uint16_t nSuggestedPort = 0;  // TcpMapping; 0 with a lifetime of 0 removes
    std::uint32_t nLifetime = 0;       // TcpMapping, in seconds; 0 removes

    std::vector<std::uint8_t> Bytes() const;
};

struct NatPmpAnswer {
    std::uint16_t nResult = 0;          // 0 is success
    std::uint32_t externalAddress = 0;  // ExternalAddress, host byte order
    std::uint16_t nExternalPort = 0;    // TcpMapping
    std::uint32_t nLifetime = 0;        // TcpMapping, in seconds
};

// The result codes of RFC 6886.
inline constexpr std::uint16_t kNatPmpNotAuthorized = 2;
inline constexpr std::uint16_t kNatPmpNetworkFailure = 3;
inline constexpr std::uint16_t kNatPmpOutOfResources = 4;

// The answer a datagram gives to `request`, or nothing when it answers something else or is
// no NAT-PMP answer at all.
std::optional<NatPmpAnswer> NatPmpAnswerTo(const NatPmpRequest& request,
                                           std::span<const std::uint8_t> datagram);

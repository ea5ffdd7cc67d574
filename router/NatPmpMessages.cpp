#include "NatPmpMessages.h"

namespace {

constexpr std::uint8_t kVersion = 0;
constexpr std::uint8_t kAnswerBit = 128;
constexpr std::size_t kHeaderBytes = 8;  // version, operation, result, seconds since the router started
constexpr std::size_t kAddressAnswerBytes = 12;
constexpr std::size_t kMappingAnswerBytes = 16;

std::uint8_t Operation(NatPmpRequest::Kind kind)
{
    return kind == NatPmpRequest::Kind::ExternalAddress ? 0 : 2;
}

std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint16_t(bytes[at] << 8 | bytes[at + 1]);
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return std::uint32_t(Read16(bytes, at)) << 16 | Read16(bytes, at + 2);
}

void Put16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back(std::uint8_t(value >> 8));
    bytes.push_back(std::uint8_t(value));
}

}  // namespace

std::vector<std::uint8_t> NatPmpRequest::Bytes() const
{
    std::vector<std::uint8_t> bytes = {kVersion, Operation(kind)};
    if (kind == Kind::TcpMapping) {
        Put16(bytes, 0);  // reserved
        Put16(bytes, nInternalPort);
        Put16(bytes, nSuggestedPort);
        Put16(bytes, std::uint16_t(nLifetime >> 16));
        Put16(bytes, std::uint16_t(nLifetime));
    }
    return bytes;
}

std::optional<NatPmpAnswer> NatPmpAnswerTo(const NatPmpRequest& request,
                                           std::span<const std::uint8_t> datagram)
{
    if (datagram.size() < kHeaderBytes || datagram[0] != kVersion ||
        datagram[1] != (kAnswerBit | Operation(request.kind)))
        return std::nullopt;
    NatPmpAnswer answer;
    answer.nResult = Read16(datagram, 2);
    const bool bAddress = request.kind == NatPmpRequest::Kind::ExternalAddress;
    const std::size_t nSize = bAddress ? kAddressAnswerBytes : kMappingAnswerBytes;
    // A refusal may come short; a grant must be whole, and a mapping's must name this port.
    if (datagram.size() < nSize)
        return answer.nResult != 0 && bAddress ? std::optional(answer) : std::nullopt;
    if (bAddress) {
        answer.externalAddress = Read32(datagram, 8);
        return answer;
    }
    if (Read16(datagram, 8) != request.nInternalPort)
        return std::nullopt;
    answer.nExternalPort = Read16(datagram, 10);
    answer.nLifetime = Read32(datagram, 12);
    // An answer that grants when a removal was asked, or removes when a grant was, belongs to an
    // earlier request for the same port.
    if (answer.nResult == 0 && (answer.nLifetime == 0) != (request.nLifetime == 0))
        return std::nullopt;
    return answer;
}

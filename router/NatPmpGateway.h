// NatPmpGateway: one NAT-PMP exchange with the default route's gateway (RFC 6886): the request
// sent, sent again on the RFC's schedule, until the answer to it arrives or the Deadline passes.
// Maps onto a UDP socket connected to the gateway, so that the kernel lets no other device's
// datagram through, made anew for each exchange, so that no answer to an earlier one can arrive.
// Leaves out the announcements a gateway multicasts when its address changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "NatPmpMessages.h"
#include "posix/Deadline.h"

class NatPmpGateway {
public:
    struct Outcome {
        std::optional<NatPmpAnswer> answer;
        std::string why;  // when no answer came
    };

    static Outcome Ask(std::uint32_t gateway, const NatPmpRequest& request, const Deadline& deadline);
};

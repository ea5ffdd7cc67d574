/*
 * Carries one NAT-PMP request to the gateway over a short-lived UDP socket and waits for its
 * answer. Ask opens the socket through SocketTo, sends the request's bytes, and passes what
 * arrives to NatPmpAnswerTo, which decides whether it belongs to this request. An outcome holds
 * either an answer or a reason in why.
 */
#include "NatPmpGateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "posix/UniqueFd.h"

namespace {

// The RFC's first wait for an answer; each resend waits twice as long as the one before.
constexpr auto kFirstResendAfter = std::chrono::milliseconds(250);

// Connecting a UDP socket sends nothing, but it lets the kernel report a refused port as
// ECONNREFUSED on a later call. On failure the descriptor comes back closed.
UniqueFd SocketTo(std::uint32_t gateway)
{
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kNatPmpPort);
    to.sin_addr.s_addr = htonl(gateway);
    if (fd.IsOpen() && ::connect(fd.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0)
        fd.Reset();
    return fd;
}

}  // namespace

NatPmpGateway::Outcome NatPmpGateway::Ask(std::uint32_t gateway, const NatPmpRequest& request,
                                          const Deadline& deadline)
{
    Outcome outcome;
    const UniqueFd fd = SocketTo(gateway);
    if (!fd.IsOpen()) {
        outcome.why = std::string("cannot ask the router over NAT-PMP: ") + std::strerror(errno);
        return outcome;
    }
    const std::vector<std::uint8_t> bytes = request.Bytes();
    outcome.why = "no NAT-PMP answer in time";
    // Sends fall at about 0, 250, 750 and 1750 ms within a deadline of 2000 ms.
    for (auto wait = kFirstResendAfter; !deadline.Passed(); wait *= 2) {
        ::send(fd.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // The moment is fixed once per send, so unrelated datagrams cannot stretch the wait.
        const auto resendAt = std::chrono::steady_clock::now() + wait;
        while (deadline.WaitFor(
            fd.Get(), POLLIN,
            std::chrono::ceil<std::chrono::milliseconds>(resendAt - std::chrono::steady_clock::now()))) {
            std::uint8_t datagram[64];
            const ssize_t n = ::recv(fd.Get(), datagram, sizeof datagram, 0);
            // The gateway's kernel refuses the port when nothing listens on it there.
            if (n < 0 && errno == ECONNREFUSED) {
                outcome.why = "the router does not speak NAT-PMP";
                return outcome;
            }
            // A datagram that answers something else leaves answer empty, and the inner loop
            // listens on for the time left.
            if (n > 0)
                outcome.answer = NatPmpAnswerTo(request, std::span(datagram, std::size_t(n)));
            if (outcome.answer) {
                outcome.why.clear();
                return outcome;
            }
        }
    }
    return outcome;
}

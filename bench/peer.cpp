// A raw peer: a plain TCP client that speaks the game's wire format to a game listening as
// the server, with no game code of its own. It knows the fleet the benchmark places and
// plays the same one.
//
//   peer PORT hold    connects and stays until the game closes the connection
//   peer PORT fleet   connects, sends its fleet, and stays (reading and dropping) until closed
//   peer PORT win     connects, sends its fleet, waits for the game's fleet, then fires the
//                     twenty shots that sink it, one message per write, and stays until closed
//
// Prints one line per step (connected, fleet, shots, closed) and gives up after two minutes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Fleet.h"
#include "net/WireMessages.h"
#include "posix/Sockets.h"

namespace {

using Clock = std::chrono::steady_clock;
const auto kGiveUp = Clock::now() + std::chrono::minutes(2);

int Connect(int port)
{
    const SocketAddress address = *NumericAddress("loopback", std::uint16_t(port));
    // The game may not listen yet when the peer starts.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        const int fd = ConnectWithin(address, std::chrono::seconds(10));
        if (fd >= 0)
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void Say(const char* step)
{
    std::printf("%s\n", step);
    std::fflush(stdout);
}

bool Send(int fd, const std::string& message)
{
    return SendAll(fd, message, std::chrono::seconds(10));
}

// Reads into `seen` until it holds `wanted` bytes after the text `mark`, the connection
// closes (false) or the peer gives up (false). With an empty mark, reads until the close.
bool ReadUntil(int fd, std::string& seen, const std::string& mark, std::size_t wanted)
{
    for (;;) {
        if (!mark.empty()) {
            const std::size_t at = seen.find(mark);
            if (at != std::string::npos && seen.size() >= at + mark.size() + wanted)
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(kGiveUp - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            return false;
        char buffer[1024];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        seen.append(buffer, std::size_t(n));
    }
}

std::string Fleet()
{
    int board[kCells] = {};
    for (int cell : bench::kFleet)
        board[cell] = kMast;
    return FleetMessage(board);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc == 3 ? argv[2] : "";
    if (mode != "hold" && mode != "fleet" && mode != "win") {
        std::fprintf(stderr, "usage: peer PORT hold|fleet|win\n");
        return 2;
    }
    const int fd = Connect(std::atoi(argv[1]));
    if (fd < 0) {
        std::fprintf(stderr, "peer: cannot connect\n");
        return 1;
    }
    Say("connected");
    std::string seen;
    if (mode == "fleet" || mode == "win") {
        if (!Send(fd, Fleet()))
            return 1;
        Say("fleet");
    }
    if (mode == "win") {
        if (!ReadUntil(fd, seen, "tablica", bench::kCells))
            return 1;
        for (int cell : bench::kFleet) {
            if (!Send(fd, ShotMessage(cell)))
                return 1;
            // One shot per receive on the other side, as a player's would arrive.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Say("shots");
    }
    ReadUntil(fd, seen, "", 0);
    Say("closed");
    close(fd);
    return 0;
}

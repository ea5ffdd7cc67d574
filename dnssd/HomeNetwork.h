// HomeNetwork: what the window and the computer opponent ask of the games on the home network
// (DNS-SD): to announce one game, to withdraw it, to list the games others announce, and how the
// daemon that does it stands. Behind an interface so that a program can be tried against a
// scripted home network in-process; AvahiHomeNetwork is the real one (the system's avahi-daemon,
// on a thread of its own). Every call returns at once, whatever the daemon does; what comes of
// it arrives as news, through a descriptor that a poll loop or a socket notifier watches. Leaves
// out everything but one game announced and one list.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class HomeNetwork {
public:
    // A game others announce, as the list shows it: its name and where it is.
    struct Game {
        std::string name;  // folded for the list (PlainText::Folded), at most one DNS label long
        std::string host;  // the address to connect to, numeric; a link-local IPv6 one carries its interface
        std::uint16_t nPort = 0;
        bool operator==(const Game&) const = default;
    };

    enum class Daemon {
        Unasked,  // nothing asked yet, or the first answer has not come
        NoBus,    // no system bus to reach it by
        Waiting,  // the bus is there, the daemon is not (yet, or any more)
        Running,
    };

    // How the home network stands now; each News replaces the one before.
    struct News {
        std::vector<Game> games;  // as GameList chooses them; this program's own game is not among them
        Daemon daemon = Daemon::Unasked;
        // The name the announcement stands under on the network (the daemon may have renamed it,
        // "... #2"), or empty while none stands.
        std::string announcedAs;
        bool operator==(const News&) const = default;
    };

    // Makes the name a game is announced under. It runs where a wait (on the account database,
    // say) holds up nobody: on the home network's own thread.
    using Namer = std::function<std::string()>;

    virtual ~HomeNetwork() = default;

    // Announces a game on this port under the name the namer makes, in place of any earlier one.
    virtual void Announce(Namer namer, std::uint16_t nPort) = 0;
    virtual void Withdraw() = 0;
    // Lists the games others announce, from now on; again is nothing.
    virtual void Browse() = 0;

    // Readable while news waits.
    virtual int NotifyFd() const = 0;
    // The latest news not taken yet, without waiting.
    virtual std::optional<News> TakeNews() = 0;
};

/*
 * Turns the words of the command line into BotOptions, a wish for help or an error text.
 * ParseBotCommandLine goes through the words once, from left to right, gathering values in a local
 * BotOptions, and then checks which options cannot go together. The gathered options reach the
 * result in the last step alone, so every early return leaves ParsedCommandLine::options empty. An
 * option with a value that is given twice keeps the later one.
 */
#include "Options.h"

#include <algorithm>
#include <charconv>
#include <iterator>

// The defaults named here are written out by hand and have to follow those in BotOptions: the 600
// seconds of silence, for one, are its nIdleLimitMs of 10 * 60 * 1000.
const char kBotUsage[] =
    "Usage: quirnel-bot [--port N] [--connect HOST] [--level easy|normal|hard] [--games N]\n"
    "                   [--delay MS] [--seed N] [--silence SECONDS] [--loopback-only]\n"
    "                   [--port-mapping] [--forget] [--no-learning]\n"
    "A computer opponent for quirnel. It listens on port 4000 (or connects to HOST) and plays\n"
    "one game after another, one opponent at a time, until interrupted or N games are over.\n"
    "While it listens for a player, it announces itself on the home network (DNS-SD).\n"
    "After each game it learns where that opponent's masts stood (each machine is one opponent),\n"
    "kept in $XDG_STATE_HOME/quirnel/habits (~/.local/state/quirnel/habits); the hard level\n"
    "looks first where the opponent's habits put masts before.\n"
    "  --port N         the port to listen on or connect to (default 4000)\n"
    "  --connect HOST   play the client: connect to a window listening on HOST, and come\n"
    "                   back whatever went wrong (refused, reset, a game over) after a pause\n"
    "                   that grows up to 30 seconds; only a HOST with no address ends it\n"
    "  --level L        easy, normal (default) or hard\n"
    "  --games N        end after N games\n"
    "  --delay MS       wait MS milliseconds before each shot (default 400)\n"
    "  --seed N         draw fleets and shots from this seed (default: a fresh one)\n"
    "  --silence S      end a game when the opponent has sent nothing the game takes (a\n"
    "                   fleet, a shot in its turn, a chat line) for S seconds (default 600)\n"
    "  --loopback-only  listen on 127.0.0.1 only, and announce nothing\n"
    "  --port-mapping   ask the home router (UPnP IGD, then NAT-PMP) to forward the port to\n"
    "                   this machine while listening, so that players on the internet can\n"
    "                   reach the bot; the mapping is removed when the bot ends\n"
    "  --forget         forget what was learned of every opponent, then learn afresh\n"
    "  --no-learning    neither learn nor use what was learned (the file is not touched)\n"
    "  --help           show this text\n";

namespace {

// Takes the text only when the whole of it is a number from nMin to nMax. from_chars skips no
// spaces and stops at the first character that does not fit, so "80x" is read as 80 with end short
// of the text's end, and refused; an empty text or a number too big for T comes back as an error.
template <typename T> std::optional<T> Number(const std::string& text, T nMin, T nMax)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < nMin || value > nMax)
        return std::nullopt;
    return value;
}

}  // namespace

ParsedCommandLine ParseBotCommandLine(const std::vector<std::string>& args)
{
    ParsedCommandLine parsed;
    BotOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help ends the parsing on the spot: words after it are not looked at, while a mistake
        // before it is reported instead.
        if (arg == "--help") {
            parsed.bHelp = true;
            return parsed;
        }
        if (arg == "--loopback-only") {
            options.bLoopbackOnly = true;
            continue;
        }
        if (arg == "--port-mapping") {
            options.bPortMapping = true;
            continue;
        }
        if (arg == "--forget") {
            options.bForget = true;
            continue;
        }
        if (arg == "--no-learning") {
            options.bLearning = false;
            continue;
        }
        // This list and the chain of branches below must name the same options: one missing here
        // is refused as unknown, one missing there would swallow its value without effect.
        static const char* const kWithValue[] = {"--port",  "--connect", "--level",  "--games",
                                                 "--delay", "--seed",    "--silence"};
        if (std::find(std::begin(kWithValue), std::end(kWithValue), arg) == std::end(kWithValue)) {
            parsed.error = "unknown option " + arg;
            return parsed;
        }
        if (i + 1 >= args.size()) {
            parsed.error = "missing value after " + arg;
            return parsed;
        }
        // The next word is the value whatever it looks like, and the index moves past it.
        const std::string& value = args[++i];
        bool bGood = true;
        if (arg == "--port") {
            const auto port = Number<int>(value, 0, 65535);
            bGood = port.has_value();
            // A bad value leaves a filler in the field, but bGood then ends the parsing before the
            // options are handed out.
            options.nPort = port.value_or(0);
        } else if (arg == "--connect") {
            // An empty host stands for listening, so it is refused as a host to connect to.
            bGood = !value.empty();
            options.host = value;
        } else if (arg == "--level") {
            const auto level = LevelFromName(value);
            bGood = level.has_value();
            options.level = level.value_or(Level::Normal);
        } else if (arg == "--games") {
            const auto games = Number<int>(value, 1, 1000000000);
            bGood = games.has_value();
            options.nGames = games.value_or(0);
        } else if (arg == "--delay") {
            const auto delay = Number<int>(value, 0, 3600000);
            bGood = delay.has_value();
            options.nDelayMs = delay.value_or(0);
        } else if (arg == "--silence") {
            const auto seconds = Number<int>(value, 1, 24 * 60 * 60);
            bGood = seconds.has_value();
            // The limit of one day keeps the product at 86,400,000 or less, which fits a 32-bit
            // int.
            options.nIdleLimitMs = seconds.value_or(1) * 1000;
        } else if (arg == "--seed") {
            options.seed = Number<std::uint64_t>(value, 0, UINT64_MAX);
            bGood = options.seed.has_value();
        }
        if (!bGood) {
            parsed.error = "bad value for " + arg + ": " + value;
            return parsed;
        }
    }
    // Pairs are checked after the loop, so the order of the options on the line makes no
    // difference.
    if (options.bLoopbackOnly && !options.host.empty()) {
        parsed.error = "--loopback-only is for listening, not with --connect";
        return parsed;
    }
    if (options.bPortMapping && !options.host.empty()) {
        parsed.error = "--port-mapping is for listening, not with --connect";
        return parsed;
    }
    if (options.bPortMapping && options.bLoopbackOnly) {
        parsed.error = "--port-mapping opens the port to the internet, not with --loopback-only";
        return parsed;
    }
    if (options.bForget && !options.bLearning) {
        parsed.error = "--forget changes what was learned, which --no-learning leaves alone";
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

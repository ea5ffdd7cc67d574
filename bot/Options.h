// The command line of quirnel-bot.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Shooter.h"

struct BotOptions {
    int nPort = 4000;  // 0 takes any free port (it is named on standard error)
    std::string host;  // empty: listen; else connect to it
    Level level = Level::Normal;
    int nGames = 0;  // 0: until interrupted
    int nDelayMs = 400;
    std::optional<std::uint64_t> seed;
    bool bLoopbackOnly = false;
    // While listening, the home router is asked to forward the port here (UPnP IGD, NAT-PMP).
    bool bPortMapping = false;
    // Silence from the peer this long, while the bot waits for it, ends the game: a peer that
    // never sends its fleet or its next shot must not hold the bot for ever. Only a message the
    // game accepts breaks the silence (--silence SECONDS).
    int nIdleLimitMs = 10 * 60 * 1000;
    // After each game the opponent's fleet is learned, and the hard level's search shaped by what
    // was learned of the opponent (--no-learning: nothing is read or written).
    bool bLearning = true;
    // What was learned of every opponent is forgotten at the start (--forget).
    bool bForget = false;
};

struct ParsedCommandLine {
    std::optional<BotOptions> options;  // nothing when the line is wrong or help was asked
    bool bHelp = false;
    std::string error;
};

ParsedCommandLine ParseBotCommandLine(const std::vector<std::string>& args);
extern const char kBotUsage[];

// quirnel-bot: a computer opponent for quirnel, playing over the same connection as a window.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "BotRunner.h"
#include "Options.h"

namespace {

BotRunner* g_pRunner = nullptr;

void OnStopSignal(int)
{
    if (g_pRunner)
        g_pRunner->Stop();
}

void PrintLine(std::FILE* stream, const std::string& line)
{
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
}

}  // namespace

int main(int argc, char** argv)
{
    const ParsedCommandLine parsed = ParseBotCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.bHelp) {
        std::fputs(kBotUsage, stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "quirnel-bot: %s\n%s", parsed.error.c_str(), kBotUsage);
        return 2;
    }
    BotRunner runner(
        *parsed.options, [](const std::string& line) { PrintLine(stdout, line); },
        [](const std::string& line) { PrintLine(stderr, line); });
    g_pRunner = &runner;
    struct sigaction stop {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    // SIGHUP too: a bot started from a terminal that closes ends as cleanly, and gives back its
    // router mapping.
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    const int status = runner.Open() ? runner.Run() : 1;
    g_pRunner = nullptr;
    return status;
}

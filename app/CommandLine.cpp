/*
 * Walks the arguments once, left to right, and gathers the result in one CommandLine. Help,
 * version and errors return at once with a text and an exit status, so later arguments are not
 * looked at; a walk that reaches the end leaves exitStatus empty, and the window may open. Nothing
 * is printed here: the texts go back to the caller.
 */
#include "CommandLine.h"

#include "resources/Resources.h"

namespace {

constexpr const char* kUsage =
    "Usage: quirnel [--computer [easy|normal|hard]] [--no-port-mapping]\n"
    "Battleship for two players over one TCP connection.\n"
    "  --computer [LEVEL]  play the computer: it waits on this machine's port 4000 (127.0.0.1\n"
    "                      only) and the window connects to it, again after every game.\n"
    "                      LEVEL is easy, normal (default) or hard.\n"
    "  --no-port-mapping   while listening (Sluchaj), do not ask the home router (UPnP IGD,\n"
    "                      NAT-PMP) to open the port to the internet in this run; the window\n"
    "                      menu's \"Otwieraj port na routerze\" turns it off for good\n"
    "  --help              show this text\n"
    "  --version           show the version\n";

bool IsLevel(const std::string& word)
{
    return word == "easy" || word == "normal" || word == "hard";
}

// Qt reads a few options of its own (-platform, -display, -style ...), all with one dash.
bool IsQtOption(const std::string& arg)
{
    // The length test leaves a lone "-" to the unknown option error, and the test of the second
    // character leaves a misspelt double-dash option there too.
    return arg.size() > 1 && arg[0] == '-' && arg[1] != '-';
}

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& args)
{
    CommandLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            line.out = kUsage;
            line.exitStatus = 0;
            return line;
        }
        if (arg == "--version") {
            line.out = std::string("quirnel ") + kAppResources.version->fileVersion + "\n";
            line.exitStatus = 0;
            return line;
        }
        if (arg == "--computer") {
            line.computerLevel = "normal";
            // The level is optional: a following word that starts with a dash is the next option,
            // so "--computer --no-port-mapping" keeps normal.
            if (i + 1 < args.size() && !args[i + 1].starts_with("-")) {
                if (!IsLevel(args[i + 1])) {
                    line.err = "quirnel: unknown level " + args[i + 1] + " (easy, normal or hard)\n" + kUsage;
                    line.exitStatus = 2;
                    return line;
                }
                // Moving i on consumes the level, which the loop would otherwise meet next as an
                // unknown option.
                line.computerLevel = args[++i];
            }
            continue;
        }
        if (arg == "--no-port-mapping") {
            line.bNoPortMapping = true;
            continue;
        }
        if (IsQtOption(arg)) {
            // Its value, if it takes one, is not ours either.
            if (i + 1 < args.size() && !args[i + 1].starts_with("-"))
                ++i;
            continue;
        }
        line.err = "quirnel: unknown option " + arg + "\n" + kUsage;
        line.exitStatus = 2;
        return line;
    }
    return line;
}

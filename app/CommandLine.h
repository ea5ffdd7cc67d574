// The window program's command line: --computer [easy|normal|hard], --no-port-mapping, --help
// and --version.
// Pure, so that it can run before any display is opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CommandLine {
    // The computer's level when the player asked for a computer opponent.
    std::optional<std::string> computerLevel;
    // The window asks no router to open its port in this run.
    bool bNoPortMapping = false;
    // Set when the program ends here, without a window: its exit status.
    std::optional<int> exitStatus;
    std::string out;  // for standard output
    std::string err;  // for standard error
};

// Reads the arguments after the program name. Options Qt itself takes (such as -platform) pass.
CommandLine ReadCommandLine(const std::vector<std::string>& args);

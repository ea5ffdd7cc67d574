// StateFolder: where the programs keep what they learn between runs, as the desktop's base
// directories name it: $XDG_STATE_HOME/NAME/FILE, or ~/.local/state/NAME/FILE when the variable
// is unset or not an absolute path. Reads the environment; touches no file.
#pragma once

#include <string>

// The path of the program's file, or an empty text without a name (or with one that is not a
// single folder name) or without a home.
std::string StatePath(const std::string& name, const std::string& file);

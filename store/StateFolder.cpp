#include "StateFolder.h"

#include <cstdlib>

namespace {

// The state folder of the XDG base directories: a relative setting is to be ignored.
std::string StateHome()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? std::string(home) + "/.local/state" : std::string();
}

}  // namespace

std::string StatePath(const std::string& name, const std::string& file)
{
    const std::string home = StateHome();
    if (name.empty() || home.empty() || name.find('/') != std::string::npos)
        return {};
    return home + "/" + name + "/" + file;
}

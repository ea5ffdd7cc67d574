// PlainText: text that came from another device (a router, a peer, a name server) made safe to
// print on a terminal or to show in a list: printable ASCII only, bounded in length. Leaves out
// any attempt to keep non-ASCII letters, which a device could use to hide escape sequences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Every byte outside printable ASCII becomes '?'; text longer than nMaxBytes is cut there and
// ends in "...".
std::string PlainText(std::string_view text, std::size_t nMaxBytes);

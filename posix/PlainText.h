// PlainText: text that came from another device (a router, a peer, a name server, the account
// database) made safe to print or to show, by one of two rules: printable ASCII for a terminal or
// a log, which keeps no letter beyond ASCII that could hide an escape sequence; and UTF-8 for the
// window, which keeps every letter and drops whatever acts on the text around it. A fold on top
// of the UTF-8 rule makes names that read alike the same text. All bound the length. Leaves out
// any judgement of what the text says, and letters of one script that look like another's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class PlainText {
public:
    // Every byte outside printable ASCII becomes '?'; text longer than nMaxBytes is cut there and
    // ends in "...".
    static std::string Ascii(std::string_view text, std::size_t nMaxBytes);

    // The bytes as text that can only be read, never act: valid UTF-8 (a byte that is not
    // becomes '?'), every control or formatting character (C0, DEL, C1, the marks and overrides
    // that reorder or hide text, line and paragraph separators) replaced by '?', and cut after
    // at most nMaxBytes bytes, never inside a character.
    static std::string Utf8(std::string_view bytes, std::size_t nMaxBytes);

    // The bytes as a list shows a name, so that names that read the same are the same text: the
    // UTF-8 rule, and beyond it every character that shows nothing (the default-ignorable code
    // points: the soft hyphen, joiners, fillers, variation selectors, tags and the marks that
    // reorder text) left out, every space of another width (and the blank Braille pattern) made
    // a plain space, a run of spaces made one, and none at either end. Folding again changes
    // nothing, and the folded text is at most nMaxBytes long, never cut inside a character.
    static std::string Folded(std::string_view bytes, std::size_t nMaxBytes);
};

// ScoreBook: the games won and lost against each opponent, kept between runs in
// $XDG_STATE_HOME/NAME/scores (~/.local/state when the variable is unset), one "wins losses key"
// line per opponent, the one played last at the end. Maps onto POSIX files through SmallFile:
// every call reads the file afresh, a result is added under a lock to what the file holds then,
// so two windows never lose each other's games. Leaves out dates, draws and anything beyond the
// last kMaxOpponents opponents.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class ScoreBook {
public:
    struct Totals {
        int nWins = 0;
        int nLosses = 0;
        bool operator==(const Totals&) const = default;
    };
    struct Entry {
        std::string key;
        Totals totals;
        bool operator==(const Entry&) const = default;
    };

    // A key is one line of 1 to kMaxKeyBytes bytes without control characters.
    static constexpr std::size_t kMaxKeyBytes = 256;
    // Opponents beyond this many are forgotten, the one played longest ago first.
    static constexpr std::size_t kMaxOpponents = 200;
    // A count stops here rather than wrap.
    static constexpr int kMaxCount = 999999999;

    // Without a name nothing is read or written.
    explicit ScoreBook(std::string name = {});

    // The totals against this opponent; none for a key that is not kept or not allowed.
    Totals Get(const char* pszKey) const;
    // One game more against this opponent, won or lost. False when the key is not allowed or the
    // file could not be written (the file then stays as it was).
    bool AddResult(const char* pszKey, bool bWon);
    // Every opponent kept, in the order of their keys.
    std::vector<Entry> All() const;

    static bool IsAllowedKey(const std::string& key);
    // The file, or an empty text without a name or a home.
    std::string Path() const;

private:
    // What the file holds, the opponent played longest ago first; a missing or foreign file holds
    // nothing, and a line that is not a total is skipped.
    std::vector<Entry> Load() const;

    std::string m_name;
};

// ScoreBook: the games won and lost against each opponent, kept between runs in
// $XDG_STATE_HOME/NAME/scores (~/.local/state when the variable is unset), one "wins losses key"
// line per opponent, the one played last at the end. Maps onto POSIX files through SmallFile:
// every call reads the file afresh, a result is added under a lock to what the file holds then,
// so two windows never lose each other's games; a result that finds the lock held by another
// program for longer than a moment is kept here and written later; a file that is there but
// cannot be read is never written over. Leaves out dates, draws and anything beyond the last
// kMaxOpponents opponents.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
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
    // A game not yet written to the file.
    struct Result {
        std::string key;
        bool bWon = false;
    };

    // A key is one line of 1 to kMaxKeyBytes bytes without control characters.
    static constexpr std::size_t kMaxKeyBytes = 256;
    // Opponents beyond this many are forgotten, the one played longest ago first.
    static constexpr std::size_t kMaxOpponents = 200;
    // A count stops here rather than wrap.
    static constexpr int kMaxCount = 999999999;
    // How long a result waits for another program that is writing the file (a few milliseconds
    // when all is well) before it is held back.
    static constexpr std::chrono::milliseconds kLockWait{150};

    // Without a name nothing is read or written.
    explicit ScoreBook(std::string name = {});

    // The totals against this opponent, the results held back included; none for a key that is
    // not kept or not allowed.
    Totals Get(const char* pszKey) const;
    // One game more against this opponent, won or lost, written with any result held back
    // before. While another program holds the file past kLockWait the results are held back here
    // (onHeldBack hears of it) and true is returned; while one is held back, the next only tries
    // the lock. False when the key is not allowed, or when the file cannot be read or written: it
    // then stays as it was, and the results held back are given up.
    bool AddResult(const char* pszKey, bool bWon);
    // Every opponent kept, the results held back included, in the order of their keys.
    std::vector<Entry> All() const;

    // Writes the results held back, waiting at most `wait` for the lock (a zero wait tries once).
    // True when none is left held back, written or given up.
    bool WriteHeldBack(std::chrono::milliseconds wait);
    bool HasHeldBack() const { return !m_heldBack.empty(); }
    // Told each time a result is held back, so that its owner can try again later.
    void OnHeldBack(std::function<void()> onHeldBack) { m_onHeldBack = std::move(onHeldBack); }
    // The file is there but cannot be read (no right to, too large, not a plain file): no result is
    // written until it can.
    bool IsUnreadable() const;

    static bool IsAllowedKey(const std::string& key);
    // The file, or an empty text without a name or a home.
    std::string Path() const;

private:
    // What the file holds, the opponent played longest ago first, with the results held back
    // counted on top.
    std::vector<Entry> Load() const;
    bool Write(std::chrono::milliseconds wait);

    std::string m_name;
    std::vector<Result> m_heldBack;
    std::function<void()> m_onHeldBack;
};

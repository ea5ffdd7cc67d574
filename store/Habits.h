// Habits: the fleets the computer opponent saw its opponents place, learned once each game was
// over, kept between runs in $XDG_STATE_HOME/NAME/habits (~/.local/state when the variable is
// unset) for the computer to shape its search by and for the window to tell how much it has
// learned. Opponents are the score book's (store/Opponent.h). Maps onto POSIX files through
// SmallFile: every call reads the file afresh with a bound, a game is added under a lock to what
// the file holds then, and the file is replaced whole, so two computers never lose each other's
// games; a game that finds the lock held by another program for longer than a moment is kept here
// and written with the next; a file that is there but cannot be read is never written over.
// Leaves out anything beyond the latest kMaxFleets fleets of an opponent and the kMaxOpponents
// opponents met last.
//
// The file, a line of text each:
//   habits  = "quirnel-habits 1" LF *(opponent LF)     one opponent per line, the one met last at the end
//   opponent = games SP trust SP fleets SP key
//   games   = 1*9DIGIT                  every game learned from, kept or not (at least the fleets kept)
//   trust   = 1*4DIGIT                  0 to 1000: how far habits are believed, in thousandths
//   fleets  = "-" / fleet *("," fleet)  the fleets kept, the oldest first, at most kMaxFleets
//   fleet   = 25HEXDIG                  lower case; bit n stands for cell n (row * 10 + column),
//                                       cell 99 the highest; exactly twenty masts
//   key     = the rest of the line      as the score book allows it
// Numbers have no sign and no leading zeros. A file without the first line holds nothing; a line
// that breaks the grammar is skipped; a key written twice counts where it stands last. A file
// larger than kMaxFileBytes or not a plain file holds nothing and is never written over.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/ShipPlaces.h"

class Habits {
public:
    // How far habits are believed against an opponent met for the first time: as far as uniform
    // fleets.
    static constexpr double kFirstTrust = 0.5;

    struct Learned {
        std::string key;
        int nGames = 0;
        double trust = kFirstTrust;
        std::vector<CellSet> fleets;  // the masts of each fleet, the oldest first

        // One game more, its fleet kept (and the oldest forgotten beyond kMaxFleets), with the
        // trust it left.
        void Add(CellSet masts, double newTrust);
        bool operator==(const Learned&) const = default;
    };

    static constexpr std::size_t kMaxFleets = 40;
    static constexpr std::size_t kMaxOpponents = 50;
    // The largest file the format allows (each opponent's line at most about 1.3 kB) fits.
    static constexpr std::size_t kMaxFileBytes = 96 * 1024;
    static constexpr int kMaxGames = 999999999;
    // How long a game waits for another program that is writing the file (a few milliseconds when
    // all is well) before it is held back.
    static constexpr std::chrono::milliseconds kLockWait{150};

    // Without a name nothing is read or written.
    explicit Habits(std::string name = {});

    // What was learned of the opponent, the games held back included: nothing (no games, no
    // fleets) for a key not kept.
    Learned Get(const std::string& key) const;
    // How many games the computer has learned from against the opponent: what a window shows.
    // The computer a window starts (quirnel --computer) meets this machine,
    // Opponent::HostKey("loopback"). Reads the file with its bound; writes nothing.
    int GamesLearned(const std::string& key) const { return Get(key).nGames; }
    // One game more against the opponent: its fleet's masts, and the trust that what the file
    // holds then turns into; written with any game held back before. While another program holds
    // the file past kLockWait the games are held back here and true is returned. False when the
    // key is not allowed, the masts are not a fleet's, or the file cannot be read or written: it
    // then stays as it was, and the games held back are given up.
    bool Add(const std::string& key, CellSet masts, std::function<double(double)> trustAfter);
    bool HasHeldBack() const { return !m_heldBack.empty(); }
    // Writes the games held back, waiting at most kLockWait for the lock. True when none is left
    // held back, written or given up.
    bool WriteHeldBack();
    // Forgets what was learned of every opponent, the games held back too. False when the file
    // could not be written.
    bool ForgetAll();

    // The file, or an empty text without a name or a home.
    std::string Path() const;

    // The file's text and back: pure functions of the grammar above.
    static std::vector<Learned> Parse(std::string_view text);
    static std::string Format(const std::vector<Learned>& opponents);

private:
    // A game not yet written to the file.
    struct Game {
        std::string key;
        CellSet masts = 0;
        std::function<double(double)> trustAfter;
    };

    // What the file holds, the opponent met longest ago first, with the games held back on top.
    std::vector<Learned> Load() const;
    bool Write();
    std::vector<Learned> WithHeldBack(std::vector<Learned> opponents) const;

    std::string m_name;
    std::vector<Game> m_heldBack;
};

// One game of the computer opponent on one connection, without the connection: the bytes the
// peer sent go in, the bytes to send come out. It keeps the rules the window keeps: the fleet
// goes out first, the server fires first but only once both fleets are out, a hit fires again
// and a miss hands the turn over, no cell is fired at twice, twenty distinct masts win.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Shooter.h"
#include "net/WireFramer.h"
#include "rules/ShipPlaces.h"

enum class Role { Server, Client };
enum class Outcome { Playing, Won, Lost };

// The opponent's fleet as its message brought it. During the game the one way to read it is to
// answer the shot just fired, so the shooter can never learn more than the window's own judging
// tells; the game shows the whole fleet only once it is over, for the computer to learn from.
class EnemyFleet {
public:
    // Takes the 100 cells of a fleet message; false (and nothing kept) unless the peer placed
    // twenty masts, as every window does.
    bool Store(const char* pCells, int nCells);
    bool Arrived() const { return m_bArrived; }
    // Judges the shot at the cell into the shot record, as the window does: true for a hit.
    // Called once per shot, after it was sent.
    bool AnswerShot(int nCell, int (&shots)[kCells], int& nHits) const;
    // The masts, for the game to show once it is over, as the loser's window shows them.
    CellSet Masts() const;

private:
    bool m_bArrived = false;
    int m_board[kCells] = {};  // a mast or water in each cell
};

class BotGame {
public:
    // The seed draws the bot's fleet and drives its shooter; the prior (what earlier games against
    // this opponent taught, if anything) shapes the hard level's search.
    BotGame(Role role, Level level, std::uint64_t nSeed, std::shared_ptr<const HabitPrior> prior = nullptr);

    // The fleet message: "tablica" and the 100 cells.
    const std::string& FleetMessage() const { return m_fleetMessage; }
    const Fleet& OwnFleet() const { return m_fleet; }

    // Bytes as they arrived; bytes that make no message of the game change nothing. Returns how
    // many messages the game accepted: a fleet it kept, a chat line, a shot in the opponent's
    // turn (a shot out of turn is judged all the same, but does not count).
    int Receive(const char* pBytes, int nCount);
    // The opponent's fleet has arrived: the connection has become a game.
    bool Started() const { return m_enemy.Arrived(); }
    // The bot's turn: both fleets are out, the opponent missed last (or the bot serves and has
    // not fired yet, or it hit), and the game is on.
    bool MayFire() const;
    // Fires: picks the cell, judges the shot and returns the shot message to send. Only when
    // MayFire() holds.
    std::string Fire();

    // The connection has ended: the game takes nothing more in.
    void Close() { m_bClosed = true; }
    // The opponent's masts once the game is over, decided or closed after it started, as the
    // loser's window shows them then; nothing before. The shooter never sees them.
    std::optional<CellSet> OpponentMastsAfterEnd() const;
    // How much likelier the opponent's habits made the bot's answers than uniform fleets (see
    // Shooter); nothing where no habits were weighed.
    std::optional<double> HabitEvidence() const { return m_shooter->HabitEvidence(); }

    Outcome Result() const { return m_outcome; }
    int Shots() const { return m_nShots; }
    int OwnHits() const { return m_nOwnHits; }
    int EnemyHits() const { return m_nEnemyHits; }

private:
    bool OnMessage(const WireMessage& message);
    bool OnIncomingShot(const char* pszName, int nName);

    Fleet m_fleet;
    // The boards the window keeps, judged by the same rules: the own fleet, the opponent's shots
    // at it, and the bot's own shots.
    int m_aOwnBoard[kCells] = {};
    int m_aEnemyShots[kCells] = {};
    int m_aMyShots[kCells] = {};
    std::string m_fleetMessage;
    std::unique_ptr<Shooter> m_shooter;
    EnemyFleet m_enemy;
    CWireFramer m_framer;
    bool m_bMyTurn = false;
    bool m_bClosed = false;
    Outcome m_outcome = Outcome::Playing;
    int m_nShots = 0;
    int m_nOwnHits = 0;
    int m_nEnemyHits = 0;
};

// Splits one seed into the independent seeds of its parts (fleet, shooter, next game).
std::uint64_t MixSeed(std::uint64_t nSeed, std::uint64_t nStream);

// Evening: an evening of games against one opponent. Whether the window plays on after each game
// (the player's setting); the client's way back to the same server, tried again on a schedule
// while that server cannot be reached, up to a limit; the port the server listens again on, and
// who may take the next game there; and the score against the opponent of the evening. The
// evening ends (the score with it) when either window can tell the other stopped playing on, and
// ten minutes after a game at the latest when the opponent has not come back. No window, socket
// or clock: the times are given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "store/ScoreBook.h"

// The pauses between a client's tries to come back: the first, doubled after each try up to the
// longest, until the time for coming back is up.
class RetrySchedule {
public:
    static constexpr int kFirstMs = 1000;
    static constexpr int kLongestMs = 5000;
    static constexpr long long kForMs = 10 * 60 * 1000;

    // From now until the limit: the time for coming back counts from the end of the last game.
    void Start(long long nNowMs, long long nUntilMs);
    // The pause before the next try, or nothing when it would end past the limit (the schedule
    // then stops).
    std::optional<int> Next(long long nNowMs);
    void Stop() { m_bRunning = false; }
    // Goes on where it stopped: the connection it made was let go before a game began.
    void Resume() { m_bRunning = true; }
    bool Running() const { return m_bRunning; }
    int DelayMs() const { return m_nDelayMs; }
    // A pause has been taken since the start.
    bool HasWaited() const { return m_nDelayMs > kFirstMs; }

private:
    bool m_bRunning = false;
    int m_nDelayMs = 0;
    long long m_nUntilMs = 0;
};

// The games won and lost against the opponent of the evening, by the key the score book keeps
// them under.
class EveningScore {
public:
    // The connection stands: the same opponent goes on with the score, another starts afresh.
    void Meet(const std::string& opponentKey);
    void Count(bool bWon);
    // The evening is over: the next opponent, even the same, starts afresh.
    void End() { *this = EveningScore(); }
    const std::string& OpponentKey() const { return m_opponentKey; }
    bool HasGames() const { return m_nWins + m_nLosses > 0; }
    // "Wynik: ty 2, przeciwnik 1".
    std::string Line() const;

private:
    std::string m_opponentKey;
    int m_nWins = 0;
    int m_nLosses = 0;
};

class Evening {
public:
    // How long after a game the windows wait for each other to play on.
    static constexpr long long kComeBackMs = RetrySchedule::kForMs;

    bool PlaysOn() const { return m_bPlaysOn; }
    void SetPlaysOn(bool bPlaysOn) { m_bPlaysOn = bPlaysOn; }

    RetrySchedule& Retry() { return m_retry; }
    const RetrySchedule& Retry() const { return m_retry; }
    // This connection was made by playing on (a client that came back).
    bool CameBack() const { return m_bCameBack; }
    void SetCameBack(bool bCameBack) { m_bCameBack = bCameBack; }
    // The port the last listen got, which the server listens on again.
    unsigned ListenPort() const { return m_nListenPort; }
    void SetListenPort(unsigned nPort) { m_nListenPort = nPort; }

    EveningScore& Score() { return m_score; }
    const EveningScore& Score() const { return m_score; }

    // A game of the evening ended now: its opponent alone may take the next one, until the time
    // for coming back is up.
    void GameEnded(long long nNowMs) { m_nAwaitUntilMs = nNowMs + kComeBackMs; }
    // The opponent came back, or the evening ended: whoever comes next is welcome.
    void StopAwaiting() { m_nAwaitUntilMs = 0; }
    bool Awaits(long long nNowMs) const { return nNowMs < m_nAwaitUntilMs; }
    long long AwaitedUntilMs() const { return m_nAwaitUntilMs; }
    // Whether a newcomer from this machine (its opponent key) may begin the next game: anyone
    // but while the opponent of the evening is awaited, then that opponent alone.
    bool TakesNewcomer(const std::string& machineKey, long long nNowMs) const;
    // Back to no evening: no score, nobody awaited, no coming back.
    void End();

    // What Wyniki shows: every opponent's totals over all evenings, a screenful at most.
    static std::string TotalsText(const std::vector<ScoreBook::Entry>& entries);
    // Wyniki's line on how many of the player's games the computer has learned from; none
    // before the first.
    static std::string LearnedLine(int nGames);

private:
    bool m_bPlaysOn = true;
    RetrySchedule m_retry;
    bool m_bCameBack = false;
    unsigned m_nListenPort = 0;
    EveningScore m_score;
    long long m_nAwaitUntilMs = 0;
};

// Evening: an evening of games against one opponent. Whether the window plays on after each game
// (the player's setting); the client's way back to the same server, tried again on a schedule
// while the other window still shows its end box, up to a limit; the port the server listens
// again on; and the score against the opponent of the evening, which starts afresh when another
// comes. No window, socket or clock: the times are given.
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

    void Start(long long nNowMs);
    // The pause before the next try, or nothing when it would end past the limit (the schedule
    // then stops).
    std::optional<int> Next(long long nNowMs);
    void Stop() { m_bRunning = false; }
    // Goes on where it stopped: the connection it made was let go before a game began.
    void Resume() { m_bRunning = true; }
    bool Running() const { return m_bRunning; }
    int DelayMs() const { return m_nDelayMs; }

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
};

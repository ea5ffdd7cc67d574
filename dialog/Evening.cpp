/*
 * Keeps the state that links one game to the next: the retry pauses, the score and the wait for
 * the opponent. The score's opponent key also decides who may take the next game during that wait.
 * Times come from the caller in milliseconds and must share one clock. The rest turns totals and
 * counts into text for the player.
 */
#include "Evening.h"

#include <algorithm>
#include <string_view>

namespace {

// A box of totals that fits on a screen.
constexpr std::size_t kMaxScoreLines = 30;

// "komputer:hard" is shown as "komputer (hard)", "host:192.168.1.5" as the address alone,
// "nazwa:Ola na laptopie" as the name alone.
std::string OpponentName(const std::string& key)
{
    constexpr std::string_view kComputer = "komputer:";
    if (key.starts_with(kComputer))
        return "komputer (" + key.substr(kComputer.size()) + ")";
    for (const std::string_view prefix : {std::string_view("host:"), std::string_view("nazwa:")})
        if (key.starts_with(prefix))
            return key.substr(prefix.size());
    return key;
}

}  // namespace

void RetrySchedule::Start(long long nNowMs, long long nUntilMs)
{
    // A limit already reached leaves the schedule stopped.
    m_bRunning = nNowMs < nUntilMs;
    m_nDelayMs = kFirstMs;
    m_nUntilMs = nUntilMs;
}

std::optional<int> RetrySchedule::Next(long long nNowMs)
{
    // A pause ending exactly at the limit is still given.
    if (nNowMs + m_nDelayMs > m_nUntilMs) {
        Stop();
        return std::nullopt;
    }
    const int nDelayMs = m_nDelayMs;
    // The pauses run 1000, 2000, 4000, then 5000 each time, as doubling 4000 is capped.
    m_nDelayMs = std::min(2 * m_nDelayMs, kLongestMs);
    return nDelayMs;
}

void EveningScore::Meet(const std::string& opponentKey)
{
    if (opponentKey == m_opponentKey)
        return;
    m_opponentKey = opponentKey;
    m_nWins = 0;
    m_nLosses = 0;
}

void EveningScore::Count(bool bWon)
{
    ++(bWon ? m_nWins : m_nLosses);
}

std::string EveningScore::Line() const
{
    return "Wynik: ty " + std::to_string(m_nWins) + ", przeciwnik " + std::to_string(m_nLosses);
}

bool Evening::TakesNewcomer(const std::string& machineKey, long long nNowMs) const
{
    // The wait runs out by the clock alone, with no call needed to lift it.
    return !Awaits(nNowMs) || machineKey == m_score.OpponentKey();
}

void Evening::End()
{
    // This clears the opponent key as well as the counts; the play-on setting and the listen port
    // outlast the evening.
    m_score.End();
    m_retry.Stop();
    m_bCameBack = false;
    StopAwaiting();
}

std::string Evening::LearnedLine(int nGames)
{
    if (nGames <= 0)
        return {};
    return "Komputer nauczyl sie z " + std::to_string(nGames) +
           (nGames == 1 ? " twojej gry" : " twoich gier");
}

std::string Evening::TotalsText(const std::vector<ScoreBook::Entry>& entries)
{
    if (entries.empty())
        return "Nie rozegrano jeszcze zadnej gry";
    std::string text;
    // Entries are taken in the order given, so the caller's order decides which are left out.
    for (std::size_t i = 0; i < entries.size() && i < kMaxScoreLines; ++i) {
        const ScoreBook::Entry& entry = entries[i];
        text += OpponentName(entry.key) + ": wygrane " + std::to_string(entry.totals.nWins) + ", przegrane " +
                std::to_string(entry.totals.nLosses) + "\n";
    }
    // With 32 entries, 30 get a line and the last line counts the other 2.
    if (entries.size() > kMaxScoreLines)
        text += "i " + std::to_string(entries.size() - kMaxScoreLines) + " innych przeciwnikow\n";
    return text;
}

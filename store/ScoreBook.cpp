#include "ScoreBook.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include "SmallFile.h"
#include "StateFolder.h"

namespace {

// Two hundred lines of the longest key fit with room to spare; anything larger is not ours.
constexpr std::size_t kMaxScoreBytes = 64 * 1024;

// A count as written: plain decimal digits, no sign, no leading zeros beyond a lone 0.
std::optional<int> Count(const std::string& text)
{
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0)
        return std::nullopt;
    return value;
}

// "wins losses key", single spaces between; the key is the rest of the line.
std::optional<ScoreBook::Entry> ParseLine(const std::string& line)
{
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    const std::optional<int> wins = Count(line.substr(0, first));
    const std::optional<int> losses = Count(line.substr(first + 1, second - first - 1));
    std::string key = line.substr(second + 1);
    if (!wins || !losses || !ScoreBook::IsAllowedKey(key))
        return std::nullopt;
    return ScoreBook::Entry{std::move(key), {*wins, *losses}};
}

std::string LineOf(const ScoreBook::Entry& entry)
{
    return std::to_string(entry.totals.nWins) + " " + std::to_string(entry.totals.nLosses) + " " + entry.key +
           "\n";
}

// The opponents played last are kept, the one played longest ago forgotten first.
void KeepLast(std::vector<ScoreBook::Entry>& entries)
{
    if (entries.size() > ScoreBook::kMaxOpponents)
        entries.erase(entries.begin(), entries.end() - ScoreBook::kMaxOpponents);
}

// The entries of a file, the opponent played longest ago first; a line that is not a total is
// skipped, and a key written twice counts once, where it stands last.
std::vector<ScoreBook::Entry> ParseEntries(const std::string& bytes)
{
    std::vector<ScoreBook::Entry> entries;
    std::size_t nStart = 0;
    while (nStart < bytes.size()) {
        const std::size_t nEnd = std::min(bytes.find('\n', nStart), bytes.size());
        std::optional<ScoreBook::Entry> entry = ParseLine(bytes.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        if (!entry)
            continue;
        std::erase_if(entries, [&](const ScoreBook::Entry& kept) { return kept.key == entry->key; });
        entries.push_back(std::move(*entry));
    }
    KeepLast(entries);
    return entries;
}

// Each result makes its opponent the one played last.
std::vector<ScoreBook::Entry> Counted(std::vector<ScoreBook::Entry> entries,
                                      const std::vector<ScoreBook::Result>& results)
{
    for (const ScoreBook::Result& result : results) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const ScoreBook::Entry& e) { return e.key == result.key; });
        ScoreBook::Entry entry{result.key, {}};
        if (found != entries.end()) {
            entry = *found;
            entries.erase(found);
        }
        int& nCount = result.bWon ? entry.totals.nWins : entry.totals.nLosses;
        nCount = std::min(nCount + 1, ScoreBook::kMaxCount);
        entries.push_back(std::move(entry));
    }
    KeepLast(entries);
    return entries;
}

}  // namespace

ScoreBook::ScoreBook(std::string name) : m_name(std::move(name))
{
}

bool ScoreBook::IsAllowedKey(const std::string& key)
{
    if (key.empty() || key.size() > kMaxKeyBytes)
        return false;
    return std::none_of(key.begin(), key.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string ScoreBook::Path() const
{
    return StatePath(m_name, "scores");
}

ScoreBook::Totals ScoreBook::Get(const char* pszKey) const
{
    const std::string key = pszKey ? pszKey : "";
    for (const Entry& entry : Load())
        if (entry.key == key)
            return entry.totals;
    return {};
}

std::vector<ScoreBook::Entry> ScoreBook::All() const
{
    std::vector<Entry> entries = Load();
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return entries;
}

bool ScoreBook::IsUnreadable() const
{
    const std::string path = Path();
    return !path.empty() && SmallFile::Read(path, kMaxScoreBytes).found == SmallFile::Found::Unreadable;
}

bool ScoreBook::AddResult(const char* pszKey, bool bWon)
{
    const std::string key = pszKey ? pszKey : "";
    if (!IsAllowedKey(key) || Path().empty())
        return false;
    // While a result waits for the lock already, the next one only tries it.
    const std::chrono::milliseconds wait = HasHeldBack() ? std::chrono::milliseconds(0) : kLockWait;
    m_heldBack.push_back({key, bWon});
    const bool bWritten = Write(wait);
    if (HasHeldBack() && m_onHeldBack)
        m_onHeldBack();
    return bWritten;
}

bool ScoreBook::WriteHeldBack(std::chrono::milliseconds wait)
{
    if (HasHeldBack())
        Write(wait);
    return !HasHeldBack();
}

std::vector<ScoreBook::Entry> ScoreBook::Load() const
{
    const std::string path = Path();
    const SmallFile::Contents contents =
        path.empty() ? SmallFile::Contents{} : SmallFile::Read(path, kMaxScoreBytes);
    return Counted(ParseEntries(contents.bytes), m_heldBack);
}

// The results held back are added to what the file holds just before it is replaced, under the
// lock: a game another window counted a moment ago stays counted. Only a busy lock keeps them
// for later: a file that cannot be read is left as it is, and the results are given up with it,
// as they are when the new file cannot be made.
bool ScoreBook::Write(std::chrono::milliseconds wait)
{
    const SmallFile::Changed changed =
        SmallFile::Change(Path(), kMaxScoreBytes, wait, [this](const std::string& bytes) {
            std::string text;
            for (const Entry& entry : Counted(ParseEntries(bytes), m_heldBack))
                text += LineOf(entry);
            return text;
        });
    if (changed != SmallFile::Changed::Busy)
        m_heldBack.clear();
    return changed != SmallFile::Changed::Unreadable && changed != SmallFile::Changed::Failed;
}

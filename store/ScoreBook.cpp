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

std::vector<ScoreBook::Entry> ScoreBook::Load() const
{
    std::vector<Entry> entries;
    const std::string path = Path();
    const std::optional<std::string> bytes =
        path.empty() ? std::nullopt : SmallFile::Read(path, kMaxScoreBytes);
    if (!bytes)
        return entries;
    std::size_t nStart = 0;
    while (nStart < bytes->size()) {
        const std::size_t nEnd = std::min(bytes->find('\n', nStart), bytes->size());
        std::optional<Entry> entry = ParseLine(bytes->substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        if (!entry)
            continue;
        // A key written twice counts once, where it stands last.
        std::erase_if(entries, [&](const Entry& kept) { return kept.key == entry->key; });
        entries.push_back(std::move(*entry));
    }
    if (entries.size() > kMaxOpponents)
        entries.erase(entries.begin(), entries.end() - kMaxOpponents);
    return entries;
}

ScoreBook::Totals ScoreBook::Get(const char* pszKey) const
{
    const std::string key = pszKey ? pszKey : "";
    for (const Entry& entry : Load())
        if (entry.key == key)
            return entry.totals;
    return {};
}

// The file is read again under the lock just before it is replaced, and the game is added to the
// total it holds then: a game another window counted a moment ago stays counted.
bool ScoreBook::AddResult(const char* pszKey, bool bWon)
{
    const std::string key = pszKey ? pszKey : "";
    const std::string path = Path();
    if (!IsAllowedKey(key) || path.empty() || !SmallFile::MakeFolderFor(path))
        return false;
    const SmallFile::Lock lock(path);
    std::vector<Entry> entries = Load();
    const auto found =
        std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.key == key; });
    Entry entry{key, {}};
    if (found != entries.end()) {
        entry = *found;
        entries.erase(found);
    }
    int& nCount = bWon ? entry.totals.nWins : entry.totals.nLosses;
    nCount = std::min(nCount + 1, kMaxCount);
    entries.push_back(entry);
    if (entries.size() > kMaxOpponents)
        entries.erase(entries.begin(), entries.end() - kMaxOpponents);
    std::string text;
    for (const Entry& kept : entries)
        text += LineOf(kept);
    return SmallFile::Replace(path, text);
}

std::vector<ScoreBook::Entry> ScoreBook::All() const
{
    std::vector<Entry> entries = Load();
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
    return entries;
}

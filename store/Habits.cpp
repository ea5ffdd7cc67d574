/*
 * Keeps what was learned about each opponent, a game count, a trust value and the latest fleets,
 * in a text file of one line per opponent. Add puts a finished game in m_heldBack and Write merges
 * it into the file; Load merges the same list into what it reads, so Get shows a game even while
 * it waits for a busy lock. Parse and Format turn the file into records and back, with the
 * opponent met last at the end.
 */
#include "Habits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "ScoreBook.h"
#include "SmallFile.h"
#include "StateFolder.h"

namespace {

// Parse wants this line exactly as Format writes it; changing it makes existing files read as
// holding no opponents.
constexpr std::string_view kFirstLine = "quirnel-habits 1";
constexpr int kTrustScale = 1000;
constexpr int kHexDigits = (kCells + 3) / 4;

// A number as written: decimal digits, no sign, no leading zeros beyond a lone 0, at most nMost.
std::optional<int> Decimal(std::string_view text, int nMost)
{
    if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0'))
        return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > nMost)
        return std::nullopt;
    return value;
}

std::optional<CellSet> ReadFleet(std::string_view text)
{
    if (text.size() != std::size_t(kHexDigits))
        return std::nullopt;
    CellSet masts = 0;
    for (char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            return std::nullopt;
        masts = (masts << 4) | CellSet(unsigned(digit));
    }
    if (CountCells(masts) != kFleetMasts)
        return std::nullopt;
    return masts;
}

std::string FleetText(CellSet masts)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text(std::size_t(kHexDigits), '0');
    // The last digit holds cells 0 to 3, so it is filled first: a set of cells 0 and 5 ends in 21.
    // ReadFleet takes the digits back from the high end.
    for (int i = kHexDigits - 1; i >= 0; --i, masts >>= 4)
        text[std::size_t(i)] = kDigits[unsigned(masts & 15)];
    return text;
}

std::optional<std::vector<CellSet>> ReadFleets(std::string_view text)
{
    std::vector<CellSet> fleets;
    if (text == "-")
        return fleets;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::optional<CellSet> fleet = ReadFleet(text.substr(start, comma - start));
        if (!fleet || fleets.size() == Habits::kMaxFleets)
            return std::nullopt;
        fleets.push_back(*fleet);
        start = comma + 1;
    }
    return fleets;
}

// "games trust fleets key", single spaces between; the key is the rest of the line.
std::optional<Habits::Learned> ReadLine(std::string_view line)
{
    std::size_t spaces[3] = {};
    std::size_t from = 0;
    for (std::size_t& space : spaces) {
        space = line.find(' ', from);
        if (space == std::string_view::npos)
            return std::nullopt;
        from = space + 1;
    }
    const std::optional<int> games = Decimal(line.substr(0, spaces[0]), Habits::kMaxGames);
    const std::optional<int> trust =
        Decimal(line.substr(spaces[0] + 1, spaces[1] - spaces[0] - 1), kTrustScale);
    std::optional<std::vector<CellSet>> fleets =
        ReadFleets(line.substr(spaces[1] + 1, spaces[2] - spaces[1] - 1));
    std::string key(line.substr(spaces[2] + 1));
    // Learned::Add counts a game with each fleet it stores, so there cannot be more fleets than
    // games; more games than fleets is normal, as old fleets are dropped.
    if (!games || !trust || !fleets || std::size_t(*games) < fleets->size() || !ScoreBook::IsAllowedKey(key))
        return std::nullopt;
    return Habits::Learned{std::move(key), *games, double(*trust) / kTrustScale, std::move(*fleets)};
}

std::string LineOf(const Habits::Learned& learned)
{
    std::string fleets;
    for (CellSet masts : learned.fleets) {
        if (!fleets.empty())
            fleets += ',';
        fleets += FleetText(masts);
    }
    // Trust is kept in thousandths: 0.6667 is written as 667 and read back as 0.667. The clamp
    // keeps it in the range ReadLine accepts.
    const long trust = std::lround(std::clamp(learned.trust, 0.0, 1.0) * kTrustScale);
    return std::to_string(learned.nGames) + " " + std::to_string(trust) + " " +
           (fleets.empty() ? "-" : fleets) + " " + learned.key + "\n";
}

}  // namespace

void Habits::Learned::Add(CellSet masts, double newTrust)
{
    // The count stops at its limit, since ReadLine refuses a line above it. The fleets run from
    // oldest to newest, so the surplus leaves from the front.
    nGames = std::min(nGames + 1, kMaxGames);
    trust = newTrust;
    fleets.push_back(masts);
    if (fleets.size() > kMaxFleets)
        fleets.erase(fleets.begin(), fleets.end() - std::ptrdiff_t(kMaxFleets));
}

Habits::Habits(std::string name) : m_name(std::move(name))
{
}

std::string Habits::Path() const
{
    return StatePath(m_name, "habits");
}

std::vector<Habits::Learned> Habits::Parse(std::string_view text)
{
    std::vector<Learned> opponents;
    std::size_t nEnd = std::min(text.find('\n'), text.size());
    if (text.substr(0, nEnd) != kFirstLine)
        return opponents;
    for (std::size_t nStart = nEnd + 1; nStart < text.size(); nStart = nEnd + 1) {
        nEnd = std::min(text.find('\n', nStart), text.size());
        std::optional<Learned> learned = ReadLine(text.substr(nStart, nEnd - nStart));
        if (!learned)
            continue;
        // A repeated key keeps its last line and takes that line's position, which counts when the
        // cut below drops those met longest ago.
        std::erase_if(opponents, [&](const Learned& kept) { return kept.key == learned->key; });
        opponents.push_back(std::move(*learned));
    }
    if (opponents.size() > kMaxOpponents)
        opponents.erase(opponents.begin(), opponents.end() - std::ptrdiff_t(kMaxOpponents));
    return opponents;
}

std::string Habits::Format(const std::vector<Learned>& opponents)
{
    std::string text = std::string(kFirstLine) + "\n";
    for (const Learned& learned : opponents)
        text += LineOf(learned);
    return text;
}

Habits::Learned Habits::Get(const std::string& key) const
{
    for (Learned& learned : Load())
        if (learned.key == key)
            return std::move(learned);
    return Learned{key, 0, kFirstTrust, {}};
}

bool Habits::Add(const std::string& key, CellSet masts, std::function<double(double)> trustAfter)
{
    // Checked before the game is held back: ReadLine would refuse a line with such a key or mast
    // count, and bits above the board would be lost in FleetText's 25 digits.
    if (!ScoreBook::IsAllowedKey(key) || CountCells(masts) != kFleetMasts || (masts >> kCells) != 0 ||
        Path().empty())
        return false;
    // The function is stored, not its result, because the trust it starts from is the one in the
    // file at the time of writing. It can run several times for one game, in Get as well as in
    // Write, so it must give the same answer for the same trust.
    m_heldBack.push_back({key, masts, std::move(trustAfter)});
    return Write();
}

bool Habits::WriteHeldBack()
{
    if (HasHeldBack())
        Write();
    return !HasHeldBack();
}

bool Habits::ForgetAll()
{
    // Cleared first, or a later Write would bring the held games back into the emptied file.
    m_heldBack.clear();
    return !Path().empty() && SmallFile::Change(Path(), kMaxFileBytes, kLockWait, [](const std::string&) {
                                  return Format({});
                              }) == SmallFile::Changed::Written;
}

// Each game makes its opponent the one met last.
std::vector<Habits::Learned> Habits::WithHeldBack(std::vector<Learned> opponents) const
{
    // Works on its own copy and leaves m_heldBack alone, so Load can merge the same games again.
    // They are taken in the order they were added, so two games with one opponent build on each
    // other's trust.
    for (const Game& game : m_heldBack) {
        const auto found = std::find_if(opponents.begin(), opponents.end(),
                                        [&](const Learned& learned) { return learned.key == game.key; });
        Learned learned{game.key, 0, kFirstTrust, {}};
        if (found != opponents.end()) {
            learned = std::move(*found);
            opponents.erase(found);
        }
        learned.Add(game.masts, std::clamp(game.trustAfter(learned.trust), 0.0, 1.0));
        opponents.push_back(std::move(learned));
    }
    if (opponents.size() > kMaxOpponents)
        opponents.erase(opponents.begin(), opponents.end() - std::ptrdiff_t(kMaxOpponents));
    return opponents;
}

// The file's only reads and writes. The games held back are added to what the file holds just
// before it is replaced, under the lock: a game another computer added a moment ago stays. Only a
// busy lock keeps them for later: a file that cannot be read is left as it is, and the games are
// given up with it, as they are when the new file cannot be made.
std::vector<Habits::Learned> Habits::Load() const
{
    const std::string path = Path();
    return WithHeldBack(path.empty() ? std::vector<Learned>{}
                                     : Parse(SmallFile::Read(path, kMaxFileBytes).bytes));
}

bool Habits::Write()
{
    const SmallFile::Changed changed =
        SmallFile::Change(Path(), kMaxFileBytes, kLockWait,
                          [this](const std::string& bytes) { return Format(WithHeldBack(Parse(bytes))); });
    if (changed != SmallFile::Changed::Busy)
        m_heldBack.clear();
    // Busy counts as success: the game is still held and goes into the file with the next Write
    // that gets the lock.
    return changed == SmallFile::Changed::Written || changed == SmallFile::Changed::Busy;
}

#include "CProfile.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include <QStandardPaths>

#include "store/SmallFile.h"

namespace {

// A settings file is a few lines; anything much larger is not one of ours.
constexpr std::size_t kMaxSettingsBytes = 64 * 1024;

// A value stays on its line: line breaks and other control characters are left out.
std::string OneLine(const char* pszText)
{
    std::string line;
    for (const char* p = pszText; p && *p; ++p)
        if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F)
            line += *p;
    return line;
}

std::string Trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<int> WholeNumber(const std::string& text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

using SectionMap = std::map<std::string, std::map<std::string, std::string>>;

// The values held back stand over what the file holds: they were written after it.
void WithHeldBack(SectionMap& sections, const SectionMap& heldBack)
{
    for (const auto& [section, entries] : heldBack)
        for (const auto& [entry, value] : entries)
            sections[section][entry] = value;
}

}  // namespace

CProfile::Entry CProfile::Number(const char* pszSection, const char* pszName, int nMin, int nMax)
{
    return {pszSection, pszName, [nMin, nMax](const std::string& value) {
                const std::optional<int> number = WholeNumber(value);
                return number && *number >= nMin && *number <= nMax;
            }};
}

CProfile::Entry CProfile::Word(const char* pszSection, const char* pszName, std::vector<std::string> words)
{
    return {pszSection, pszName, [words = std::move(words)](const std::string& value) {
                return std::find(words.begin(), words.end(), value) != words.end();
            }};
}

CProfile::Entry CProfile::Text(const char* pszSection, const char* pszName, std::size_t nMaxBytes)
{
    return {pszSection, pszName, [nMaxBytes](const std::string& value) {
                return !value.empty() && value.size() <= nMaxBytes && OneLine(value.c_str()) == value;
            }};
}

CProfile::CProfile(const CString& strName) : m_strName(strName)
{
}

void CProfile::Declare(const std::vector<Entry>& entries)
{
    for (const Entry& entry : entries)
        m_declared[{entry.section, entry.name}] = entry.fits;
}

CString CProfile::Path() const
{
    if (m_strName.IsEmpty())
        return CString();
    const QString name = QString::fromStdString(m_strName.str());
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return CString((dir + "/" + name + "/" + name + ".conf").toStdString());
}

bool CProfile::Keeps(const std::string& section, const std::string& entry, const std::string& value) const
{
    if (m_declared.empty())
        return true;
    const auto declared = m_declared.find({section, entry});
    return declared != m_declared.end() && declared->second(value);
}

// Lines that are neither a section nor an entry, and entries the profile does not keep, are as
// good as absent: the program starts with its defaults rather than not at all.
CProfile::Sections CProfile::Parse(const std::string& bytes) const
{
    Sections sections;
    std::string section;
    std::size_t nStart = 0;
    while (nStart < bytes.size()) {
        const std::size_t nEnd = std::min(bytes.find('\n', nStart), bytes.size());
        const std::string line = Trimmed(bytes.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = Trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || section.empty())
            continue;
        const std::string entry = Trimmed(line.substr(0, equals));
        const std::string value = Trimmed(line.substr(equals + 1));
        if (Keeps(section, entry, value))
            sections[section][entry] = value;
    }
    return sections;
}

// A missing file, or one that cannot be read, holds nothing.
CProfile::Sections CProfile::Load() const
{
    const std::string path = Path().str();
    Sections sections = Parse(path.empty() ? std::string() : SmallFile::Read(path, kMaxSettingsBytes).bytes);
    WithHeldBack(sections, m_heldBack);
    return sections;
}

bool CProfile::IsUnreadable() const
{
    const std::string path = Path().str();
    return !path.empty() && SmallFile::Read(path, kMaxSettingsBytes).found == SmallFile::Found::Unreadable;
}

CString CProfile::GetString(const char* pszSection, const char* pszEntry, const char* pszDefault) const
{
    const Sections sections = Load();
    const auto section = sections.find(pszSection);
    if (section == sections.end())
        return CString(pszDefault);
    const auto entry = section->second.find(pszEntry);
    return entry == section->second.end() ? CString(pszDefault) : CString(entry->second);
}

int CProfile::GetInt(const char* pszSection, const char* pszEntry, int nDefault) const
{
    const auto chosen = s_testDefaults.find({pszSection, pszEntry});
    return WholeNumber(GetString(pszSection, pszEntry, "").str())
        .value_or(chosen == s_testDefaults.end() ? nDefault : chosen->second);
}

bool CProfile::WriteString(const char* pszSection, const char* pszEntry, const char* pszValue)
{
    const std::string section = OneLine(pszSection);
    const std::string entry = OneLine(pszEntry);
    const std::string value = Trimmed(OneLine(pszValue));
    if (Path().IsEmpty() || !Keeps(section, entry, value))
        return false;
    // While a value waits for the lock already, the next one only tries it: a window saving three
    // entries in a row waits once.
    const std::chrono::milliseconds wait = HasHeldBack() ? std::chrono::milliseconds(0) : kLockWait;
    m_heldBack[section][entry] = value;
    return Write(wait);
}

bool CProfile::WriteHeldBack(std::chrono::milliseconds wait)
{
    if (HasHeldBack())
        Write(wait);
    return !HasHeldBack();
}

// The file is read again under the lock just before it is replaced, so that an entry another
// window wrote a moment ago stays. Only a busy lock keeps the values for later: a file that
// cannot be read is left as it is and the values are given up with it, as they are when the new
// file cannot be made.
bool CProfile::Write(std::chrono::milliseconds wait)
{
    const SmallFile::Changed changed =
        SmallFile::Change(Path().str(), kMaxSettingsBytes, wait, [this](const std::string& bytes) {
            Sections sections = Parse(bytes);
            WithHeldBack(sections, m_heldBack);
            std::string text;
            for (const auto& [name, entries] : sections) {
                text += "[" + name + "]\n";
                for (const auto& [key, kept] : entries)
                    text += key + "=" + kept + "\n";
            }
            return text;
        });
    if (changed != SmallFile::Changed::Busy)
        m_heldBack.clear();
    return changed == SmallFile::Changed::Written || changed == SmallFile::Changed::Busy;
}

bool CProfile::WriteInt(const char* pszSection, const char* pszEntry, int nValue)
{
    return WriteString(pszSection, pszEntry, std::to_string(nValue).c_str());
}

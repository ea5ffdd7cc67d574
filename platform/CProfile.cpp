#include "CProfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <optional>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

// A settings file is a few lines; anything much larger is not one of ours.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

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

// The bytes of a regular file of at most kMaxFileBytes, or nothing. The path is looked at before
// it is opened, so that a device in its place is never opened (opening some has effects of its
// own), and the descriptor again after, since the path may have changed in between. O_NONBLOCK
// keeps the open of a pipe that slipped through from waiting for a writer that never comes.
std::optional<std::string> ReadSmallFile(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        std::size_t(status.st_size) > kMaxFileBytes) {
        ::close(fd);
        return std::nullopt;
    }
    // One byte more than allowed tells a file that grew since fstat from one that did not.
    std::string bytes(kMaxFileBytes + 1, '\0');
    std::size_t nHave = 0;
    bool bFailed = false;
    while (nHave < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + nHave, bytes.size() - nHave);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bFailed = true;
            break;
        }
        nHave += std::size_t(n);
    }
    ::close(fd);
    if (bFailed || nHave > kMaxFileBytes)
        return std::nullopt;
    bytes.resize(nHave);
    return bytes;
}

// A hidden file beside the settings: ".NAME.conf" + suffix.
std::string Beside(const std::string& path, const char* pszSuffix)
{
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + pszSuffix;
}

// Held for one read and one rename, so that two windows saving at once take turns and each reads
// what the other wrote. The lock file is the player's alone: no other user can open it, so none
// can hold it and keep a save waiting. Where it cannot be had (a read-only folder, something else
// in its place), the save goes ahead without it.
class SaveLock {
public:
    explicit SaveLock(const std::string& path)
        : m_fd(::open(Beside(path, ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                      0600))
    {
        struct stat status {};
        if (m_fd >= 0 &&
            (::fstat(m_fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
             ((status.st_mode & 077) != 0 && ::fchmod(m_fd, 0600) != 0)))
            Release();
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0)
            if (errno != EINTR)
                Release();
    }
    ~SaveLock() { Release(); }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;

private:
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
};

bool WriteAll(int fd, const std::string& text)
{
    std::size_t nDone = 0;
    while (nDone < text.size()) {
        const ssize_t n = ::write(fd, text.data() + nDone, text.size() - nDone);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        nDone += std::size_t(n);
    }
    return true;
}

// Writes the text to a new file in the folder and renames it over the path: whatever stood there
// (an older file, a link, a pipe) is replaced as a whole, and a link's target is never touched.
// The new file is the player's alone (mkstemp makes it so).
bool ReplaceFile(const std::string& path, const std::string& text)
{
    std::string temporary = Beside(path, ".XXXXXX");
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool bWritten = WriteAll(fd, text) && ::fsync(fd) == 0;
    const bool bClosed = ::close(fd) == 0;
    if (!bWritten || !bClosed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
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

// A missing, unreadable or oversized file (or something else in its place), lines that are neither
// a section nor an entry, and entries the profile does not keep are as good as absent: the program starts
// with its defaults rather than not at all.
CProfile::Sections CProfile::Load() const
{
    Sections sections;
    const std::optional<std::string> bytes = Path().IsEmpty() ? std::nullopt : ReadSmallFile(Path().str());
    if (!bytes)
        return sections;
    std::string section;
    std::size_t nStart = 0;
    while (nStart < bytes->size()) {
        const std::size_t nEnd = std::min(bytes->find('\n', nStart), bytes->size());
        const std::string line = Trimmed(bytes->substr(nStart, nEnd - nStart));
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
    return WholeNumber(GetString(pszSection, pszEntry, "").str()).value_or(nDefault);
}

// The file is read again under the lock just before it is replaced, so that an entry
// another window wrote a moment ago stays.
bool CProfile::WriteString(const char* pszSection, const char* pszEntry, const char* pszValue)
{
    const std::string section = OneLine(pszSection);
    const std::string entry = OneLine(pszEntry);
    const std::string value = Trimmed(OneLine(pszValue));
    const QString path = QString::fromStdString(Path().str());
    if (path.isEmpty() || !Keeps(section, entry, value) || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const SaveLock lock(path.toStdString());
    Sections sections = Load();
    sections[section][entry] = value;
    std::string text;
    for (const auto& [name, entries] : sections) {
        text += "[" + name + "]\n";
        for (const auto& [key, kept] : entries)
            text += key + "=" + kept + "\n";
    }
    return ReplaceFile(path.toStdString(), text);
}

bool CProfile::WriteInt(const char* pszSection, const char* pszEntry, int nValue)
{
    return WriteString(pszSection, pszEntry, std::to_string(nValue).c_str());
}

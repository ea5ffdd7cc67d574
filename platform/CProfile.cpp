#include "CProfile.h"

#include <charconv>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// A settings file is a few lines; anything much larger is not one of ours.
constexpr qint64 kMaxFileBytes = 64 * 1024;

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

}  // namespace

CProfile::CProfile(const CString& strName) : m_strName(strName)
{
}

CString CProfile::Path() const
{
    if (m_strName.IsEmpty())
        return CString();
    const QString name = QString::fromStdString(m_strName.str());
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return CString((dir + "/" + name + "/" + name + ".conf").toStdString());
}

// A missing, unreadable or oversized file, and lines that are neither a section nor an entry,
// are as good as absent: the program starts with its defaults rather than not at all.
CProfile::Sections CProfile::Load() const
{
    Sections sections;
    QFile file(QString::fromStdString(Path().str()));
    if (Path().IsEmpty() || file.size() > kMaxFileBytes || !file.open(QIODevice::ReadOnly))
        return sections;
    std::string section;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const std::string line = Trimmed(raw.toStdString());
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = Trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || section.empty())
            continue;
        sections[section][Trimmed(line.substr(0, equals))] = Trimmed(line.substr(equals + 1));
    }
    return sections;
}

bool CProfile::Save(const Sections& sections) const
{
    const QString path = QString::fromStdString(Path().str());
    if (path.isEmpty() || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    std::string text;
    for (const auto& [section, entries] : sections) {
        text += "[" + section + "]\n";
        for (const auto& [entry, value] : entries)
            text += entry + "=" + value + "\n";
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(text.data(), qint64(text.size()));
    return file.commit();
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
    const std::string text = GetString(pszSection, pszEntry, "").str();
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return text.empty() || error != std::errc() || end != text.data() + text.size() ? nDefault : value;
}

bool CProfile::WriteString(const char* pszSection, const char* pszEntry, const char* pszValue)
{
    Sections sections = Load();
    sections[OneLine(pszSection)][OneLine(pszEntry)] = Trimmed(OneLine(pszValue));
    return Save(sections);
}

bool CProfile::WriteInt(const char* pszSection, const char* pszEntry, int nValue)
{
    return WriteString(pszSection, pszEntry, std::to_string(nValue).c_str());
}

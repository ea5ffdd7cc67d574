// The desktop's files as the build made them (desktop entry, metainfo, icons), read the way the
// desktop reads them. The build gives their folder and the names they carry.
#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace desktop {

inline QString BuiltFile(const QString& relative)
{
    return QStringLiteral(QUIRNEL_DESKTOP_DIR "/") + relative;
}

inline QString DesktopEntryPath()
{
    return BuiltFile(QStringLiteral(QUIRNEL_APP_ID ".desktop"));
}

// A key of the [Desktop Entry] group, or an empty string when the file or the key is missing.
inline QString DesktopEntryValue(const QString& key)
{
    QFile file(DesktopEntryPath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool bInMainGroup = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n')) {
        if (line.startsWith('['))
            bInMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (bInMainGroup && line.startsWith(key + '='))
            return line.mid(key.size() + 1);
    }
    return {};
}

}  // namespace desktop

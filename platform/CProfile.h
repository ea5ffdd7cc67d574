// CProfile: the settings a program keeps between runs, as sections of "entry=value" lines in
// $XDG_CONFIG_HOME/NAME/NAME.conf (~/.config when the variable is unset). Every read reads the
// file (it is read a few times a run); every write replaces the whole file at once, so a crash
// never leaves half of it. Maps onto Qt's standard paths and QSaveFile. Leaves out comments,
// quoting and values that span lines.
#pragma once

#include <map>
#include <string>

#include "CString.h"

class CProfile {
public:
    // Without a name nothing is read or written.
    explicit CProfile(const CString& strName = CString());

    // The value written last, or the default when the file, the section or the entry is missing.
    CString GetString(const char* pszSection, const char* pszEntry, const char* pszDefault) const;
    // A value that is not a whole decimal number in the int range counts as missing.
    int GetInt(const char* pszSection, const char* pszEntry, int nDefault) const;
    // False when the file could not be written.
    bool WriteString(const char* pszSection, const char* pszEntry, const char* pszValue);
    bool WriteInt(const char* pszSection, const char* pszEntry, int nValue);

    // The file, or an empty text without a name.
    CString Path() const;

private:
    using Entries = std::map<std::string, std::string>;
    using Sections = std::map<std::string, Entries>;

    Sections Load() const;
    bool Save(const Sections& sections) const;

    CString m_strName;
};

// CProfile: the settings a program keeps between runs, as sections of "entry=value" lines in
// $XDG_CONFIG_HOME/NAME/NAME.conf (~/.config when the variable is unset). Every read reads the
// file (it is read a few times a run), and only a regular file of at most 64 KiB; anything else
// in its place (a pipe, a device, a folder, a huge file, one the player may not read) gives the
// defaults and is never written over. Every write renames a new file over the old one, so a crash
// never leaves half of it and a link in its place is replaced, never written through; two programs
// writing at once take turns (a hidden lock file beside it), so neither loses the other's entries,
// and a value that finds the file held by another program past a short wait is kept here and
// written later. Maps onto Qt's standard paths and POSIX files. Leaves out comments, quoting and
// values that span lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "CString.h"

class CProfile {
public:
    // One entry a program keeps, and the values it may take.
    struct Entry {
        std::string section;
        std::string name;
        std::function<bool(const std::string& value)> fits;
    };
    // A whole decimal number from nMin to nMax.
    static Entry Number(const char* pszSection, const char* pszName, int nMin, int nMax);
    // One of the words given.
    static Entry Word(const char* pszSection, const char* pszName, std::vector<std::string> words);
    // A text of one line, not empty, of at most nMaxBytes bytes and no control characters.
    static Entry Text(const char* pszSection, const char* pszName, std::size_t nMaxBytes);

    // Without a name nothing is read or written.
    explicit CProfile(const CString& strName = CString());

    // From then on the profile reads and writes these entries alone, each only with a value that
    // fits: anything else in the file counts as missing and is gone after the next write. An entry
    // declared again takes the new values. A profile that declares nothing keeps whatever it is
    // given.
    void Declare(const std::vector<Entry>& entries);

    // The value written last, or the default when the file, the section or the entry is missing.
    CString GetString(const char* pszSection, const char* pszEntry, const char* pszDefault) const;
    // A value that is not a whole decimal number in the int range counts as missing.
    int GetInt(const char* pszSection, const char* pszEntry, int nDefault) const;
    // False when the entry is not kept or the value does not fit it, or when the file cannot be
    // read or written: the file is then left as it was. While another program holds the file past
    // kLockWait the value is held back here, read back as written, and written by the next write
    // or WriteHeldBack; a write while one is held back only tries the lock, without waiting.
    bool WriteString(const char* pszSection, const char* pszEntry, const char* pszValue);
    bool WriteInt(const char* pszSection, const char* pszEntry, int nValue);

    // How long a write waits for another program that is writing the file (a few milliseconds
    // when all is well) before its value is held back.
    static constexpr std::chrono::milliseconds kLockWait{150};
    // Writes the values held back, waiting at most `wait` for the lock (a zero wait tries once).
    // True when none is left held back, written or given up with a file that cannot be read.
    bool WriteHeldBack(std::chrono::milliseconds wait);
    bool HasHeldBack() const { return !m_heldBack.empty(); }
    // The file is there but cannot be read: nothing is written until it can.
    bool IsUnreadable() const;

    // The file, or an empty text without a name.
    CString Path() const;

private:
    using Entries = std::map<std::string, std::string>;
    using Sections = std::map<std::string, Entries>;

    // What the tests make a missing whole-number entry read as, in place of the caller's default,
    // as a player who has chosen so.
    friend class TestSeams;
    static inline std::map<std::pair<std::string, std::string>, int> s_testDefaults;

    bool Keeps(const std::string& section, const std::string& entry, const std::string& value) const;
    Sections Parse(const std::string& bytes) const;
    // What the file holds, with the values held back on top.
    Sections Load() const;
    bool Write(std::chrono::milliseconds wait);

    CString m_strName;
    std::map<std::pair<std::string, std::string>, std::function<bool(const std::string&)>> m_declared;
    Sections m_heldBack;
};

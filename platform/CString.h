// CString: the text type of the game code, a string of 8-bit characters (UTF-8 where the
// user typed anything beyond ASCII) with the handful of operations the game uses.
// It keeps no code page and converts nothing; the controls convert at the layer's edge.
#pragma once

#include <string>

#include "AfxTypes.h"

class CString {
public:
    CString() = default;
    CString(const char* psz) : m_str(psz ? psz : "") {}
    CString(const char* pch, int nLength) : m_str(pch, nLength > 0 ? nLength : 0) {}
    explicit CString(std::string s) : m_str(std::move(s)) {}

    int GetLength() const { return int(m_str.size()); }
    BOOL IsEmpty() const { return m_str.empty(); }
    char GetAt(int nIndex) const { return m_str.at(std::size_t(nIndex)); }
    char operator[](int nIndex) const { return GetAt(nIndex); }

    // Upper-cases ASCII letters only, as the old 8-bit platform did for plain text.
    void MakeUpper();
    void MakeLower();
    // printf-style formatting into this string.
    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
    BOOL LoadString(UINT nID);

    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    CString& operator+=(const CString& s)
    {
        m_str += s.m_str;
        return *this;
    }
    CString& operator+=(const char* psz)
    {
        m_str += psz;
        return *this;
    }
    friend CString operator+(CString a, const CString& b) { return a += b; }
    friend CString operator+(CString a, const char* b) { return a += b; }
    friend CString operator+(const char* a, const CString& b) { return CString(a) += b; }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == b; }

private:
    std::string m_str;
};

/*
 * Changes case byte by byte, formats in two passes and loads resource texts, an unknown ID leaving
 * the string empty.
 */
#include "CString.h"

#include <cstdarg>
#include <cstdio>

#include "ResourceTable.h"

void CString::MakeUpper()
{
    for (char& c : m_str)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
}

void CString::MakeLower()
{
    for (char& c : m_str)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
}

void CString::Format(const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    va_list counting;
    va_copy(counting, args);
    // Measures on a copy, since this pass uses up its list: "%d" with 42 gives 2.
    const int n = std::vsnprintf(nullptr, 0, pszFormat, counting);
    va_end(counting);
    // Overwrites the old text, so no argument may point into this string.
    m_str.assign(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(m_str.data(), std::size_t(n) + 1, pszFormat, args);
    va_end(args);
}

BOOL CString::LoadString(UINT nID)
{
    const char* text = FindResourceString(nID);
    m_str = text ? text : "";
    return text != nullptr;
}

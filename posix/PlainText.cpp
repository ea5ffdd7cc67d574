#include "PlainText.h"

#include <algorithm>

std::string PlainText(std::string_view text, std::size_t nMaxBytes)
{
    constexpr std::string_view kCut = "...";
    const bool bTooLong = text.size() > nMaxBytes;
    const std::size_t nKept = bTooLong ? nMaxBytes - std::min(nMaxBytes, kCut.size()) : text.size();
    std::string plain;
    plain.reserve(nKept + kCut.size());
    for (const char c : text.substr(0, nKept))
        plain += c >= 0x20 && c < 0x7F ? c : '?';
    if (bTooLong)
        plain += kCut.substr(0, nMaxBytes - nKept);
    return plain;
}

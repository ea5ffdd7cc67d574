#include "PlainText.h"

#include <algorithm>

namespace {

constexpr char kReplacement = '?';

// Characters that do something to the text around them rather than show: C0 controls, DEL and
// C1 controls; the Arabic letter mark, the zero-width spaces and joiners and the left-to-right
// and right-to-left marks; the line and paragraph separators and the bidirectional embeddings
// and overrides; the word joiner, invisible operators and bidirectional isolates; the byte order
// mark; the interlinear annotation marks; and the two noncharacters U+FFFE and U+FFFF.
bool Acts(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0xfeff ||
           (c >= 0xfff9 && c <= 0xfffb) || c == 0xfffe || c == 0xffff;
}

// Characters that show nothing at all, wherever they stand: the default-ignorable code points
// (the soft hyphen, the combining grapheme joiner, the Arabic letter mark, the Hangul fillers,
// the Khmer inherent vowels, the Mongolian variation selectors and vowel separator, the zero-width
// characters and the marks of direction, the word joiner and invisible operators, the variation
// selectors, the byte order mark, the shorthand and musical format controls, the tags and the
// variation selectors beyond them), unassigned ones included.
bool ShowsNothing(char32_t c)
{
    return c == 0x00ad || c == 0x034f || c == 0x061c || c == 0x115f || c == 0x1160 || c == 0x17b4 ||
           c == 0x17b5 || (c >= 0x180b && c <= 0x180f) || (c >= 0x200b && c <= 0x200f) ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f) || c == 0x3164 ||
           (c >= 0xfe00 && c <= 0xfe0f) || c == 0xfeff || c == 0xffa0 || (c >= 0xfff0 && c <= 0xfff8) ||
           (c >= 0x1bca0 && c <= 0x1bca3) || (c >= 0x1d173 && c <= 0x1d17a) || (c >= 0xe0000 && c <= 0xe0fff);
}

// A blank of some width: the space separators other than the space itself, and the Braille
// pattern without dots, which every font draws blank.
bool IsBlank(char32_t c)
{
    return c == 0x20 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) || c == 0x202f ||
           c == 0x205f || c == 0x3000 || c == 0x2800;
}

// The character that starts at bytes[i] and its length, or nothing (length 1) where the bytes
// there are no well-formed UTF-8: a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate or a value past U+10FFFF.
struct Decoded {
    char32_t c;
    std::size_t nLength;
    bool bValid;
};

Decoded DecodeAt(std::string_view bytes, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80)
        return {lead, 1, true};
    std::size_t n = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((lead & 0xe0) == 0xc0) {
        n = 2, c = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        n = 3, c = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        n = 4, c = lead & 0x07, least = 0x10000;
    } else {
        return {0, 1, false};
    }
    if (i + n > bytes.size())
        return {0, 1, false};
    for (std::size_t k = 1; k < n; ++k) {
        const auto next = static_cast<unsigned char>(bytes[i + k]);
        if ((next & 0xc0) != 0x80)
            return {0, 1, false};
        c = (c << 6) | (next & 0x3f);
    }
    if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        return {0, 1, false};
    return {c, n, true};
}

}  // namespace

std::string PlainText::Ascii(std::string_view text, std::size_t nMaxBytes)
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

std::string PlainText::Utf8(std::string_view bytes, std::size_t nMaxBytes)
{
    std::string text;
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded decoded = DecodeAt(bytes, i);
        const bool bShown = decoded.bValid && !Acts(decoded.c);
        const std::size_t nOut = bShown ? decoded.nLength : 1;
        if (text.size() + nOut > nMaxBytes)
            break;
        if (bShown)
            text.append(bytes.substr(i, decoded.nLength));
        else
            text.push_back(kReplacement);
        i += decoded.nLength;
    }
    return text;
}

std::string PlainText::Folded(std::string_view bytes, std::size_t nMaxBytes)
{
    std::string text;
    // A blank is written only once a character that shows follows it.
    bool bBlankDue = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded decoded = DecodeAt(bytes, i);
        const std::size_t nAt = i;
        i += decoded.nLength;
        if (decoded.bValid && ShowsNothing(decoded.c))
            continue;
        if (decoded.bValid && IsBlank(decoded.c)) {
            bBlankDue = !text.empty();
            continue;
        }
        const bool bShown = decoded.bValid && !Acts(decoded.c);
        const std::size_t nOut = (bBlankDue ? 1 : 0) + (bShown ? decoded.nLength : 1);
        if (text.size() + nOut > nMaxBytes)
            break;
        if (bBlankDue)
            text.push_back(' ');
        bBlankDue = false;
        if (bShown)
            text.append(bytes.substr(nAt, decoded.nLength));
        else
            text.push_back(kReplacement);
    }
    return text;
}

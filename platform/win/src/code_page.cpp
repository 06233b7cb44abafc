/*
 * Converts between UTF-16 text and single Windows-1252 bytes. Bytes 0x80 to 0x9F go through a
 * 32-entry table, and every other byte maps to its own code point; characters with no byte become
 * '?'.
 */
#include "win/code_page.h"

namespace win {

namespace {

// Windows-1252 at 0x80..0x9F.
constexpr char16_t Cp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char Unmapped = '?';

// Code points below 0x80 and from 0xA0 to 0xFF are their own byte. Others are found by searching
// the table, so index i gives byte 0x80+i.
char ansiByte(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (Cp1252High[i] == c)
            return static_cast<char>(0x80 + i);
    return Unmapped;
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Calls `f` with each character of `text`; a surrogate pair is one character, a lone
// surrogate stands for none the code page holds.
template <typename F> void forEachCharacter(std::u16string_view text, F&& f) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            // For example, the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is
            // 0x1F600.
            f(0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00));
        } else {
            // U+FFFD has no byte in the table, so a lone surrogate becomes '?'.
            f(isHighSurrogate(u) || isLowSurrogate(u) ? char32_t(0xFFFD) : char32_t(u));
        }
    }
}

} // namespace

// Each byte gives exactly one UTF-16 unit, so the output has the same length as the input.
std::u16string ansiToUtf16(std::string_view ansi) {
    std::u16string text(ansi.size(), u'\0');
    for (std::size_t i = 0; i < ansi.size(); ++i) {
        const auto b = static_cast<unsigned char>(ansi[i]);
        text[i] = b >= 0x80 && b <= 0x9F ? Cp1252High[b - 0x80] : char16_t(b);
    }
    return text;
}

std::string utf16ToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    forEachCharacter(text, [&](char32_t c) { out += ansiByte(c); });
    return out;
}

// A literal '?' counts as mapped, because it is the same byte as Unmapped. Empty text gives true.
bool inAnsiCodePage(std::u16string_view text) {
    bool all = true;
    forEachCharacter(text,
                     [&](char32_t c) { all = all && (ansiByte(c) != Unmapped || c == U'?'); });
    return all;
}

} // namespace win

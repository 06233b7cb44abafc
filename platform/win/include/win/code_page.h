#pragma once

// The ANSI code page of the programs' byte strings (layout files, captions, code strings):
// Windows-1252. Every byte round-trips: the five bytes the code page leaves undefined stand
// for the control characters of the same number, as the system's conversion maps them, and
// every other byte from 0xA0 up is its Latin-1 character.

#include <string>
#include <string_view>

namespace win {

// The text of ANSI bytes, in UTF-16.
std::u16string ansiToUtf16(std::string_view ansi);
// The ANSI bytes of UTF-16 text; a character the code page lacks becomes "?", the system's
// default character.
std::string utf16ToAnsi(std::u16string_view text);
// True when the code page holds every character of `text`, so that utf16ToAnsi loses none.
bool inAnsiCodePage(std::u16string_view text);

} // namespace win

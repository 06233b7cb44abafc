#include "dinput/key_names.h"

#include <array>

namespace dinput {
namespace {

using NameTable = std::array<const char*, 256>;

constexpr NameTable makeNames() {
    NameTable n{};
    n[0x01] = "Esc";
    const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (unsigned i = 0; i < 10; ++i)
        n[0x02 + i] = digits[i];
    n[0x0C] = "-";
    n[0x0D] = "=";
    n[0x0E] = "Backspace";
    n[0x0F] = "Tab";
    const char* const top[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"};
    for (unsigned i = 0; i < 10; ++i)
        n[0x10 + i] = top[i];
    n[0x1A] = "[";
    n[0x1B] = "]";
    n[0x1C] = "Enter";
    n[0x1D] = "Left Ctrl";
    const char* const home[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L"};
    for (unsigned i = 0; i < 9; ++i)
        n[0x1E + i] = home[i];
    n[0x27] = ";";
    n[0x28] = "'";
    n[0x29] = "`";
    n[0x2A] = "Left Shift";
    n[0x2B] = "\\";
    const char* const bottom[] = {"Z", "X", "C", "V", "B", "N", "M"};
    for (unsigned i = 0; i < 7; ++i)
        n[0x2C + i] = bottom[i];
    n[0x33] = ",";
    n[0x34] = ".";
    n[0x35] = "/";
    n[0x36] = "Right Shift";
    n[0x37] = "Num *";
    n[0x38] = "Left Alt";
    n[0x39] = "Space";
    n[0x3A] = "Caps Lock";
    const char* const functions[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10"};
    for (unsigned i = 0; i < 10; ++i)
        n[0x3B + i] = functions[i];
    n[0x45] = "Num Lock";
    n[0x46] = "Scroll Lock";
    n[0x47] = "Num 7";
    n[0x48] = "Num 8";
    n[0x49] = "Num 9";
    n[0x4A] = "Num -";
    n[0x4B] = "Num 4";
    n[0x4C] = "Num 5";
    n[0x4D] = "Num 6";
    n[0x4E] = "Num +";
    n[0x4F] = "Num 1";
    n[0x50] = "Num 2";
    n[0x51] = "Num 3";
    n[0x52] = "Num 0";
    n[0x53] = "Num .";
    n[0x56] = "Non-US \\";
    n[0x57] = "F11";
    n[0x58] = "F12";
    n[0x73] = "Ro";
    n[0x7E] = "Num ,";
    n[0x9C] = "Num Enter";
    n[0x9D] = "Right Ctrl";
    n[0xB5] = "Num /";
    n[0xB7] = "Print Screen";
    n[0xB8] = "Right Alt";
    n[0xC5] = "Pause";
    n[0xC7] = "Home";
    n[0xC8] = "Up";
    n[0xC9] = "Page Up";
    n[0xCB] = "Left";
    n[0xCD] = "Right";
    n[0xCF] = "End";
    n[0xD0] = "Down";
    n[0xD1] = "Page Down";
    n[0xD2] = "Insert";
    n[0xD3] = "Delete";
    n[0xDB] = "Left Win";
    n[0xDC] = "Right Win";
    n[0xDD] = "Application";
    return n;
}

constexpr NameTable Names = makeNames();

} // namespace

std::string keyboardObjectName(unsigned offset) {
    if (offset >= Names.size() || !Names[offset])
        return {};
    return Names[offset];
}

} // namespace dinput

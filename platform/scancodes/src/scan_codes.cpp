#include "scancodes/scan_codes.h"

#include <array>
#include <linux/input-event-codes.h>
#include <utility>

namespace scancodes {
namespace {

// Scan code and Linux key code of every key beyond the plain range below. Set-1 make codes
// 0x01-0x53 and 0x56-0x58 (the main block, the keypad, F1-F12 and the non-US backslash) equal
// their Linux codes and are not listed.
constexpr std::pair<std::uint8_t, unsigned> Extra[] = {
    // The extra keys of Japanese, Brazilian and similar layouts.
    {0x59, KEY_KPEQUAL},
    {0x64, KEY_F13},
    {0x65, KEY_F14},
    {0x66, KEY_F15},
    {0x70, KEY_KATAKANAHIRAGANA},
    {0x73, KEY_RO},
    {0x79, KEY_HENKAN},
    {0x7B, KEY_MUHENKAN},
    {0x7D, KEY_YEN},
    {0x7E, KEY_KPCOMMA},
    // The E0 keys.
    {0x90, KEY_PREVIOUSSONG},
    {0x99, KEY_NEXTSONG},
    {0x9C, KEY_KPENTER},
    {0x9D, KEY_RIGHTCTRL},
    {0xA0, KEY_MUTE},
    {0xA1, KEY_CALC},
    {0xA2, KEY_PLAYPAUSE},
    {0xA4, KEY_STOPCD},
    {0xAE, KEY_VOLUMEDOWN},
    {0xB0, KEY_VOLUMEUP},
    {0xB2, KEY_HOMEPAGE},
    {0xB5, KEY_KPSLASH},
    {0xB7, KEY_SYSRQ},
    {0xB8, KEY_RIGHTALT},
    {0xC5, KEY_PAUSE},
    {0xC7, KEY_HOME},
    {0xC8, KEY_UP},
    {0xC9, KEY_PAGEUP},
    {0xCB, KEY_LEFT},
    {0xCD, KEY_RIGHT},
    {0xCF, KEY_END},
    {0xD0, KEY_DOWN},
    {0xD1, KEY_PAGEDOWN},
    {0xD2, KEY_INSERT},
    {0xD3, KEY_DELETE},
    {0xDB, KEY_LEFTMETA},
    {0xDC, KEY_RIGHTMETA},
    {0xDD, KEY_COMPOSE},
    {0xDE, KEY_POWER},
    {0xDF, KEY_SLEEP},
    {0xE3, KEY_WAKEUP},
    {0xE5, KEY_SEARCH},
    {0xE6, KEY_BOOKMARKS},
    {0xE7, KEY_REFRESH},
    {0xE8, KEY_STOP},
    {0xE9, KEY_FORWARD},
    {0xEA, KEY_BACK},
    {0xEB, KEY_COMPUTER},
    {0xEC, KEY_MAIL},
    {0xED, KEY_MEDIA},
};

constexpr bool plainScan(unsigned scan) {
    return (scan >= 0x01 && scan <= 0x53) || (scan >= 0x56 && scan <= 0x58);
}

// Linux codes run to KEY_MAX; only the first 256 can have a scan code here.
constexpr std::array<std::uint8_t, 256> makeScanOfLinux() {
    std::array<std::uint8_t, 256> t{};
    for (unsigned s = 0; s < 256; ++s)
        if (plainScan(s))
            t[s] = static_cast<std::uint8_t>(s);
    for (const auto& [scan, code] : Extra)
        t[code] = scan;
    return t;
}

constexpr std::array<std::uint8_t, 256> ScanOfLinux = makeScanOfLinux();

} // namespace

unsigned linuxKeyOfScan(unsigned scan) {
    if (plainScan(scan))
        return scan;
    for (const auto& [s, code] : Extra)
        if (s == scan)
            return code;
    return 0;
}

std::uint8_t scanOfLinuxKey(unsigned code) {
    return code < ScanOfLinux.size() ? ScanOfLinux[code] : 0;
}

std::uint8_t scanOfX11Keycode(unsigned keycode) {
    return keycode >= 8 ? scanOfLinuxKey(keycode - 8) : 0;
}

} // namespace scancodes

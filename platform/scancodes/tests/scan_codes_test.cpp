/*
 * Checks the scan-code translations both ways against the Linux key constants. The first test
 * takes each Linux key through scanOfLinuxKey and, shifted by 8, through scanOfX11Keycode, then
 * maps every nonzero scan back with linuxKeyOfScan; keys without a scan code must give 0 in both
 * lookups. The second test tries every scan below 256 and requires each one that has a Linux key
 * to map back to itself.
 */
#include "scancodes/scan_codes.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace scancodes {
namespace {

TEST(ScanCodesTest, LinuxAndX11KeysTranslateToScanCodes) {
    struct Case {
        unsigned linux;
        unsigned scan;
    };
    // 84 is 0x54, between the plain ranges ending at 0x53 and starting at 0x56. KEY_MAX lies
    // beyond the 256-entry table, so it tests the bounds check rather than a table entry.
    const Case cases[] = {
        {KEY_ESC, 0x01},
        {KEY_1, 0x02},
        {KEY_A, 0x1E},
        {KEY_B, 0x30},
        {KEY_LEFTSHIFT, 0x2A},
        {KEY_RIGHTSHIFT, 0x36},
        {KEY_LEFTCTRL, 0x1D},
        {KEY_LEFTALT, 0x38},
        {KEY_SPACE, 0x39},
        {KEY_F1, 0x3B},
        {KEY_F10, 0x44},
        {KEY_KPDOT, 0x53},
        {KEY_102ND, 0x56},
        {KEY_F11, 0x57},
        {KEY_F12, 0x58},
        {KEY_RO, 0x73},
        {KEY_KPCOMMA, 0x7E},
        {KEY_F13, 0x64},
        {KEY_KPENTER, 0x9C},
        {KEY_RIGHTCTRL, 0x9D},
        {KEY_KPSLASH, 0xB5},
        {KEY_SYSRQ, 0xB7},
        {KEY_RIGHTALT, 0xB8},
        {KEY_PAUSE, 0xC5},
        {KEY_HOME, 0xC7},
        {KEY_UP, 0xC8},
        {KEY_PAGEUP, 0xC9},
        {KEY_LEFT, 0xCB},
        {KEY_RIGHT, 0xCD},
        {KEY_END, 0xCF},
        {KEY_DOWN, 0xD0},
        {KEY_PAGEDOWN, 0xD1},
        {KEY_INSERT, 0xD2},
        {KEY_DELETE, 0xD3},
        {KEY_LEFTMETA, 0xDB},
        {KEY_RIGHTMETA, 0xDC},
        {KEY_COMPOSE, 0xDD},
        {KEY_POWER, 0xDE},
        {KEY_MUTE, 0xA0},
        {KEY_VOLUMEUP, 0xB0},
        {KEY_MAIL, 0xEC},
        // No scan code: codes between the blocks, and codes beyond the table.
        {KEY_RESERVED, 0},
        {84, 0},
        {KEY_MACRO, 0},
        {KEY_F24, 0},
        {KEY_MAX, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scanOfLinuxKey(c.linux), c.scan) << "linux " << c.linux;
        // X11 key codes are the Linux code plus 8, so both lookups must give the same scan.
        EXPECT_EQ(scanOfX11Keycode(c.linux + 8), c.scan) << "x11 " << c.linux + 8;
        // A scan of 0 means no key, so there is nothing to map back.
        if (c.scan) {
            EXPECT_EQ(linuxKeyOfScan(c.scan), c.linux) << "scan " << c.scan;
        }
    }
    // X11 key codes below 8 name no key.
    for (unsigned keycode = 0; keycode < 8; ++keycode)
        EXPECT_EQ(scanOfX11Keycode(keycode), 0) << keycode;
}

TEST(ScanCodesTest, EveryScanCodeRoundTrips) {
    for (unsigned scan = 0; scan < 256; ++scan)
        if (const unsigned code = linuxKeyOfScan(scan)) {
            EXPECT_EQ(scanOfLinuxKey(code), scan) << "scan " << scan;
        }
}

} // namespace
} // namespace scancodes

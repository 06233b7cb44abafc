/*
 * Tests the keyboard layout code from three sides. A loaded KeyboardLayout turns a scan code into
 * the byte its key gives unshifted. scanCodeToEvdev maps scan codes to Linux input key codes.
 * desktopKeyboardLayout takes layout names from the XKB_DEFAULT_* environment variables first and
 * from a keyboard defaults file second. The last test ties these together through scanCodeToChar,
 * which the expectations show following the current settings on each call and falling back to us
 * when the named layout does not load.
 */
#include "tavlo/testing/temp_dir.h"
#include "win/keyboard_layout.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace win {
namespace {

using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using tavlo::testing::writeFile;

// Sets only the layout and leaves the other fields of KeyboardLayoutNames at the type's defaults.
KeyboardLayoutNames layoutNamed(const std::string& layout) {
    KeyboardLayoutNames names;
    names.layout = layout;
    return names;
}

TEST(KeyboardLayoutTest, UnshiftedCharacterFollowsTheLayout) {
    struct Case {
        const char* layout;
        unsigned scan;
        unsigned char expected;
    };
    // Each row holds a layout, a scan code and the expected byte, with 0 meaning the key gives no
    // character. The same code differs by layout: 0x15 is 'y' in us but 'z' in de. 0xB5, which the
    // evdev test maps to the keypad slash, gives '/' like the main key.
    const Case cases[] = {
        {"us", 0x10, 'q'}, {"us", 0x15, 'y'},  {"us", 0x2C, 'z'},  {"us", 0x02, '1'},
        {"us", 0x0C, '-'}, {"us", 0x2B, '\\'}, {"us", 0x35, '/'},  {"us", 0x1C, '\r'},
        {"us", 0x39, ' '}, {"us", 0x3B, 0},    {"us", 0xC8, 0},    {"us", 0x1D, 0},
        {"de", 0x15, 'z'}, {"de", 0x2C, 'y'},  {"de", 0x0C, 0xDF}, {"de", 0x27, 0xF6},
        {"de", 0x29, '^'}, {"de", 0x0D, 0xB4}, {"fr", 0x10, 'a'},  {"fr", 0x1E, 'q'},
        {"fr", 0x02, '&'}, {"fr", 0x03, 0xE9}, {"ru", 0x10, 0},    {"us", 0xB5, '/'},
        {"us", 0x00, 0},   {"us", 0xFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " scan " + std::to_string(c.scan));
        // Each row loads its layout afresh, and ASSERT_TRUE ends the loop at the first layout that
        // fails to load.
        const auto layout = KeyboardLayout::load(layoutNamed(c.layout));
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->charOf(c.scan), c.expected);
    }
}

TEST(KeyboardLayoutTest, UnknownLayoutDoesNotLoad) {
    EXPECT_FALSE(KeyboardLayout::load(layoutNamed("no-such-layout")));
}

TEST(KeyboardLayoutTest, ScanCodesReachTheirEvdevKeys) {
    struct Case {
        unsigned scan;
        unsigned evdev;
    };
    // Codes from 0x80 up reach the extended keys, such as 0x9D for right Ctrl and 0xCB for Left.
    // Rows expecting 0 are codes left unmapped, including 0x54 inside the plain range and 0x80
    // itself.
    const Case cases[] = {
        {0x01, KEY_ESC},
        {0x1E, KEY_A},
        {0x45, KEY_NUMLOCK},
        {0x53, KEY_KPDOT},
        {0x56, KEY_102ND},
        {0x58, KEY_F12},
        {0x73, KEY_RO},
        {0x7E, KEY_KPCOMMA},
        {0x9C, KEY_KPENTER},
        {0x9D, KEY_RIGHTCTRL},
        {0xB5, KEY_KPSLASH},
        {0xB7, KEY_SYSRQ},
        {0xB8, KEY_RIGHTALT},
        {0xC5, KEY_PAUSE},
        {0xC7, KEY_HOME},
        {0xCB, KEY_LEFT},
        {0xD3, KEY_DELETE},
        {0xDB, KEY_LEFTMETA},
        {0xDC, KEY_RIGHTMETA},
        {0xDD, KEY_COMPOSE},
        {0x00, 0},
        {0x54, 0},
        {0x80, 0},
        {0xEE, 0},
        {0xFF, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scanCodeToEvdev(c.scan), c.evdev) << "scan " << c.scan;
}

TEST(KeyboardLayoutTest, DesktopSettingsChooseTheLayout) {
    TempDir tmp;
    const auto defaults = tmp / "keyboard";
    // The file mixes a comment line, double and single quotes and an empty value, so the reader
    // must skip comments, strip either kind of quote and keep an empty string.
    writeFile(defaults, "# comment\nXKBMODEL=\"pc105\"\nXKBLAYOUT=\"de\"\nXKBVARIANT='nodeadkeys'\n"
                        "XKBOPTIONS=\"\"\n");
    {
        // The environment wins over the file.
        ScopedEnv layout("XKB_DEFAULT_LAYOUT", "fr");
        ScopedEnv variant("XKB_DEFAULT_VARIANT", "azerty");
        const auto names = desktopKeyboardLayout(defaults);
        EXPECT_EQ(names.layout, "fr");
        EXPECT_EQ(names.variant, "azerty");
        // The model stays empty even though the file sets one, so the environment replaces the
        // file as a whole rather than field by field.
        EXPECT_EQ(names.model, "");
    }
    // An empty XKB_DEFAULT_LAYOUT counts as unset, so every field now comes from the file.
    ScopedEnv noLayout("XKB_DEFAULT_LAYOUT", "");
    const auto fromFile = desktopKeyboardLayout(defaults);
    EXPECT_EQ(fromFile.model, "pc105");
    EXPECT_EQ(fromFile.layout, "de");
    EXPECT_EQ(fromFile.variant, "nodeadkeys");
    EXPECT_EQ(fromFile.options, "");

    // Both a missing file and a file with no XKBLAYOUT line fall back to us.
    EXPECT_EQ(desktopKeyboardLayout(tmp / "missing").layout, "us");
    writeFile(defaults, "XKBMODEL=pc105\n");
    EXPECT_EQ(desktopKeyboardLayout(defaults).layout, "us");
}

TEST(KeyboardLayoutTest, CurrentLayoutFollowsTheSettings) {
    {
        ScopedEnv layout("XKB_DEFAULT_LAYOUT", "de");
        EXPECT_EQ(scanCodeToChar(0x15), 'z');
    }
    {
        ScopedEnv layout("XKB_DEFAULT_LAYOUT", "us");
        EXPECT_EQ(scanCodeToChar(0x15), 'y');
    }
    // The unknown name does not load, so the result falls back to us and 0x15 still gives 'y'.
    ScopedEnv layout("XKB_DEFAULT_LAYOUT", "no-such-layout");
    EXPECT_EQ(scanCodeToChar(0x15), 'y');
}

} // namespace
} // namespace win

/*
 * Checks keyboardObjectName, which turns a keyboard state offset into a key name. A sample of
 * offsets is checked against their expected names, and a set of offsets must give an empty name.
 * Every offset from 0 to 255 that has a name must have one no other offset shares.
 */
#include "dinput/key_names.h"

#include <gtest/gtest.h>

#include <set>

namespace dinput {
namespace {

TEST(KeyNamesTest, NamedKeys) {
    struct Case {
        unsigned scan;
        const char* name;
    };
    const Case cases[] = {
        {0x01, "Esc"},
        {0x0E, "Backspace"},
        {0x0F, "Tab"},
        {0x1C, "Enter"},
        {0x1D, "Left Ctrl"},
        {0x2A, "Left Shift"},
        {0x36, "Right Shift"},
        {0x38, "Left Alt"},
        {0x39, "Space"},
        {0x3A, "Caps Lock"},
        {0x3B, "F1"},
        {0x44, "F10"},
        {0x57, "F11"},
        {0x58, "F12"},
        {0x45, "Num Lock"},
        {0x46, "Scroll Lock"},
        {0x47, "Num 7"},
        {0x52, "Num 0"},
        {0x53, "Num ."},
        {0x37, "Num *"},
        {0x9C, "Num Enter"},
        {0xB5, "Num /"},
        {0x9D, "Right Ctrl"},
        {0xB8, "Right Alt"},
        {0xB7, "Print Screen"},
        {0xC5, "Pause"},
        {0xC8, "Up"},
        {0xD1, "Page Down"},
        {0xD2, "Insert"},
        {0xD3, "Delete"},
        {0xDB, "Left Win"},
        {0xDD, "Application"},
        {0x1E, "A"},
        {0x02, "1"},
        {0x0B, "0"},
        {0x2B, "\\"},
    };
    // EXPECT rather than ASSERT, so every case is checked and each mismatch prints its offset.
    for (const auto& c : cases)
        EXPECT_EQ(keyboardObjectName(c.scan), c.name) << "scan " << c.scan;
}

TEST(KeyNamesTest, OffsetsWithoutAKeyHaveNoName) {
    // 0x100 lies past the 0..255 range walked below, so input out of range must also give the
    // empty name rather than another key's.
    for (unsigned scan : {0x00u, 0x54u, 0x59u, 0x64u, 0x80u, 0x9Bu, 0xC6u, 0xDEu, 0xFFu, 0x100u})
        EXPECT_EQ(keyboardObjectName(scan), "") << "scan " << scan;
}

TEST(KeyNamesTest, EveryNameIsUnique) {
    std::set<std::string> seen;
    for (unsigned scan = 0; scan < 256; ++scan) {
        const std::string name = keyboardObjectName(scan);
        if (!name.empty()) {
            // insert's second member is false when the name is already in the set, so a duplicate
            // fails at its later offset. Empty names are skipped because many offsets share them.
            EXPECT_TRUE(seen.insert(name).second) << name << " at scan " << scan;
        }
    }
}

} // namespace
} // namespace dinput

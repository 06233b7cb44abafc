#include "designer/scan_tables.h"
#include "dinput/key_names.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace designer {
namespace {

// The keys the tables cover, usage to scan code, written out from the keyboard's rows rather
// than copied from the table.
std::map<unsigned, unsigned> coveredKeys() {
    std::map<unsigned, unsigned> keys;
    const auto row = [&](const std::string& letters, unsigned firstScan) {
        for (std::size_t i = 0; i < letters.size(); ++i)
            keys[0x04 + static_cast<unsigned>(letters[i] - 'A')] = firstScan + unsigned(i);
    };
    row("QWERTYUIOP", 0x10);
    row("ASDFGHJKL", 0x1E);
    row("ZXCVBNM", 0x2C);
    for (unsigned i = 0; i < 10; ++i) // 1 to 9, then 0
        keys[0x1E + i] = 0x02 + i;
    for (unsigned i = 0; i < 10; ++i) // F1 to F10
        keys[0x3A + i] = 0x3B + i;
    const std::map<unsigned, unsigned> rest = {
        {0x28, 0x1C}, // Enter
        {0x29, 0x01}, // Escape
        {0x2A, 0x0E}, // Backspace
        {0x2B, 0x0F}, // Tab
        {0x2C, 0x39}, // Space
        {0x2D, 0x0C}, // -
        {0x2E, 0x0D}, // =
        {0x2F, 0x1A}, // [
        {0x30, 0x1B}, // ]
        {0x31, 0x2B}, // backslash
        {0x32, 0x2B}, // non-US #, on the backslash key
        {0x33, 0x27}, // ;
        {0x34, 0x28}, // '
        {0x35, 0x29}, // `
        {0x36, 0x33}, // ,
        {0x37, 0x34}, // .
        {0x38, 0x35}, // /
        {0x39, 0x3A}, // Caps Lock
        {0x44, 0x57}, // F11
        {0x45, 0x58}, // F12
        {0x46, 0xB7}, // Print Screen
        {0x47, 0x46}, // Scroll Lock
        {0x48, 0xC5}, // Pause
        {0x49, 0xD2}, // Insert
        {0x4A, 0xC7}, // Home
        {0x4B, 0xC9}, // Page Up
        {0x4C, 0xD3}, // Delete
        {0x4D, 0xCF}, // End
        {0x4E, 0xD1}, // Page Down
        {0x4F, 0xCD}, // Right
        {0x50, 0xCB}, // Left
        {0x51, 0xD0}, // Down
        {0x52, 0xC8}, // Up
        {0x53, 0x45}, // Num Lock
        {0x54, 0xB5}, // keypad /
        {0x55, 0x37}, // keypad *
        {0x56, 0x4A}, // keypad -
        {0x57, 0x4E}, // keypad +
        {0x58, 0x9C}, // keypad Enter
        {0x59, 0x4F}, // keypad 1
        {0x5A, 0x50}, // keypad 2
        {0x5B, 0x51}, // keypad 3
        {0x5C, 0x4B}, // keypad 4
        {0x5D, 0x4C}, // keypad 5
        {0x5E, 0x4D}, // keypad 6
        {0x5F, 0x47}, // keypad 7
        {0x60, 0x48}, // keypad 8
        {0x61, 0x49}, // keypad 9
        {0x62, 0x52}, // keypad 0
        {0x63, 0x53}, // keypad .
        {0x64, 0x56}, // non-US backslash
        {0x65, 0xDD}, // Application
        {0x85, 0x7E}, // keypad comma
        {0x87, 0x73}, // International1
        {0xE0, 0x1D}, // left Control
        {0xE1, 0x2A}, // left Shift
        {0xE2, 0x38}, // left Alt
        {0xE3, 0xDB}, // left GUI
        {0xE4, 0x9D}, // right Control
        {0xE5, 0x36}, // right Shift
        {0xE6, 0xB8}, // right Alt
        {0xE7, 0xDC}, // right GUI
    };
    keys.insert(rest.begin(), rest.end());
    return keys;
}

TEST(ScanTablesTest, HidToScanMatchesTheKeyListEntryByEntry) {
    const auto keys = coveredKeys();
    for (unsigned usage = 0; usage < HidToScan.size(); ++usage) {
        const auto it = keys.find(usage);
        EXPECT_EQ(HidToScan[usage], it == keys.end() ? 0u : it->second) << "usage " << usage;
    }
}

TEST(ScanTablesTest, ScanToHidMatchesTheKeyListEntryByEntry) {
    std::map<unsigned, unsigned> usageOfScan;
    for (const auto& [usage, scan] : coveredKeys())
        if (usage != 0x32) // shares the backslash key, which maps back to 0x31
            usageOfScan[scan] = usage;
    for (unsigned scan = 0; scan < ScanToHid.size(); ++scan) {
        const auto it = usageOfScan.find(scan);
        EXPECT_EQ(ScanToHid[scan], it == usageOfScan.end() ? 0u : it->second) << "scan " << scan;
    }
    EXPECT_EQ(ScanToHid[HidToScan[0x32]], 0x31);
}

TEST(ScanTablesTest, AnythingBeyondTheTablesIsNoKey) {
    for (unsigned scan : {222u, 0xDEu, 0xFFu, 0x100u, 0xFFFFFFFFu})
        EXPECT_EQ(UsageOfScan(scan), 0) << "scan " << scan;
    for (unsigned usage : {232u, 0xFFu, 999u, 0xFFFFFFFFu})
        EXPECT_EQ(ScanOfUsage(usage), 0) << "usage " << usage;
    EXPECT_EQ(UsageOfScan(0xDD), 0x65);
    EXPECT_EQ(ScanOfUsage(0xE7), 0xDC);
}

TEST(ScanTablesTest, PrintableKeysAreTheMainBlockRows) {
    for (unsigned scan : {2u, 13u, 16u, 27u, 30u, 41u, 43u, 53u})
        EXPECT_TRUE(IsPrintableScan(scan)) << "scan " << scan;
    // Esc, Backspace, Tab, Enter, Left Ctrl, Left Shift, Right Shift, Space, non-US backslash.
    for (unsigned scan : {0u, 1u, 14u, 15u, 28u, 29u, 42u, 54u, 0x39u, 0x56u, 0xB5u})
        EXPECT_FALSE(IsPrintableScan(scan)) << "scan " << scan;
}

TEST(ScanTablesTest, EveryCoveredKeyHasADeviceName) {
    for (unsigned scan = 0; scan < ScanToHid.size(); ++scan) {
        if (ScanToHid[scan] != 0) {
            EXPECT_NE(dinput::keyboardObjectName(scan), "") << "scan " << scan;
        }
    }
}

} // namespace
} // namespace designer

/*
 * Checks the static tables that turn report bits into key numbers and identify devices by product
 * ID. KeyMap is indexed by device type, then bit, then byte. The tests probe the corners of each
 * type's numbering and count every mapped bit, so a range off by one byte or bit fails. Further
 * tests fix the shuttle and joystick pseudo keys and the mapping from product ID to type, recorded
 * ID, unit ID byte and switch byte.
 */
#include "manager/key_maps.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <vector>

using namespace manager;

namespace {

struct BitCase {
    int byte;
    int bit;
    int key; // -1: no key
};

struct TypeCases {
    int type;
    std::vector<BitCase> cases;
    int keys; // how many bits of bytes 0..16 carry a key
};

// Per device type: the corners of each numbering range, bits that carry nothing, and the number
// of distinct keys, so a range that is off by one byte or bit shows.
const std::vector<TypeCases> kTypes = {
    {Pad20,
     {{1, 0, 0},
      {4, 0, 3},
      {1, 4, 16},
      {4, 4, 19},
      {1, 5, -1},
      {5, 0, -1},
      {13, 0, -1},
      {16, 7, -1},
      {0, 0, -1},
      {10, 0, -1}},
     20},
    {Bank58,
     {{3, 2, 0},
      {6, 6, 19},
      {1, 0, 20},
      {9, 0, 28},
      {1, 1, 29},
      {9, 1, 37},
      {1, 2, 38},
      {2, 6, 47},
      {7, 2, 48},
      {8, 6, 57},
      {9, 2, -1},
      {1, 7, -1},
      {10, 0, -1}},
     58},
    {JoyPad,
     {{6, 2, 0},
      {9, 6, 19},
      {4, 0, 20},
      {12, 1, 37},
      {4, 2, 38},
      {5, 6, 47},
      {10, 2, 48},
      {11, 6, 57},
      {1, 0, -1},
      {2, 1, -1},
      {3, 0, -1},
      {13, 0, -1}},
     58},
    {JogPad,
     {{6, 2, 0}, {12, 1, 37}, {11, 6, 57}, {2, 0, 59}, {2, 1, 58}, {2, 2, -1}, {1, 0, -1}},
     60},
    {Treadle, {{1, 0, 0}, {16, 0, 15}, {1, 7, 112}, {16, 7, 127}, {0, 0, -1}}, 128},
    {ContactBox, {{1, 0, 0}, {12, 0, 11}, {1, 1, -1}, {12, 7, -1}, {13, 0, -1}}, 12},
    {Grid128, {{1, 0, 0}, {16, 7, 127}, {9, 3, 56}}, 128},
    {Row16, {{1, 0, 0}, {4, 3, 15}, {1, 4, -1}, {5, 0, -1}}, 16},
    {TreadlePedals, {{1, 0, -1}, {1, 1, 16}, {1, 2, 32}, {1, 3, 48}, {1, 4, -1}, {2, 1, -1}}, 3},
    {Lcd, {{1, 0, 0}, {1, 7, 7}, {2, 0, 8}, {2, 7, 15}, {3, 0, -1}}, 16},
    {NoDevice, {{1, 0, -1}, {16, 7, -1}}, 0},
};

TEST(KeyMapTest, MapsReportBitsToKeyNumbersPerDeviceType) {
    for (const TypeCases& t : kTypes) {
        SCOPED_TRACE(DeviceNames[t.type]);
        // Pad20's corners follow key = 4 × bit + (byte − 1): byte 4, bit 4 gives 16 + 3 = 19.
        for (const BitCase& c : t.cases)
            EXPECT_EQ(KeyMap[t.type][c.bit][c.byte], c.key)
                << "byte " << c.byte << " bit " << c.bit;

        // Every key number appears once; none outside 0..127.
        std::set<int> keys;
        int bits = 0;
        for (int bit = 0; bit < 8; ++bit)
            for (int byte = 0; byte < KeyBytes; ++byte) {
                const int key = KeyMap[t.type][bit][byte];
                if (key < 0)
                    continue;
                ++bits;
                keys.insert(key);
                EXPECT_LT(key, KeyCountMax);
            }
        // JogPad's 60 is JoyPad's 58 keys plus bits 1 and 0 of byte 2 as keys 58 and 59;
        // TreadlePedals maps only bits 1 to 3 of byte 1.
        EXPECT_EQ(bits, t.keys);
        EXPECT_EQ(static_cast<int>(keys.size()), t.keys) << "a key number is used twice";
    }
}

TEST(KeyMapTest, PseudoKeyTables) {
    // Enter keys for -7..+7 run 60..74 and return keys 75..89, the range ControlsTest gives codes
    // to.
    for (int p = -7; p <= 7; ++p) {
        EXPECT_EQ(ShuttleEnterKeys[p + 7], 67 + p);
        EXPECT_EQ(ShuttleReturnKeys[p + 7], 82 + p);
    }
    // These entries lie past position +7, so a shuttle at +8 or +9 has no key.
    EXPECT_EQ(ShuttleEnterKeys[15], 0);
    EXPECT_EQ(ShuttleReturnKeys[16], 0);
    // X right, Y down, twist clockwise, then the negative directions.
    EXPECT_EQ(JoystickDirectionKeys, (std::array<int, 6>{62, 63, 61, 58, 60, 59}));
}

TEST(KeyMapTest, ProductIdsTypesAndIdentityBytes) {
    struct Case {
        int productId, type, recorded, unitByte, switchAt;
    };
    // The three LCD product IDs share recorded ID 0x301, unit ID byte 31 and switch byte 0.
    const Case cases[] = {
        {0x241, JogPad, 0x241, 13, 14},     {0x251, JoyPad, 0x251, 13, 14},
        {0x261, Treadle, 0x261, 17, 18},    {0x268, TreadlePedals, 0x268, 17, 18},
        {0x269, ContactBox, 0x269, 17, 18}, {0x26A, Grid128, 0x26A, 17, 18},
        {0x271, Row16, 0x271, 10, 11},      {0x281, Pad20, 0x281, 10, 11},
        {0x291, Bank58, 0x291, 10, 11},     {0x301, Lcd, 0x301, 31, 0},
        {0x302, Lcd, 0x301, 31, 0},         {0x303, Lcd, 0x301, 31, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.productId);
        EXPECT_EQ(deviceTypeForProduct(c.productId), c.type);
        EXPECT_EQ(recordedProductId(c.productId), c.recorded);
        EXPECT_EQ(unitIdByte(c.recorded), c.unitByte);
        EXPECT_EQ(switchByte(c.recorded), c.switchAt);
        // The switch byte of a type is where the tick looks for it.
        EXPECT_EQ(ProgSwitchByte[c.type], c.switchAt);
    }
    // Neighbours of known IDs and 0 map to no type.
    for (int other : {0x25, 0x240, 0x300, 0x304, 0})
        EXPECT_EQ(deviceTypeForProduct(other), -1) << other;
    // 641 is 0x281 written in decimal.
    EXPECT_EQ(DeviceKey(641, 0), "PID641ID0");
    // The pedal type shows the same name as Treadle.
    EXPECT_STREQ(DeviceNames[TreadlePedals], "Treadle");
}

} // namespace

/*
 * Tests the keypad simulator, and the device library's path to it, end to end. SimFixture installs
 * a Session over a Simulator as the library's backend for each test and removes it afterwards. The
 * Hid* calls therefore reach simulated keypads, while the test drives keys, switches, sticks and
 * plugging on the Simulator directly. Parameterised suites check the key-bit layout and the
 * unit-ID bytes for each device type. Further tests cover change detection, analog reports,
 * recorded output, LCD text frames, unit-ID programming, enumeration limits, unplug and recovery,
 * and device spec parsing. The last test runs the hidapi backend against whatever hardware is
 * attached and checks index bounds only.
 */
#include "keypadsim/simulator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace qvehid;
using keypadsim::Session;
using keypadsim::Simulator;

namespace {

// A spec that does not parse fails the current test but still returns a default DeviceSpec, so the
// test can carry on.
keypadsim::DeviceSpec spec(const std::string& text) {
    std::string error;
    auto s = keypadsim::parseDeviceSpec(text, &error);
    EXPECT_TRUE(s) << text << ": " << error;
    return s.value_or(keypadsim::DeviceSpec{});
}

// The simulator behind the device library's calls, as the manager's tests will use it.
class SimFixture : public ::testing::Test {
protected:
    // setBackend keeps only a pointer, so the destructor body uninstalls session before the
    // members it points to are destroyed.
    SimFixture() { setBackend(&session); }
    ~SimFixture() override { setBackend(nullptr); }

    int add(const std::string& text) { return sim.add(spec(text)); }

    // Opening serves the device's current state as its first new report, so this returns the
    // initial input report.
    HidReportBuffer readOpened(int index) {
        EXPECT_EQ(HidOpen(index), 0);
        HidReportBuffer r{};
        EXPECT_EQ(HidReadNew(index, &r), 0);
        return r;
    }

    // Declared before session, which is built over it, so sim is constructed first.
    Simulator sim;
    Session session{sim};
};

struct KeyCase {
    const char* device;
    int key;
    int byte;
    int bit;
};

class KeyBits : public SimFixture, public ::testing::WithParamInterface<KeyCase> {};

// All 80 bytes are compared with the report read at open, so any other bit that moves fails, and
// releasing the key must restore that report exactly.
TEST_P(KeyBits, PressedKeySetsExactlyItsBit) {
    const KeyCase& c = GetParam();
    int i = add(c.device);
    HidReportBuffer before = readOpened(i);
    ASSERT_TRUE(sim.setKey(i, c.key, true, nullptr));
    HidReportBuffer r{};
    ASSERT_EQ(HidReadNew(i, &r), 0);
    for (int b = 0; b < 80; ++b) {
        std::uint8_t want = before.bytes[b];
        if (b == c.byte)
            want |= static_cast<std::uint8_t>(1 << c.bit);
        EXPECT_EQ(r.bytes[b], want) << "byte " << b;
    }
    ASSERT_TRUE(sim.setKey(i, c.key, false, nullptr));
    ASSERT_EQ(HidReadNew(i, &r), 0);
    EXPECT_EQ(0, std::memcmp(r.bytes, before.bytes, 80));
}

// Each case gives a key and the byte and bit it must set; for pad20 key 19, byte 4 gains bit 4,
// that is 0x10.
INSTANTIATE_TEST_SUITE_P(
    EveryType, KeyBits,
    ::testing::Values(KeyCase{"pad20", 0, 1, 0}, KeyCase{"pad20", 19, 4, 4},
                      KeyCase{"bank58", 0, 3, 2}, KeyCase{"bank58", 37, 9, 1},
                      KeyCase{"bank58", 57, 8, 6}, KeyCase{"bank58", 38, 1, 2},
                      KeyCase{"joypad", 0, 6, 2}, KeyCase{"joypad", 37, 12, 1},
                      KeyCase{"jogpad", 57, 11, 6}, KeyCase{"treadle", 127, 16, 7},
                      KeyCase{"grid128", 17, 2, 1}, KeyCase{"contactbox", 11, 12, 0},
                      KeyCase{"row16", 15, 4, 3}, KeyCase{"treadle268", 16, 1, 1},
                      KeyCase{"treadle268", 48, 1, 3}, KeyCase{"lcd", 15, 2, 7}));

// For every type, each existing key has its own byte and bit, never in byte 0 and never in the
// unit-ID or switch byte; keyBit returning nothing means the type has no such key.
TEST(KeyMap, KeysOfEveryTypeHaveDistinctBitsApartFromUnitAndSwitch) {
    for (const auto& t : keypadsim::deviceTypes()) {
        std::set<std::pair<int, int>> seen;
        for (int key = 0; key < 128; ++key) {
            auto bit = keypadsim::keyBit(t, key);
            if (!bit)
                continue;
            EXPECT_TRUE(seen.insert(*bit).second) << t.name << " key " << key;
            EXPECT_GT(bit->first, 0) << t.name << " key " << key;
            EXPECT_NE(bit->first, t.unitByte) << t.name << " key " << key;
            EXPECT_NE(bit->first, t.switchByte) << t.name << " key " << key;
        }
    }
    // Keys 0 to 127 are counted per type; treadle268 has only three, which fits key 0 being
    // refused in the next test.
    const std::map<std::string, std::size_t> keyCounts = {
        {"pad20", 20},    {"bank58", 58},     {"joypad", 58}, {"jogpad", 58},    {"treadle", 128},
        {"grid128", 128}, {"contactbox", 12}, {"row16", 16},  {"treadle268", 3}, {"lcd", 16}};
    for (const auto& [name, n] : keyCounts) {
        std::size_t count = 0;
        for (int key = 0; key < 128; ++key)
            count += keypadsim::keyBit(*keypadsim::typeByName(name), key).has_value();
        EXPECT_EQ(count, n) << name;
    }
}

TEST_F(SimFixture, KeysTheDeviceDoesNotHaveAreRefused) {
    int pad = add("pad20");
    int jog = add("jogpad");
    int treadle = add("treadle268");
    std::string error;
    EXPECT_FALSE(sim.setKey(pad, 20, true, &error));
    EXPECT_NE(error.find("no key 20"), std::string::npos);
    EXPECT_FALSE(sim.setKey(pad, -1, true, nullptr));
    EXPECT_FALSE(sim.setKey(jog, 58, true, nullptr)); // the jog wheel is turned, not pressed
    EXPECT_FALSE(sim.setKey(treadle, 0, true, nullptr));
    // The lcd type has no programming switch (switch byte 0 in the Identity cases), so setSwitch
    // is refused.
    EXPECT_FALSE(sim.setSwitch(add("lcd"), true, &error));
}

struct IdentityCase {
    const char* device;
    int unitByte;
    int switchByte; // 0: none
};

class Identity : public SimFixture, public ::testing::WithParamInterface<IdentityCase> {};

// The :77 suffix sets the unit ID, read back at unitByte with byte 0 zero; turning the switch on
// must give exactly 0x10 in its byte and leave the unit ID alone.
TEST_P(Identity, UnitIdByteAndProgrammingSwitchBit) {
    const IdentityCase& c = GetParam();
    int i = add(std::string(c.device) + ":77");
    HidReportBuffer r = readOpened(i);
    EXPECT_EQ(r.bytes[c.unitByte], 77);
    EXPECT_EQ(r.bytes[0], 0);
    if (c.switchByte == 0)
        return;
    EXPECT_EQ(r.bytes[c.switchByte] & 0x10, 0);
    ASSERT_TRUE(sim.setSwitch(i, true, nullptr));
    ASSERT_EQ(HidReadNew(i, &r), 0);
    EXPECT_EQ(r.bytes[c.switchByte], 0x10);
    EXPECT_EQ(r.bytes[c.unitByte], 77);
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, Identity,
    ::testing::Values(IdentityCase{"pad20", 10, 11}, IdentityCase{"bank58", 10, 11},
                      IdentityCase{"row16", 10, 11}, IdentityCase{"joypad", 13, 14},
                      IdentityCase{"jogpad", 13, 14}, IdentityCase{"treadle", 17, 18},
                      IdentityCase{"treadle268", 17, 18}, IdentityCase{"contactbox", 17, 18},
                      IdentityCase{"grid128", 17, 18}, IdentityCase{"lcd", 31, 0}));

// HidReadNew fails before HidOpen; after the opening report, only a real state change produces
// another, so pressing a key already down adds nothing.
TEST_F(SimFixture, ANewReportOnlyWhenTheStateChanged) {
    int i = add("pad20");
    HidReportBuffer r{};
    EXPECT_EQ(HidReadNew(i, &r), DeviceError) << "not opened yet";
    readOpened(i);
    EXPECT_EQ(HidReadNew(i, &r), NoNewData);

    sim.setKey(i, 3, true, nullptr);
    sim.setKey(i, 3, true, nullptr); // no change
    EXPECT_EQ(HidReadNew(i, &r), 0);
    EXPECT_EQ(HidReadNew(i, &r), NoNewData);

    // Several changes between two reads give one report with the latest state.
    sim.setKey(i, 4, true, nullptr);
    sim.setKey(i, 3, false, nullptr);
    ASSERT_EQ(HidReadNew(i, &r), 0);
    EXPECT_EQ(r.bytes[1], 0x02); // key 4: byte 1, bit 1
    EXPECT_EQ(r.bytes[4], 0x00);

    // Clearing the input drops what is pending; opening again serves the current state.
    sim.setKey(i, 5, true, nullptr);
    // Key 5 went down before the clear, so its report is dropped, yet the state served on reopen
    // still holds it: bit 1 of byte 2.
    EXPECT_EQ(HidClearInput(i), 0);
    EXPECT_EQ(HidReadNew(i, &r), NoNewData);
    r = readOpened(i);
    EXPECT_EQ(r.bytes[2], 0x02);
}

// The centred stick reads 0x80 on both axes in the first analog report, and that report can be
// read only once.
TEST_F(SimFixture, JoyPadJoystickAndTwist) {
    int i = add("joypad");
    readOpened(i);
    HidReportBuffer a{};
    ASSERT_EQ(HidReadAnalog(i, &a), 0);
    EXPECT_EQ(a.bytes[1], 0x80);
    EXPECT_EQ(a.bytes[2], 0x80);
    EXPECT_EQ(HidReadAnalog(i, &a), NoNewData);

    ASSERT_TRUE(sim.setJoystick(i, 0, 255, nullptr));
    ASSERT_EQ(HidReadAnalog(i, &a), 0);
    EXPECT_EQ(a.bytes[1], 0x00);
    EXPECT_EQ(a.bytes[2], 0xFF);
    HidReportBuffer r{};
    EXPECT_EQ(HidReadNew(i, &r), 0) << "a stick movement is a new report too";

    // The twist counter wraps as an 8-bit value in input byte 3 and analog byte 3.
    ASSERT_TRUE(sim.turnTwist(i, -3, nullptr));
    ASSERT_EQ(HidReadNew(i, &r), 0);
    EXPECT_EQ(r.bytes[3], 0xFD);
    ASSERT_EQ(HidReadAnalog(i, &a), 0);
    EXPECT_EQ(a.bytes[3], 0xFD);
    // From 0xFD, which is -3, five steps forward wrap to 0x02.
    sim.turnTwist(i, 5, nullptr);
    ASSERT_EQ(HidReadNew(i, &r), 0);
    EXPECT_EQ(r.bytes[3], 0x02);

    std::string error;
    // 256 is out of range for an axis, and a JoyPad has no shuttle.
    EXPECT_FALSE(sim.setJoystick(i, 256, 0, &error));
    EXPECT_FALSE(sim.setShuttle(i, 1, &error));
}

TEST_F(SimFixture, JogPadShuttleAndJog) {
    int i = add("jogpad");
    readOpened(i);
    HidReportBuffer r{}, a{};
    ASSERT_EQ(HidReadAnalog(i, &a), 0);
    EXPECT_EQ(a.bytes[2], 0);

    // The shuttle is a signed value in input byte 1; -7 is accepted and 8 refused.
    ASSERT_TRUE(sim.setShuttle(i, -7, nullptr));
    ASSERT_EQ(HidReadNew(i, &r), 0);
    EXPECT_EQ(static_cast<std::int8_t>(r.bytes[1]), -7);
    EXPECT_EQ(HidReadAnalog(i, &a), NoNewData) << "the shuttle is not in the analog report";
    EXPECT_FALSE(sim.setShuttle(i, 8, nullptr));

    // Two jog steps back give 0xFE, that is -2, in analog byte 2.
    ASSERT_TRUE(sim.turnJog(i, -2, nullptr));
    ASSERT_EQ(HidReadAnalog(i, &a), 0);
    EXPECT_EQ(a.bytes[2], 0xFE);
    ASSERT_EQ(HidReadNew(i, &r), 0) << "a jog step is a new report, so the manager decodes it";
    EXPECT_EQ(r.bytes[2], 0) << "the jog is not decoded from key bits";
    EXPECT_FALSE(sim.setJoystick(i, 1, 1, nullptr));
}

TEST_F(SimFixture, DevicesWithoutAnAnalogReportHaveNoFreshAnalogData) {
    int i = add("pad20");
    readOpened(i);
    HidReportBuffer a{};
    EXPECT_EQ(HidReadAnalog(i, &a), NoNewData);
}

// Byte 9 lies past the nine bytes an output report holds, so the first recorded report ends with
// 0xA0.
TEST_F(SimFixture, OutputReportsAreRecordedInOrder) {
    int i = add("row16");
    ASSERT_EQ(HidOpen(i), 0);
    HidReportBuffer led{};
    led.bytes[5] = led.bytes[6] = led.bytes[7] = 0xFF;
    led.bytes[8] = 0xA0;
    led.bytes[9] = 0x55; // beyond the report: not part of it
    ASSERT_EQ(HidWrite(i, &led), 0);
    HidReportBuffer beep{};
    beep.bytes[1] = 0x97;
    beep.bytes[2] = 0x20;
    beep.bytes[3] = 0x02;
    ASSERT_EQ(HidWrite(i, &beep), 0);
    auto out = sim.outputs(i);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], (keypadsim::OutputReport{0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xA0}));
    EXPECT_EQ(out[1], (keypadsim::OutputReport{0, 0x97, 0x20, 0x02, 0, 0, 0, 0, 0}));
    HidReportBuffer r{};
    EXPECT_EQ(HidReadNew(i, &r), 0);
    // Only the report served at open is pending; neither write added one.
    EXPECT_EQ(HidReadNew(i, &r), NoNewData) << "an LED report changes no input";
}

// A device given by product ID; the steps show text reaching the display only as a complete frame
// from a 2 byte to a 3 byte, which may span data reports whose second byte counts the bytes that
// follow.
TEST_F(SimFixture, LcdPadShowsTheTextItsDataReportsCarry) {
    const int lcd = add("0x303");
    const int pad = add("pad20");
    ASSERT_EQ(HidOpen(lcd), 0);
    ASSERT_EQ(HidOpen(pad), 0);
    // ASSERT_EQ inside the lambda returns only from the lambda, not from the test.
    auto write = [&](int i, const std::vector<int>& bytes) { // from byte 1 on
        HidReportBuffer r{};
        for (std::size_t k = 0; k < bytes.size(); ++k)
            r.bytes[1 + k] = static_cast<std::uint8_t>(bytes[k]);
        ASSERT_EQ(HidWrite(i, &r), 0);
    };
    struct Step {
        const char* what;
        std::vector<int> report;
        std::string display;
    };
    const Step steps[] = {
        {"first piece of Hello", {0xED, 6, 2, 'Y', '0', 'H', 'e', 'l'}, ""},
        {"the rest", {0xED, 3, 'l', 'o', 3}, "Hello"},
        {"a shorter text replaces it", {0xED, 5, 2, 'Y', '0', 'H', 3}, "H"},
        {"a beep shows nothing", {0x97, 0x20, 0x02}, "H"},
        {"a count of 0 carries nothing", {0xED, 0, 2, 'C', 3}, "H"},
        {"nor does a count of 7", {0xED, 7, 2, 'C', 3}, "H"},
        {"bytes outside a frame", {0xED, 3, 'x', 'y', 3}, "H"},
        {"an unknown command", {0xED, 4, 2, 'Z', 'q', 3}, "H"},
        {"a new start drops the unfinished frame", {0xED, 6, 2, 'Y', '0', 'a', 2, 'C'}, "H"},
        {"...and its end clears", {0xED, 1, 3}, ""},
        {"blanks and any byte are text", {0xED, 6, 2, 'Y', '0', ' ', 0xE9, 3}, " \xE9"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        write(lcd, step.report);
        EXPECT_EQ(sim.display(lcd), step.display);
    }

    // The display has 32 places.
    write(lcd, {0xED, 3, 2, 'Y', '0'});
    for (int k = 0; k < 8; ++k)
        write(lcd, {0xED, 5, 'a' + k, 'a' + k, 'a' + k, 'a' + k, 'a' + k});
    write(lcd, {0xED, 1, 3});
    EXPECT_EQ(sim.display(lcd), "aaaaabbbbbcccccdddddeeeeefffffgg");
    EXPECT_EQ(sim.list()[static_cast<std::size_t>(lcd)].display, sim.display(lcd));

    // Other keypads have no display, whatever they are sent.
    write(pad, {0xED, 5, 2, 'Y', '0', 'H', 3});
    EXPECT_EQ(sim.display(pad), std::nullopt);
    EXPECT_EQ(sim.list()[static_cast<std::size_t>(pad)].display, std::nullopt);
}

TEST_F(SimFixture, UnitIdProgrammingChangesTheReportedId) {
    int i = add("pad20:3");
    readOpened(i);
    // A programming report carries 0x89 in bytes 1 and 2, the new ID in byte 7 and 0x10 in byte 8.
    auto program = [&](std::uint8_t id) {
        HidReportBuffer p{};
        p.bytes[1] = p.bytes[2] = 0x89;
        p.bytes[7] = id;
        p.bytes[8] = 0x10;
        return HidWrite(i, &p);
    };
    ASSERT_EQ(program(4), 0);
    HidReportBuffer r{};
    ASSERT_EQ(HidReadNew(i, &r), 0);
    EXPECT_EQ(r.bytes[10], 4);
    // Re-enumeration opens the device again and reads the new ID.
    r = readOpened(i);
    EXPECT_EQ(r.bytes[10], 4);

    // An ID the manager cannot store is not taken.
    ASSERT_EQ(program(200), 0);
    EXPECT_EQ(HidReadNew(i, &r), NoNewData);
    EXPECT_EQ(sim.unitId(i), 4);
    EXPECT_EQ(sim.outputs(i).size(), 2u);
}

TEST_F(SimFixture, EnumerationRecords) {
    add("pad20:1");
    add("lcd");
    add("0x303:2");
    HidDeviceRecord records[MaxRecords]{};
    // count starts at 99 so the test shows it being overwritten.
    std::uint32_t count = 99;
    ASSERT_EQ(HidEnumerate(VendorId, records, &count), 0);
    ASSERT_EQ(count, 3u);
    // Records come in the order devices were added, with product IDs matching those in
    // DeviceSpec.Parsing and indexes 0, 1, 2.
    EXPECT_EQ(records[0].ProductId, 0x281u);
    EXPECT_EQ(records[1].ProductId, 0x301u);
    EXPECT_EQ(records[2].ProductId, 0x303u);
    for (std::uint32_t k = 0; k < count; ++k) {
        EXPECT_EQ(records[k].UsagePage, 0x000Cu);
        EXPECT_EQ(records[k].DeviceIndex, k);
    }
    // Another vendor ID lists nothing, and the call still succeeds.
    EXPECT_EQ(HidEnumerate(0x1234, records, &count), 0);
    EXPECT_EQ(count, 0u);
}

TEST_F(SimFixture, AtMostTwentyFiveDevicesWithIndexesBelowTwentyFive) {
    for (int k = 0; k < 25; ++k)
        ASSERT_EQ(add("grid128:" + std::to_string(k)), k);
    EXPECT_EQ(add("grid128:25"), -1);
    // One record beyond MaxRecords shows that nothing is written past the last allowed entry.
    HidDeviceRecord records[MaxRecords + 1]{};
    std::uint32_t count = 0;
    ASSERT_EQ(HidEnumerate(VendorId, records, &count), 0);
    EXPECT_EQ(count, 25u);
    EXPECT_EQ(records[24].DeviceIndex, 24u);
    EXPECT_EQ(records[25].ProductId, 0u) << "the 26th record stays untouched";
    HidReportBuffer r{};
    EXPECT_EQ(HidOpen(25), DeviceError);
    EXPECT_EQ(HidReadNew(25, &r), DeviceError);
    EXPECT_EQ(HidWrite(25, &r), DeviceError);
}

TEST_F(SimFixture, UnpluggedDeviceAnswersDeviceErrorUntilRecovered) {
    int i = add("bank58:9");
    int other = add("pad20");
    readOpened(i);
    readOpened(other);
    // While unplugged the device answers DeviceError and drops out of enumeration; after
    // replugging, only HidRecover revives the same index, which then reports unit ID 9 again.
    sim.setPlugged(i, false, nullptr);

    HidReportBuffer r{};
    EXPECT_EQ(HidReadNew(i, &r), DeviceError);
    EXPECT_EQ(HidWrite(i, &r), DeviceError);
    EXPECT_EQ(HidRecover(i), DeviceError) << "still gone";
    EXPECT_EQ(HidReadNew(other, &r), NoNewData) << "the other device is not disturbed";
    HidDeviceRecord records[MaxRecords]{};
    std::uint32_t count = 0;
    HidEnumerate(VendorId, records, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].DeviceIndex, static_cast<std::uint32_t>(other));

    // Back in: the old handle stays dead until the library recovers it.
    sim.setPlugged(i, true, nullptr);
    EXPECT_EQ(HidReadNew(i, &r), DeviceError);
    EXPECT_EQ(HidRecover(i), 0);
    ASSERT_EQ(HidReadNew(i, &r), 0);
    EXPECT_EQ(r.bytes[10], 9);
    EXPECT_EQ(HidClose(i), 0);
    EXPECT_EQ(HidReadNew(i, &r), DeviceError);
}

// pid 0 marks a spec that must be refused with a message; names ignore case, product IDs may be
// hex or decimal (641 is 0x281), and the unit after the colon must be 0 to 127.
TEST(DeviceSpec, Parsing) {
    struct Case {
        const char* text;
        std::uint32_t pid; // 0: refused
        int unit;
    } cases[] = {
        {"pad20", 0x281, 0},
        {"PAD20:5", 0x281, 5},
        {"0x281:127", 0x281, 127},
        {"641", 0x281, 0},
        {"lcd", 0x301, 0},
        {"0x302", 0x302, 0},
        {"treadle268", 0x268, 0},
        {"treadle", 0x261, 0},
        {"pad20:128", 0, 0},
        {"pad20:-1", 0, 0},
        {"pad20:x", 0, 0},
        {"pad21", 0, 0},
        {"0x25", 0, 0},
        {"", 0, 0},
    };
    for (const auto& c : cases) {
        std::string error;
        auto s = keypadsim::parseDeviceSpec(c.text, &error);
        if (c.pid == 0) {
            EXPECT_FALSE(s) << c.text;
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        ASSERT_TRUE(s) << c.text << ": " << error;
        EXPECT_EQ(s->pid, c.pid) << c.text;
        EXPECT_EQ(s->unit, c.unit) << c.text;
    }
}

// find accepts a type name, a name or product ID with :unit, or @index; a bare name returns the
// first matching device.
TEST(DeviceSpec, FindingADevice) {
    Simulator sim;
    sim.add(spec("pad20:1"));
    sim.add(spec("pad20:2"));
    sim.add(spec("lcd"));
    EXPECT_EQ(sim.find("pad20", nullptr), 0);
    EXPECT_EQ(sim.find("pad20:2", nullptr), 1);
    EXPECT_EQ(sim.find("0x281:2", nullptr), 1);
    EXPECT_EQ(sim.find("@2", nullptr), 2);
    std::string error;
    EXPECT_EQ(sim.find("pad20:3", &error), -1);
    EXPECT_EQ(error, "no device pad20:3");
    EXPECT_EQ(sim.find("@3", nullptr), -1);
    EXPECT_EQ(sim.find("row16", nullptr), -1);
}

} // namespace

namespace {

// Runs the real hidapi backend against whatever is attached: enumerated indexes must stay below
// MaxRecords, and the checked indexes are expected to answer DeviceError.
TEST(HidBackend, UnknownDevicesAnswerDeviceError) {
    auto hid = makeHidBackend();
    HidDeviceRecord records[MaxRecords]{};
    std::uint32_t count = 0;
    // Enumeration fails when hidapi did not initialise, so the bounds are checked only on success.
    if (hid->enumerate(VendorId, records, &count) == 0) {
        EXPECT_LE(count, MaxRecords);
        for (std::uint32_t k = 0; k < count; ++k)
            EXPECT_LT(records[k].DeviceIndex, MaxRecords);
    }
    HidReportBuffer r{};
    for (std::uint32_t index : {24u, 25u, 1000u}) {
        EXPECT_EQ(hid->open(index), DeviceError) << index;
        EXPECT_EQ(hid->readNew(index, &r), DeviceError) << index;
        EXPECT_EQ(hid->readAnalog(index, &r), DeviceError) << index;
        EXPECT_EQ(hid->write(index, &r), DeviceError) << index;
        EXPECT_EQ(hid->recover(index), DeviceError) << index;
    }
}

} // namespace

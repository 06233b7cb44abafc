/*
 * Feeds single step codes to StepPlayer::ExecuteStep and checks what it sends on a recording bus:
 * 8-byte keyboard reports tagged 'K', 4-byte mouse reports 'M' and 8-byte joystick reports 'J',
 * each stamped with the virtual clock's time. The player keeps its report bytes, button counts and
 * hat state in the shared PlaybackState, which tests read or reset directly between steps.
 * Clipboard steps go to the recording hooks rather than the bus, and joystick failures appear as
 * message boxes in the scripted UI services.
 */
#include "playback_fixture.h"

#include "manager/step_player.h"

#include <gmock/gmock.h>

namespace manager::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class StepPlayerTest : public ::testing::Test {
protected:
    // Time starts at 5000 ms, so timed expectations read as 5000 plus the player's waits. Members
    // are built in declaration order, so the clock and services exist before the player and
    // outlive it.
    tavlo::VirtualClock clock{5000};
    tavlo::ScopedClock scopedClock{clock};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scopedUi{ui};
    PlaybackState state;
    RecordingBus bus;
    RecordingHooks clipboard;
    StepPlayer player{state, bus, &clipboard};

    void play(std::initializer_list<int> codes) {
        for (int c : codes)
            player.ExecuteStep(static_cast<StepCode>(c));
    }
    Bytes lastKeyboard() const { return bus.bytesOf('K').back(); }
};

// New keys fill byte 7, then byte 6 and so on. A release removes the key, moves the keys in higher
// bytes down one and zeroes byte 7: with 5 in byte 6 and 4 in byte 7, up 1005 leaves 4 in byte 6.
TEST_F(StepPlayerTest, KeySlotsFillFromTheEndAndCloseUpOnRelease) {
    play({4, 5});
    EXPECT_THAT(bus.bytesOf('K'),
                ElementsAre(Bytes{0, 0, 0, 0, 0, 0, 0, 4}, Bytes{0, 0, 0, 0, 0, 0, 5, 4}));
    play({1004});
    EXPECT_EQ(lastKeyboard(), (Bytes{0, 0, 0, 0, 0, 0, 5, 0}));

    state.KeyboardReport = {};
    play({4, 5, 1005});
    EXPECT_EQ(lastKeyboard(), (Bytes{0, 0, 0, 0, 0, 0, 4, 0}));
    play({1005}); // not down: the unchanged report goes out again
    EXPECT_EQ(lastKeyboard(), (Bytes{0, 0, 0, 0, 0, 0, 4, 0}));
}

TEST_F(StepPlayerTest, SeventhKeyIsDroppedAndARepeatedDownResendsTheReport) {
    play({4, 5, 6, 7, 8, 9});
    // Six keys fill bytes 2..7. The seventh, key 10, is neither stored nor sent.
    const auto full = bus.sent.size();
    play({10});
    EXPECT_EQ(bus.sent.size(), full);
    play({6});
    ASSERT_EQ(bus.sent.size(), full + 1);
    EXPECT_EQ(lastKeyboard(), (Bytes{0, 0, 9, 8, 7, 6, 5, 4}));
    play({1010}); // the dropped key's up: sent unchanged
    EXPECT_EQ(lastKeyboard(), (Bytes{0, 0, 9, 8, 7, 6, 5, 4}));
}

// By these expectations 224 sets bit 0x01 and 225 bit 0x02. 1000 plus a modifier clears its bit,
// and clearing a bit that is not set still resends the report.
TEST_F(StepPlayerTest, ModifiersAreBitsOfTheFirstByte) {
    play({225, 224, 4});
    EXPECT_EQ(lastKeyboard(), (Bytes{0x03, 0, 0, 0, 0, 0, 0, 4}));
    play({1225});
    EXPECT_EQ(lastKeyboard(), (Bytes{0x01, 0, 0, 0, 0, 0, 0, 4}));
    play({1231}); // Right GUI was not down
    EXPECT_EQ(lastKeyboard(), (Bytes{0x01, 0, 0, 0, 0, 0, 0, 4}));
}

// A button step writes the whole first byte, so 3400 turns 0x04 into 0x02 rather than 0x06. An up
// step such as 3201 zeroes every button.
TEST_F(StepPlayerTest, MouseButtonsReplaceEachOtherAndAnyUpReleasesAll) {
    play({3200, 3300});
    EXPECT_EQ(bus.bytesOf('M').back(), (Bytes{0x04, 0, 0, 0}));
    play({3400});
    EXPECT_EQ(bus.bytesOf('M').back(), (Bytes{0x02, 0, 0, 0}));
    play({3201});
    EXPECT_EQ(bus.bytesOf('M').back(), (Bytes{0, 0, 0, 0}));
}

// One step sends down and up 30 ms apart, waits 50 ms, then repeats, so the clock ends 110 ms
// later.
TEST_F(StepPlayerTest, DoubleClickTiming) {
    play({3500});
    EXPECT_THAT(bus.sent,
                ElementsAre(Sent{'M', {1, 0, 0, 0}, 5000}, Sent{'M', {0, 0, 0, 0}, 5030},
                            Sent{'M', {1, 0, 0, 0}, 5080}, Sent{'M', {0, 0, 0, 0}, 5110}));
}

TEST_F(StepPlayerTest, PointerStepsMoveByTheLowByteOfTheirAmount) {
    // Only the low byte goes out: 0x103 moves by 3 and 251 is sent as 0xFB. 3600 and 3700 write
    // byte 1, 3800 and 3900 byte 2. Each zero report follows 30 ms later, and the next step starts
    // at that time.
    state.PointerMoveAmount = {5, 256 - 5, 0x103, 9};
    play({3600, 3700, 3800, 3900});
    EXPECT_THAT(bus.sent,
                ElementsAre(Sent{'M', {0, 5, 0, 0}, 5000}, Sent{'M', {0, 0, 0, 0}, 5030},
                            Sent{'M', {0, 0xFB, 0, 0}, 5030}, Sent{'M', {0, 0, 0, 0}, 5060},
                            Sent{'M', {0, 0, 3, 0}, 5060}, Sent{'M', {0, 0, 0, 0}, 5090},
                            Sent{'M', {0, 0, 9, 0}, 5090}, Sent{'M', {0, 0, 0, 0}, 5120}));
}

TEST_F(StepPlayerTest, WheelStepsWithTheirModifiers) {
    struct Case {
        int code;
        int modifier;
        int wheel;
    };
    // Even hundreds send wheel 0x01 and odd hundreds 0xFF. 5200 to 5700 add a modifier byte that
    // is pressed before the wheel and released after it, and 5210 plays as 5200.
    const Case cases[] = {{5000, 0, 0x01},    {5100, 0, 0xFF},    {5200, 0x01, 0x01},
                          {5300, 0x01, 0xFF}, {5400, 0x04, 0x01}, {5500, 0x04, 0xFF},
                          {5600, 0x02, 0x01}, {5700, 0x02, 0xFF}, {5210, 0x01, 0x01}};
    for (const auto& c : cases) {
        bus.sent.clear();
        const std::int64_t t = tavlo::nowMs();
        play({c.code});
        std::vector<Sent> expected;
        if (c.modifier)
            expected.push_back({'K', {c.modifier, 0, 0, 0, 0, 0, 0, 0}, t});
        expected.push_back({'M', {0, 0, 0, c.wheel}, t});
        expected.push_back({'M', {0, 0, 0, 0}, t + 30});
        if (c.modifier)
            expected.push_back({'K', {0, 0, 0, 0, 0, 0, 0, 0}, t + 30});
        EXPECT_THAT(bus.sent, ElementsAreArray(expected)) << c.code;
    }
    bus.sent.clear();
    play({5800, 5999});
    EXPECT_THAT(bus.sent, IsEmpty());
}

TEST_F(StepPlayerTest, CodesThatPlayAsNothing) {
    play({1000, 2000, 2999, 3001, 3999, 4000, 4400, 4999, 7000, 7700, 8000, 8002, 8007, 20000});
    EXPECT_THAT(bus.sent, IsEmpty());
    play({4500, 4600});
    EXPECT_THAT(clipboard.calls, ElementsAre("copy-played", "restore"));
}

TEST_F(StepPlayerTest, GameButtonsCountTheKeysHoldingThem) {
    play({6005, 6005, 6105});
    // Two 6005 downs and one 6105 up leave a count of one, so the button bit in byte 6 stays set.
    // Bytes 0..4 are centred at 0x80 and byte 5 holds hat 8.
    EXPECT_EQ(bus.bytesOf('J').back(), (Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0x01, 0x00}));
    play({6105});
    EXPECT_EQ(bus.bytesOf('J').back()[6], 0x00);
    play({6001, 6004, 6012, 6013, 6016});
    EXPECT_EQ(bus.bytesOf('J').back(), (Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x98, 0x80, 0x09}));
    play({6000}); // no button: the report is still rebuilt and sent
    // There are 3 + 1 + 5 + 1 steps, and each sends one joystick report.
    EXPECT_EQ(bus.sent.size(), 10u);
}

TEST_F(StepPlayerTest, HatFollowsTheSumOfItsDirections) {
    struct Case {
        std::vector<int> codes;
        int hat;
    };
    const Case cases[] = {
        {{6017}, 0},
        {{6017, 6018}, 1},
        {{6018}, 2},
        {{6018, 6019}, 3},
        {{6019}, 4},
        {{6019, 6020}, 5},
        {{6020}, 6},
        {{6020, 6017}, 7},
        {{6017, 6117}, 8},
        {{6018, 6017, 6019}, 1}, // up, right, down: three directions keep
                                 // up-right
        {{6017, 6019}, 0},       // opposite directions keep up
        {{6117}, 8},             // a negative sum keeps the centre
    };
    for (const auto& c : cases) {
        // Each case starts from no directions and the centred hat, because the state is shared
        // between cases.
        state.HatSum = 0;
        state.HatValue = 8;
        for (int code : c.codes)
            player.ExecuteStep(static_cast<StepCode>(code));
        EXPECT_EQ(state.HatValue, c.hat) << ::testing::PrintToString(c.codes);
        EXPECT_EQ(bus.bytesOf('J').back()[5], c.hat);
    }
}

TEST_F(StepPlayerTest, AxisEndsHoldAndFallBackToTheOtherEnd) {
    // Both ends of the first axis are down, and the later press, 6024, sets byte 0 to 0x00. Byte 0
    // returns to 0x80 only when neither end is held.
    play({6021, 6024});
    EXPECT_EQ(bus.bytesOf('J').back()[0], 0x00);
    play({6121});
    EXPECT_EQ(bus.bytesOf('J').back()[0], 0x00); // the minus end is still held
    play({6124});
    EXPECT_EQ(bus.bytesOf('J').back()[0], 0x80);
    play({6025, 6023, 6022, 6125});
    EXPECT_EQ(bus.bytesOf('J').back(), (Bytes{0x80, 0xFF, 0xFF, 0x80, 0x80, 0x08, 0, 0}));
    play({6126, 6123});
    EXPECT_EQ(bus.bytesOf('J').back()[2], 0x80);
}

TEST_F(StepPlayerTest, OnlyTheFirstThreeJoystickFailuresAreShown) {
    // A result of 0 is a failure. Every failure is counted, but boxes stop after three.
    bus.joystickResult = 0;
    for (int k = 0; k < 4; ++k)
        player.SendJoystickReport();
    EXPECT_THAT(ui.texts(), ElementsAre("bus device not found", "bus device not found",
                                        "bus device not found"));
    EXPECT_THAT(ui.captions(), ElementsAre("QvBus error", "QvBus error", "QvBus error"));
    EXPECT_EQ(state.JoystickFailureCount, 4);
}

// A library that may fail without leaving any text behind.
class EntryPointBus final : public BusLibrary {
public:
    bool keyboardMissing = false;
    const char* error = nullptr; // what GetLastErrorMessage leaves; nothing when null

    // Fails only while keyboardMissing is set; the mouse always succeeds and the joystick always
    // fails.
    std::int32_t SetHIDKeystateQVE(const std::uint8_t*) override { return keyboardMissing ? 0 : 1; }
    std::int32_t SetHIDMouseQVE(const std::uint8_t*) override { return 1; }
    std::int32_t SetHIDJoystickQVE(const std::uint8_t*) override { return 0; }
    // snprintf bounds the text, terminator included, to size. With no error the buffer is left as
    // passed in, and the expected box text is then empty.
    void GetLastErrorMessage(char* buffer, std::int32_t size) override {
        if (error)
            std::snprintf(buffer, static_cast<std::size_t>(size), "%s", error);
    }
};

TEST_F(StepPlayerTest, AFailedKeyIsNotShownAndAMissingErrorTextShowsEmpty) {
    EntryPointBus failing;
    failing.keyboardMissing = true;
    failing.error = "QvBus not running";
    // Built without clipboard hooks and over this library, so any failure text comes from
    // GetLastErrorMessage.
    StepPlayer viaLibrary{state, failing};
    viaLibrary.ExecuteStep(4); // the keyboard's result is not looked at
    viaLibrary.SendJoystickReport();
    failing.error = nullptr;
    viaLibrary.SendJoystickReport();
    EXPECT_THAT(ui.texts(), ElementsAre("QvBus not running", ""));
}

} // namespace
} // namespace manager::test

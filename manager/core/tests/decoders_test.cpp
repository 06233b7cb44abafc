/*
 * Feeds jog, shuttle, joystick, twist and counter readings through the playback tick and checks
 * the keyboard ('K'), mouse ('M') and joystick ('J') reports put on the bus. Each test picks a
 * device type for slot 0 and gives keys their codes through host.set(slot, key, {autoRepeat,
 * param, codes}). It then ticks with input reports, optionally with an analog report queued for
 * the same tick. Looping cases call state.resetAll() and clear bus.sent first, so no decoder state
 * or report carries over from the case before.
 */
#include "playback_fixture.h"

#include <gmock/gmock.h>

#include <optional>

namespace manager::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class ControlsTest : public TickTest {
protected:
    // Key k types usage k, so the keyboard reports tell which pseudo keys were pressed.
    void typesItsNumber(int from, int to) {
        for (int k = from; k <= to; ++k)
            host.set(0, k, {0, 0, std::to_string(k) + "," + std::to_string(1000 + k) + ","});
    }
    // Collects byte 7 of each keyboard report in send order and leaves out the zero entries.
    std::vector<int> pressedKeys() const {
        std::vector<int> keys;
        for (const auto& k : bus.bytesOf('K'))
            if (k[7] != 0)
                keys.push_back(k[7]);
        return keys;
    }
    // A new input report, and an analog report unless `analog` is empty.
    void tickWithBoth(const qvehid::HidReportBuffer& input,
                      std::optional<qvehid::HidReportBuffer> analog, std::uint32_t index = 0) {
        // Queued before tickWith, so the tick that takes the input report also finds the analog
        // one.
        if (analog)
            devices.queueAnalog(index, *analog);
        tickWith(input, index);
    }
};

TEST_F(ControlsTest, ShuttlePressesOneKeyPerChangedPosition) {
    host.types[0] = JogPad;
    typesItsNumber(60, 89);
    struct Case {
        std::vector<int> positions;
        std::vector<int> keys;
    };
    // Traced: 0 to 3 presses 70, the enter key of +3 (67+3). 3 to 1 presses 85, the return key of
    // +3 (82+3), and 1 to -2 presses 83, the return key of +1. -1 to -3 presses 64, the enter key
    // of -3. A repeated position presses nothing. Position 9 has no key, and neither has the step
    // from 9 back to 0.
    const Case cases[] = {
        {{3}, {70}},          {{3, 1}, {70, 85}},  {{3, 1, -2}, {70, 85, 83}},
        {{-1, -3}, {66, 64}}, {{-7, 0}, {60, 75}}, {{3, 3, 3}, {70}},
        {{9, 0}, {}}, // outside -7..+7 there is no key
    };
    for (const auto& c : cases) {
        state.resetAll();
        bus.sent.clear();
        for (int p : c.positions)
            tickWith(inputReport({{1, p & 0xFF}}));
        EXPECT_EQ(pressedKeys(), c.keys) << ::testing::PrintToString(c.positions);
    }
}

TEST_F(ControlsTest, ShuttleHeldOutRepeatsItsKeyBehindItsPause) {
    host.types[0] = JogPad;
    typesItsNumber(60, 89);
    // Key 72 is the enter key of +5; auto-repeat 1 with param 20 keeps pressing it while the
    // shuttle stays there.
    host.set(0, 72, {1, 20, "72,1072,"});
    tickWith(inputReport({{1, 5}}));
    ticks(3);
    EXPECT_EQ(pressedKeys(), (std::vector<int>{72, 72, 72}));
    EXPECT_EQ(poll.Interval(), 200);

    tickWith(inputReport({{1, 0}}));
    bus.sent.clear();
    ticks(3);
    EXPECT_THAT(pressedKeys(), IsEmpty()) << "at position 0 nothing repeats";
}

TEST_F(ControlsTest, JogHoldsAGameButtonWhileTurningAndReleasesItAtRest) {
    host.types[0] = JogPad;
    host.set(0, 59, {0, 0, "6003,"});
    // While the counter falls from 100 to 97, key 59 holds its button: a single joystick report
    // goes out with bit 0x40 of byte 5 set, and later steps do not resend it.
    for (int counter : {100, 99, 98, 97})
        tickWithBoth(inputReport({{0, 1}}), inputReport({{2, counter}}));
    EXPECT_THAT(bus.bytesOf('J'), ElementsAre(Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 0x48, 0, 0}));
    // An unchanged counter sends nothing new; the release comes on the following tick, which
    // brings no report at all.
    tickWithBoth(inputReport({{0, 1}}), inputReport({{2, 97}}));
    EXPECT_EQ(bus.of('J').size(), 1u);
    ticks(1); // resting without a new report counts too
    EXPECT_THAT(bus.bytesOf('J').back(), ElementsAre(0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0, 0));
}

TEST_F(ControlsTest, JogStepsPressTheirKeyWithItsPointerAmount) {
    host.types[0] = JogPad;
    host.set(0, 58, {0, 7, "3600,"});
    // A rise of two counts gives a single press, carrying param 7 in byte 1, and a zeroed release,
    // not one pair per count.
    tickWithBoth(inputReport({}), inputReport({{2, 10}}));
    tickWithBoth(inputReport({}), inputReport({{2, 12}}));
    EXPECT_THAT(bus.bytesOf('M'), ElementsAre(Bytes{0, 7, 0, 0}, Bytes{0, 0, 0, 0}));
}

TEST_F(ControlsTest, JoystickRepeatIntervalFollowsTheDeflection) {
    host.types[0] = JoyPad;
    struct Case {
        int autoRepeat;
        int param;
        int value;
        std::int64_t gap; // interval, to the next 10 ms tick
    };
    // With auto-repeat 0 the gap is 30 ms whatever the deflection. With auto-repeat 5 and param
    // 30040 it shrinks as X nears its end: 400 ms at 2, 130 at 100, 60 at 127.
    const Case cases[] = {
        {0, 0, 100, 30},      {0, 0, 5, 30},      {5, 30040, 127, 60},
        {5, 30040, 100, 130}, {5, 30040, 2, 400},
    };
    for (const auto& c : cases) {
        state.resetAll();
        bus.sent.clear();
        for (int key : {58, 62})
            host.set(0, key, {c.autoRepeat, c.param, "4,"});
        for (int k = 0; k < 100; ++k)
            tickWithBoth(inputReport({}),
                         inputReport({{1, c.value}, {2, 0x80}})); // Y held at its end
        const auto sent = bus.of('K');
        ASSERT_GE(sent.size(), 3u) << c.value;
        for (std::size_t k = 1; k < sent.size(); ++k)
            EXPECT_EQ(sent[k].atMs - sent[k - 1].atMs, c.gap) << c.param << " at " << c.value;
    }
}

TEST_F(ControlsTest, JoystickMovesThePointerByTheTenThousands) {
    host.types[0] = JoyPad;
    host.set(0, 62, {5, 30040, "3600,"});
    // Param 30040 moves the pointer by 3, its ten-thousands digit.
    tickWithBoth(inputReport({}), inputReport({{1, 100}}));
    EXPECT_THAT(bus.bytesOf('M'), ElementsAre(Bytes{0, 3, 0, 0}, Bytes{0, 0, 0, 0}));
}

TEST_F(ControlsTest, JoystickAtItsNegativeEndFiresNothing) {
    host.types[0] = JoyPad;
    host.set(0, 58, {0, 0, "4,"});
    host.set(0, 62, {0, 0, "4,"});
    for (int k = 0; k < 10; ++k)
        tickWithBoth(inputReport({}), inputReport({{1, 0x80}}));
    EXPECT_THAT(bus.sent, IsEmpty());
}

TEST_F(ControlsTest, JoystickAxisCodeCopiesTheAnalogValue) {
    host.types[0] = JoyPad;
    host.set(0, 62, {0, 0, "4000,"});
    host.set(0, 63, {0, 0, "4300,"});
    // Code 4000 on key 62 copies X (0x30) into byte 0, and 4300 on key 63 copies Y (0xC0) into
    // byte 3; the other axes stay at 0x80.
    tickWithBoth(inputReport({{0, 1}}), inputReport({{1, 0x30}, {2, 0xC0}}));
    EXPECT_THAT(bus.bytesOf('J').back(), ElementsAre(0x30, 0x80, 0x80, 0xC0, 0x80, 0x08, 0, 0));
    // Nothing new from the device: the last analog values are sent again.
    tick();
    EXPECT_THAT(bus.bytesOf('J').back(), ElementsAre(0x30, 0x80, 0x80, 0xC0, 0x80, 0x08, 0, 0));
    devices.queueAnalog(0, inputReport({{1, 0x40}, {2, 0xC0}}));
    tick();
    EXPECT_EQ(bus.bytesOf('J').back()[0], 0x40);
}

TEST_F(ControlsTest, TwistFiresAfterItsSensitivityIsExceeded) {
    host.types[0] = JoyPad;
    host.set(0, 59, {4, 10, "3700,"});
    host.set(0, 61, {4, 10, "3600,"});
    int counter = 100;
    // Ten one-count steps only reach the sensitivity of 10 and fire nothing; it must be exceeded.
    tickWith(inputReport({{3, counter}}));
    for (int k = 0; k < 10; ++k)
        tickWith(inputReport({{3, --counter}}));
    EXPECT_THAT(bus.sent, IsEmpty());
    tickWith(inputReport({{3, --counter}})); // the eleventh count
    EXPECT_THAT(bus.bytesOf('M'), ElementsAre(Bytes{0, 4, 0, 0}, Bytes{0, 0, 0, 0}));

    // Turning back: the counts of the reversing report are dropped.
    bus.sent.clear();
    // The jump of +5 reverses the direction, so its five counts are dropped and eleven single
    // steps are needed again.
    counter += 5;
    tickWith(inputReport({{3, counter}}));
    for (int k = 0; k < 10; ++k)
        tickWith(inputReport({{3, ++counter}}));
    EXPECT_THAT(bus.sent, IsEmpty());
    tickWith(inputReport({{3, ++counter}}));
    EXPECT_EQ(bus.of('M').size(), 2u);
}

TEST_F(ControlsTest, CounterAxisAccumulatesAndStaysAtItsEnds) {
    host.types[0] = JoyPad;
    host.set(0, 61, {0, 0, "4200,"});
    std::vector<int> z;
    // Traced on byte 2: 10 starts at 0x80 (128), and +100 gives 228. +50 would reach 278 and holds
    // at 0xFF, and +40 stays there. Then -50, -50, -70 and -30 give 205, 155, 85 and 55.
    for (int counter : {10, 110, 160, 200, 150, 100, 30, 0, 250, 20}) {
        tickWithBoth(inputReport({}), inputReport({{3, counter}}));
        z.push_back(bus.bytesOf('J').back()[2]);
    }
    // 250 after 0 is a step of -6; 20 after 250 a step of +26.
    EXPECT_THAT(z, ElementsAre(0x80, 228, 0xFF, 0xFF, 205, 155, 85, 55, 49, 75));
    EXPECT_FALSE(state.Controls[0].AxisAtHigh);
}

TEST_F(ControlsTest, CounterAxisClampsAtTheBottom) {
    host.types[0] = JoyPad;
    host.set(0, 61, {0, 0, "4200,"});
    std::vector<int> z;
    // 200 starts at 128 and -100 gives 28. -80 stops at 0 instead of -52, -10 stays at 0, and +10
    // counts up from the clamp to 10.
    for (int counter : {200, 100, 20, 10, 20})
        tickWithBoth(inputReport({}), inputReport({{3, counter}}));
    for (const auto& j : bus.bytesOf('J'))
        z.push_back(j[2]);
    EXPECT_THAT(z, ElementsAre(0x80, 28, 0, 0, 10));
}

TEST_F(ControlsTest, EachDeviceKeepsItsOwnControlState) {
    host.count = 2;
    host.types[0] = host.types[1] = JogPad;
    for (int slot : {0, 1})
        host.set(slot, 70, {0, 0, "70,1070,"});
    // Both slots move from rest to 3; with shared state the second report would look unchanged and
    // press nothing.
    tickWith(inputReport({{1, 3}}), 0);
    tickWith(inputReport({{1, 3}}), 1);
    EXPECT_EQ(pressedKeys(), (std::vector<int>{70, 70}));
}

} // namespace
} // namespace manager::test

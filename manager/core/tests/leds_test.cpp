#include "core_fixture.h"

using namespace manager;
using namespace manager::test;

namespace {

// The bytes of an LED report that are not zero.
std::map<int, int> litBytes(const HidReportBuffer& r) {
    // Only the first 80 bytes are looked at. Zero bytes are left out, so an all-dark report
    // compares equal to an empty map.
    std::map<int, int> bytes;
    for (int i = 0; i < 80; ++i)
        if (r.bytes[i])
            bytes[i] = r.bytes[i];
    return bytes;
}

TEST(LedReportTest, EveryTypeLayerAndBacklight) {
    using B = std::map<int, int>;
    // Each row lists the types that share the same four reports: layer 0 and layer 1, each with
    // the backlight off and on. In the first row, Pad20 on layer 1 with the backlight on gives
    // byte 8 = 0xA0.
    struct Case {
        std::vector<int> types;
        B layer0Off, layer0On, layer1Off, layer1On;
    };
    // A Row16 sets bytes 5 to 7 to 0xFF when the backlight is on, and its layer-0 byte 8 is 0x60
    // even with the backlight off. An LCD keeps byte 1 at 0x94 on either layer, and only its bytes
    // 2 and 3 follow the backlight.
    const Case cases[] = {
        {{Pad20, Bank58, JoyPad, JogPad, Treadle, ContactBox, Grid128, TreadlePedals},
         B{{8, 0x40}},
         B{{8, 0x60}},
         B{{8, 0x80}},
         B{{8, 0xA0}}},
        {{Row16},
         B{{8, 0x60}},
         B{{5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0x60}},
         B{{8, 0xA0}},
         B{{5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0xA0}}},
        {{Lcd},
         B{{1, 0x94}},
         B{{1, 0x94}, {2, 0xFF}, {3, 0xFF}},
         B{{1, 0x94}},
         B{{1, 0x94}, {2, 0xFF}, {3, 0xFF}}},
    };
    // Each type is traced by its name, so a failure shows which type of the row broke.
    for (const Case& c : cases)
        for (int type : c.types) {
            SCOPED_TRACE(DeviceNames[type]);
            EXPECT_EQ(litBytes(Runwright::LedReport(type, 0, 0)), c.layer0Off);
            EXPECT_EQ(litBytes(Runwright::LedReport(type, 0, 1)), c.layer0On);
            EXPECT_EQ(litBytes(Runwright::LedReport(type, 1, 0)), c.layer1Off);
            EXPECT_EQ(litBytes(Runwright::LedReport(type, 1, 1)), c.layer1On);
        }
    // Values other than 0 and 1: the general rule lights nothing; the backlight is on only at 1.
    EXPECT_EQ(litBytes(Runwright::LedReport(Pad20, 2, 1)), B{});
    EXPECT_EQ(litBytes(Runwright::LedReport(Pad20, 0, 2)), B{});
    EXPECT_EQ(litBytes(Runwright::LedReport(Row16, 1, 2)), (B{{8, 0xA0}}));
    EXPECT_EQ(litBytes(Runwright::LedReport(Lcd, 0, 5)), (B{{1, 0x94}}));
}

class LedTest : public CoreTest {
protected:
    // Slot 0: a Pad20 at device index 4; slot 1: a Row16 at index 9; slot 2: an LCD at 11.
    LedTest() {
        // Products 0x281, 0x271 and 0x301 are added in this order, so enumeration fills slots 0, 1
        // and 2 with them.
        core.SamplesDisabled = true;
        devices.addDevice(0x281, 4, report({{10, 1}}));
        devices.addDevice(0x271, 9, report({{10, 2}}));
        devices.addDevice(0x301, 11, report({{31, 3}}));
        core.EnumerateDevices();
        // Writes and statuses from enumeration are dropped and both state arrays are zeroed. Each
        // test therefore starts on layer 0 with every backlight off and sees only its own writes.
        devices.writes.clear();
        view.statuses.clear();
        core.BackLightOn = {};
        core.CurrentLayer = {};
    }

    // Pairs the device index of each write with its nonzero bytes, in write order.
    std::vector<std::pair<std::uint32_t, std::map<int, int>>> writes() const {
        std::vector<std::pair<std::uint32_t, std::map<int, int>>> w;
        for (const auto& write : devices.writes)
            w.emplace_back(write.index, litBytes(write.report));
        return w;
    }

    // Fires the blink timer every 200 ms while it is on; returns the ticks.
    int runBlink() {
        int ticks = 0;
        // The 100-tick cap ends the loop if the timer never turns itself off. The blink tests
        // expect 18 ticks.
        while (view.timerOn(FormTimer::Blink) && ticks < 100) {
            clock.advance(200);
            core.Timer2Timer();
            ++ticks;
        }
        return ticks;
    }
};

TEST_F(LedTest, SendsTheSlotsStateToItsDeviceAndReportsFailures) {
    core.BackLightOn[1] = 1;
    // SendLedState takes the layer as its argument and the backlight from BackLightOn. Slot 1 gets
    // the Row16 layer-1, backlight-on report at index 9.
    core.SendLedState(1, 1);
    core.CurrentLayer[0] = 1;
    // SendBacklightState takes the backlight as its argument and the layer from CurrentLayer. This
    // gives the Pad20 report with byte 8 = 0xA0 at index 4.
    core.SendBacklightState(0, 1);
    using W = std::vector<std::pair<std::uint32_t, std::map<int, int>>>;
    EXPECT_EQ(writes(), (W{{9, {{5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0xA0}}}, {4, {{8, 0xA0}}}}));
    // Turning a backlight on also checks the view's backlight box. Successful writes leave the
    // status line alone.
    EXPECT_EQ(view.backlightChecked, true);
    EXPECT_TRUE(view.statuses.empty());

    // -2 shows as the unsigned 32-bit 4294967294. Each send puts its own number after "Write
    // failed".
    devices.writeResult = -2;
    core.SendLedState(0, 0);
    EXPECT_EQ(view.status(), "Write failed #4, error: 4294967294");
    core.SendBacklightState(2, 0);
    EXPECT_EQ(view.status(), "Write failed #5, error: 4294967294");
    // Sending backlight 0 unchecks the box even though the write failed.
    EXPECT_EQ(view.backlightChecked, false);
}

TEST_F(LedTest, LayerAndBacklightKeys) {
    // Each row gives the code, press or release, slot 0's state before, whether DispatchLayerCode
    // handles it, the state after and the LED write count. Handled rows write one Pad20 report
    // built from the state after. Unhandled rows write nothing and change nothing.
    struct Case {
        int code;
        bool release;
        int layerBefore, backlightBefore;
        bool handled;
        int layerAfter, backlightAfter;
        int ledWrites;
    };
    // 7000 pressed on layer 0 moves to layer 1 and writes byte 8 = 0x80; pressed on layer 1 it
    // returns to 0. 7100 goes to layer 1 on press and back on release. In these rows 7400 flips
    // the backlight on both press and release. 7000, 7300 and 7500 ignore their release, and 7800
    // and usage 4 are not handled.
    const Case cases[] = {
        {7000, false, 0, 0, true, 1, 0, 1},  {7000, false, 1, 0, true, 0, 0, 1},
        {7100, false, 0, 1, true, 1, 1, 1},  {7100, true, 1, 1, true, 0, 1, 1},
        {7200, false, 0, 0, true, 0, 0, 1}, // already 0: written again
        {7200, false, 1, 0, true, 0, 0, 1},  {7300, false, 0, 0, true, 1, 0, 1},
        {7400, false, 0, 1, true, 0, 0, 1},  {7400, true, 0, 0, true, 0, 1, 1},
        {7500, false, 1, 0, true, 1, 1, 1},  {7600, false, 0, 0, true, 0, 1, 1},
        {7700, false, 0, 1, true, 0, 0, 1},  {7000, true, 1, 0, false, 1, 0, 0},
        {7300, true, 0, 0, false, 0, 0, 0},  {7500, true, 0, 0, false, 0, 0, 0},
        {7800, false, 0, 0, false, 0, 0, 0}, {4, false, 0, 0, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.release ? " release" : " press"));
        core.CurrentLayer[0] = c.layerBefore;
        core.BackLightOn[0] = c.backlightBefore;
        devices.writes.clear();
        EXPECT_EQ(core.DispatchLayerCode(0, c.code, c.release), c.handled);
        EXPECT_EQ(core.CurrentLayer[0], c.layerAfter);
        EXPECT_EQ(core.BackLightOn[0], c.backlightAfter);
        // Asserted so that writes[0] is read only when the count is right.
        ASSERT_EQ(static_cast<int>(devices.writes.size()), c.ledWrites);
        if (c.ledWrites) {
            EXPECT_EQ(litBytes(devices.writes[0].report),
                      litBytes(Runwright::LedReport(Pad20, c.layerAfter, c.backlightAfter)));
        }
    }
}

TEST_F(LedTest, AMomentaryLayerKeyReturnsToItsLayer) {
    core.DispatchLayerCode(0, 7100, false);
    EXPECT_EQ(core.CurrentLayer[0], 1);
    core.DispatchLayerCode(0, 7100, true);
    EXPECT_EQ(core.CurrentLayer[0], 0);
    using W = std::vector<std::pair<std::uint32_t, std::map<int, int>>>;
    // The press writes layer 1 with the backlight off (0x80) and the release writes layer 0
    // (0x40), both to the Pad20 at index 4.
    EXPECT_EQ(writes(), (W{{4, {{8, 0x80}}}, {4, {{8, 0x40}}}}));
}

TEST_F(LedTest, ABacklightKeyActsOnItsOwnDeviceWhateverIsSelected) {
    view.selected = 0;
    // Slot 1 is the Row16 at index 9. The code's slot, not the view's selection at slot 0, picks
    // the device and the state that changes.
    core.DispatchLayerCode(1, 7600, false);
    using W = std::vector<std::pair<std::uint32_t, std::map<int, int>>>;
    EXPECT_EQ(writes(), (W{{9, {{5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0x60}}}}));
    EXPECT_EQ(core.BackLightOn[1], 1);
    EXPECT_EQ(core.BackLightOn[0], 0);
    // The backlight box follows this key even though another device is selected.
    EXPECT_EQ(view.backlightChecked, true);
}

TEST_F(LedTest, BacklightingOnTogglesTheSelectedDevice) {
    view.selected = 2;
    core.BackLightOn[2] = 1;
    // Toggles slot 2, the LCD at index 11. The first click writes the backlight-off LCD report and
    // the second click the backlight-on one.
    core.BacklightingOn1Click();
    EXPECT_EQ(core.BackLightOn[2], 0);
    EXPECT_EQ(view.backlightChecked, false);
    core.BackLightOn[2] = 7; // anything but 1 counts as off and turns on
    core.BacklightingOn1Click();
    EXPECT_EQ(core.BackLightOn[2], 1);
    EXPECT_EQ(view.backlightChecked, true);
    using W = std::vector<std::pair<std::uint32_t, std::map<int, int>>>;
    EXPECT_EQ(writes(), (W{{11, {{1, 0x94}}}, {11, {{1, 0x94}, {2, 0xFF}, {3, 0xFF}}}}));
}

TEST_F(LedTest, BlinkWritesSeventeenFramesThenRestores) {
    // lit is written on even frames 0 to 16 and dark on odd ones. Frame 17 writes restored, the
    // slot's own layer-1, backlight-on report.
    struct Case {
        int slot;
        std::uint32_t index;
        std::map<int, int> lit, dark, restored;
    };
    const Case cases[] = {
        // A Row16 blinks byte 8 alone and gets its bytes 5 to 7 back at the end.
        {1, 9, {{8, 0xA0}}, {}, {{5, 0xFF}, {6, 0xFF}, {7, 0xFF}, {8, 0xA0}}},
        {2, 11, {{1, 0x94}, {2, 0xFF}, {3, 0xFF}}, {{1, 0x94}}, {{1, 0x94}, {2, 0xFF}, {3, 0xFF}}},
        {0, 4, {{8, 0xA0}}, {}, {{8, 0xA0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        view.selected = c.slot;
        core.CurrentLayer[c.slot] = 1;
        core.BackLightOn[c.slot] = 1;
        devices.writes.clear();
        const std::int64_t start = clock.nowMs();
        core.IndicateDevice1Click();
        // 18 ticks: 17 blink frames and one restore, after which the timer is off.
        EXPECT_EQ(runBlink(), 18);
        EXPECT_FALSE(view.timerOn(FormTimer::Blink));
        ASSERT_EQ(devices.writes.size(), 18u);
        for (int f = 0; f < 18; ++f) {
            const auto& w = devices.writes[f];
            EXPECT_EQ(w.index, c.index);
            // No frame is written at the click itself. Frame f goes out on tick f + 1, 200 ms
            // apart, so the last frame lands 3600 ms after the start.
            EXPECT_EQ(w.atMs, start + 200 * (f + 1));
            const auto& expected = f == 17 ? c.restored : f % 2 == 0 ? c.lit : c.dark;
            EXPECT_EQ(litBytes(w.report), expected) << "frame " << f;
        }
        EXPECT_EQ(clock.nowMs() - start, 3600);
    }
}

TEST_F(LedTest, BlinkAgainWhileBlinkingStartsOverAndFailuresAreShown) {
    view.selected = 0;
    core.IndicateDevice1Click();
    // Five timer firings without the clock moving belong to the first blink. The second click then
    // starts a fresh run of 18.
    for (int i = 0; i < 5; ++i)
        core.Timer2Timer();
    core.IndicateDevice1Click();
    devices.writes.clear();
    // Every write now fails with 3, yet all 18 frames are still written.
    devices.writeResult = 3;
    EXPECT_EQ(runBlink(), 18);
    EXPECT_EQ(devices.writes.size(), 18u);
    // Blink frames report failure as #7. The final restore reports as #4, the same number
    // SendLedState uses.
    EXPECT_EQ(view.statuses.front(), "Write failed #7, error: 3");
    EXPECT_EQ(view.status(), "Write failed #4, error: 3");
}

} // namespace

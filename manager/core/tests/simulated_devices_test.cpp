// The core against the keypad simulator through the real device library.

#include "simulated_playback_fixture.h"

using namespace manager;
using namespace manager::test;

namespace {

class SimulatedDevicesTest : public SimulatedCoreTest {
protected:
    // Writes a layout file into the temporary directory and returns its path for assignLayout.
    std::string layout(const std::string& name, const std::string& body) {
        tavlo::testing::writeFile(dir / name, body);
        return (dir / name).string();
    }

    // Bytes 1-8 of each report the device received.
    std::vector<std::vector<int>> outputs(int index) const {
        std::vector<std::vector<int>> all;
        // Byte 0 of each received report is left out, so index 0 here is report byte 1.
        for (const auto& out : sim.outputs(index))
            all.emplace_back(out.begin() + 1, out.end());
        return all;
    }
};

TEST_F(SimulatedDevicesTest, FindsDevicesLoadsTheirLayoutsAndLightsThem) {
    const int pad = add(0x281, 3);
    const int row = add(0x271, 0);
    const int lcd = add(0x302, 7);
    const int joy = add(0x251, 1);
    assignLayout(0x281, 3,
                 layout("pad.qz1", "1\r\n0,0,5,\"Layer\",0,0,0,\"7000,\"\r\n"
                                   "19,1,1,\"A\",0,0,0,\"004,/,1004,\"\r\n"));
    assignLayout(0x271, 0, layout("row.qz8", "8\r\n15,0,3,\"Light\",0,0,0,\"7400,/,7400,\"\r\n"));
    // Assigned under 0x301 although the pad was added as 0x302; the core records 0x301 for it, so
    // this layout is found.
    assignLayout(0x301, 7, layout("lcd.q11", "11\r\n"));
    assignLayout(0x251, 1, layout("joy.qz3", "3\r\n58,0,7,\"X\",0,0,0,\"4000\"\r\n"));

    core.ResetPlaybackState();
    core.EnumerateDevices();
    core.LoadLayouts();
    core.StartPolling();
    // As the settings load does at start: every device gets its LED state.
    core.BackLightOn = {1, 0, 1, 0};
    for (int s = 0; s < core.DeviceCount; ++s)
        core.SendLedState(s, core.CurrentLayer[s] != 0 ? 1 : 0);

    EXPECT_EQ(view.items, (std::vector<std::string>{"Pad20     ID:3", "Row16     ID:0",
                                                    "LCD     ID:7", "JoyPad     ID:1"}));
    EXPECT_EQ(core.DeviceProductIds[2], 0x301);
    // Four devices, 1500 ms each on the virtual clock.
    EXPECT_EQ(clock.sleptMs(), 4 * 1500);
    EXPECT_TRUE(actions.calls.empty()) << "every device has a layout";
    ASSERT_TRUE(core.LayoutsLoaded);
    EXPECT_EQ(core.Layouts[0].keyCount, 20);
    EXPECT_EQ(core.Layouts[0].keys[19].layers[1].Codes, "004,/,1004,");
    EXPECT_EQ(core.Layouts[1].keys[15].layers[0].Codes, "7400,/,7400,");
    EXPECT_EQ(core.Layouts[2].keyCount, 1);
    EXPECT_EQ(core.Layouts[3].keys[58].layers[0].Codes, "4000");

    using R = std::vector<std::vector<int>>;
    EXPECT_EQ(outputs(pad), (R{{0, 0, 0, 0, 0, 0, 0, 0x60}}));
    EXPECT_EQ(outputs(row), (R{{0, 0, 0, 0, 0, 0, 0, 0x60}}));
    // The LCD pad's report differs from the LED report the other pads get.
    EXPECT_EQ(outputs(lcd), (R{{0x94, 0xFF, 0xFF, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(outputs(joy), (R{{0, 0, 0, 0, 0, 0, 0, 0x40}}));

    // The pad's layer key and the Row16's momentary backlight, as the tick hands them over.
    core.DispatchLayerCode(0, 7000, false);
    core.DispatchLayerCode(1, 7400, false);
    core.DispatchLayerCode(1, 7400, true);
    EXPECT_EQ(outputs(pad).back(), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0xA0}));
    EXPECT_EQ(outputs(row), (R{{0, 0, 0, 0, 0, 0, 0, 0x60},
                               {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x60},
                               {0, 0, 0, 0, 0, 0, 0, 0x60}}));

    // Blink the LCD pad.
    view.selected = 2;
    core.IndicateDevice1Click();
    // Ticks the blink timer every 200 virtual ms until it switches itself off.
    while (view.timerOn(FormTimer::Blink)) {
        clock.advance(200);
        core.Timer2Timer();
    }
    const R lcdOut = outputs(lcd);
    // One start-up report plus 18 blink reports. The first 17 alternate byte 2 between 0xFF and 0,
    // starting at 0xFF, and the last restores the start-up report.
    ASSERT_EQ(lcdOut.size(), 1u + 18u);
    for (int f = 0; f < 17; ++f)
        EXPECT_EQ(lcdOut[1 + f][1], f % 2 == 0 ? 0xFF : 0) << "frame " << f;
    EXPECT_EQ(lcdOut.back(), (std::vector<int>{0x94, 0xFF, 0xFF, 0, 0, 0, 0, 0}));
}

TEST_F(SimulatedDevicesTest, DuplicatesAndTheLcdProductIds) {
    add(0x281, 4);
    // Unit 2 under 0x303 and under 0x301 is treated as one device: 0x303 is recorded as 0x301, and
    // the later one is marked.
    add(0x303, 2);
    add(0x281, 4);
    add(0x301, 2);
    core.SamplesDisabled = true;
    core.ResetPlaybackState();
    core.EnumerateDevices();
    ASSERT_EQ(core.DeviceCount, 4);
    EXPECT_EQ(core.DeviceProductIds[1], 0x301);
    // The first of each pair is marked -1; the later copy (indices 2 and 3) carries its own index.
    EXPECT_EQ(std::vector<int>(core.DuplicateMarks.begin(), core.DuplicateMarks.begin() + 4),
              (std::vector<int>{-1, -1, 2, 3}));
    EXPECT_TRUE(core.DuplicatesFound);
}

TEST_F(SimulatedDevicesTest, AnUnpluggedDeviceIsGone) {
    const int pad = add(0x281, 1);
    std::string error;
    // Unplugged before the enumeration, so the list shows only the placeholder text and no path.
    ASSERT_TRUE(sim.setPlugged(pad, false, &error)) << error;
    core.EnumerateDevices();
    EXPECT_EQ(core.DeviceCount, 0);
    EXPECT_EQ(view.items, std::vector<std::string>{"No Device Connected"});
    EXPECT_EQ(view.path, "");
}

} // namespace

/*
 * Drives the core's device enumeration against a fake device library, settings store and view.
 * EnumerateDevices fills parallel per-slot arrays (product ID, library index, type, unit ID,
 * switch bit, duplicate mark), opening and reading each accepted device. It builds the list items
 * and gives each type and unit a layout path, falling back to sample files. Later tests split what
 * StartPolling and ResetPlaybackState each put back, and cover the duplicate-check timer that
 * walks marked slots through the unit ID dialog. Tests needing the full start call
 * ResetPlaybackState, EnumerateDevices, LoadLayouts and StartPolling in that order.
 */
#include "core_fixture.h"

using namespace manager;
using namespace manager::test;

namespace {

using EnumerationTest = CoreTest;

// A Pad20-family report (unit ID byte 10, switch byte 11).
HidReportBuffer pad(int unit, bool switchOn = false) {
    // With the switch on, byte 11 holds 0x10, which the tests expect to read as switch bit 1.
    return report({{10, unit}, {11, switchOn ? 0x10 : 0}});
}

TEST_F(EnumerationTest, AcceptsOnlyKnownConsumerPageDevices) {
    struct Case {
        std::uint32_t productId, usagePage, index;
        HidReportBuffer input;
        int type; // -1: refused
        int recordedId, unit, switchBit;
    };
    // Accepted rows show each family's identity bytes: Pad20 at 10 and 11, JoyPad at 13 and 14,
    // TreadlePedals at 17 and 18, and Lcd at 31. An Lcd has no switch byte, so its 0x10 at byte 11
    // still gives 0. The 0x0F at byte 18 lacks 0x10 and gives 0 too. Products 0x302 and 0x303 are
    // recorded as 0x301.
    const Case cases[] = {
        {0x281, 0x0C, 0, pad(3, true), Pad20, 0x281, 3, 1},
        {0x281, 0x01, 1, pad(4), -1, 0, 0, 0},    // another usage page
        {0x281, 0x1000C, 2, pad(4), -1, 0, 0, 0}, // not "000C" in four digits
        {0x25, 0x0C, 3, pad(4), -1, 0, 0, 0},     // the maker's other product
        {0x999, 0x0C, 4, pad(4), -1, 0, 0, 0},    // unknown product
        {0x302, 0x0C, 12, report({{31, 9}, {11, 0x10}}), Lcd, 0x301, 9, 0},
        {0x303, 0x0C, 6, report({{31, 2}}), Lcd, 0x301, 2, 0},
        {0x251, 0x0C, 7, report({{13, 5}, {14, 0x10}}), JoyPad, 0x251, 5, 1},
        {0x268, 0x0C, 8, report({{17, 6}, {18, 0x0F}}), TreadlePedals, 0x268, 6, 0},
        {0x291, 0x0C, 25, pad(1), -1, 0, 0, 0}, // beyond the 25 slots the library may use
    };
    // Records go in in table order, so accepted rows fill slots from 0 in that order and refused
    // rows leave no gap.
    for (const Case& c : cases)
        devices.addDevice(c.productId, c.index, c.input, c.usagePage);

    core.EnumerateDevices();

    int slot = 0;
    std::vector<std::string> items;
    for (const Case& c : cases) {
        if (c.type < 0)
            continue;
        SCOPED_TRACE(slot);
        EXPECT_EQ(core.DeviceProductIds[slot], c.recordedId);
        EXPECT_EQ(core.DeviceIndexes[slot], static_cast<int>(c.index));
        EXPECT_EQ(core.DeviceTypes[slot], c.type);
        EXPECT_EQ(core.DeviceUnitIds[slot], c.unit);
        EXPECT_EQ(core.DeviceSwitchBits[slot], c.switchBit);
        EXPECT_EQ(core.DuplicateMarks[slot], -1);
        // An item is the type name, five spaces, "ID:" and the unit.
        items.push_back(std::string(DeviceNames[c.type]) + "     ID:" + std::to_string(c.unit));
        ++slot;
    }
    EXPECT_EQ(core.DeviceCount, slot);
    EXPECT_EQ(view.items, items);
    // Only accepted devices are opened, in enumeration order.
    EXPECT_EQ(devices.opened, (std::vector<std::uint32_t>{0, 12, 6, 7, 8}));
    // Each accepted device is read after its own 1.5 s wait.
    EXPECT_EQ(clock.sleptMs(), 5 * 1500);
    ASSERT_FALSE(devices.reads.empty());
    EXPECT_EQ(devices.reads.front().second, 1500);
    EXPECT_EQ(view.selected, 0);
    EXPECT_EQ(view.status(), "Pad20");
    EXPECT_FALSE(core.DuplicatesFound);
}

TEST_F(EnumerationTest, MarksLaterDevicesWithTheSameProductAndUnit) {
    devices.addDevice(0x281, 0, pad(2));
    devices.addDevice(0x291, 1, pad(2)); // same unit, other product
    devices.addDevice(0x281, 2, pad(2));
    devices.addDevice(0x281, 3, pad(2));
    devices.addDevice(0x281, 4, pad(7));
    core.ResetPlaybackState();
    core.EnumerateDevices();
    EXPECT_EQ(core.DeviceCount, 5);
    // A later device with the same product and unit as an earlier one holds its own slot number.
    // The first such device stays at -1, as do the 0x291 that shares only the unit and the unused
    // slot 5.
    EXPECT_EQ(std::vector<int>(core.DuplicateMarks.begin(), core.DuplicateMarks.begin() + 6),
              (std::vector<int>{-1, -1, 2, 3, -1, -1}));
    EXPECT_TRUE(core.DuplicatesFound);
}

TEST_F(EnumerationTest, NoDeviceLeavesOneItemAndAnEmptyPath) {
    devices.addDevice(0x281, 0, pad(4));
    core.EnumerateDevices();
    ASSERT_EQ(core.DeviceCount, 1);
    core.LayoutPath(Pad20, 4) = "/layouts/a.qz1";

    devices.records.clear();
    core.EnumerateDevices();
    EXPECT_EQ(core.DeviceCount, 0);
    // With no device the list still shows one placeholder item, and layout paths assigned before
    // are cleared.
    EXPECT_EQ(view.items, std::vector<std::string>{"No Device Connected"});
    EXPECT_EQ(view.path, "");
    EXPECT_EQ(core.LayoutPath(Pad20, 4), "");
}

TEST_F(EnumerationTest, ADeviceThatNeverAnswersGetsUnitZero) {
    devices.addDevice(0x281, 3, pad(9));
    // The test expects 41 reads of a silent device, after which its unit ID is 0.
    devices.silent[3] = true;
    core.EnumerateDevices();
    ASSERT_EQ(core.DeviceCount, 1);
    EXPECT_EQ(core.DeviceUnitIds[0], 0);
    EXPECT_EQ(devices.reads.size(), 41u);
    // Shown, then replaced by the device's name before the enumeration ends.
    EXPECT_NE(std::find(view.statuses.begin(), view.statuses.end(), "Problem reading UID"),
              view.statuses.end());
    EXPECT_EQ(view.status(), "Pad20");
}

TEST_F(EnumerationTest, AFailedEnumerationKeepsTheDevices) {
    devices.addDevice(0x281, 0, pad(1));
    core.EnumerateDevices();
    devices.records.clear();
    // The failing result is printed as an unsigned 32-bit number, so -1 shows as 4294967295; the
    // slots from the earlier enumeration stay as they were.
    for (auto [result, text] :
         {std::pair{5, "Enumeration error: 5"}, std::pair{-1, "Enumeration error: 4294967295"}}) {
        devices.enumerateResult = result;
        core.EnumerateDevices();
        EXPECT_EQ(view.status(), text);
        EXPECT_EQ(core.DeviceCount, 1);
        EXPECT_EQ(core.DeviceProductIds[0], 0x281);
    }
}

TEST_F(EnumerationTest, IgnoresRecordsBeyondTheBuffer) {
    for (std::uint32_t i = 0; i < 25; ++i)
        devices.addDevice(0x281, i, pad(static_cast<int>(i)));
    // The library claims 40 records but holds 25; only 25 slots are filled and slot 25 stays 0.
    devices.claimedCount = 40;
    core.EnumerateDevices();
    EXPECT_EQ(core.DeviceCount, 25);
    EXPECT_EQ(core.DeviceIndexes[24], 24);
    EXPECT_EQ(core.DeviceProductIds[25], 0);
}

TEST_F(EnumerationTest, HoldsAUnitIdAboveTheRangeAtTheTop) {
    // Unit 200 from a Pad20 and 255 from a Grid128 both hold at 127, and the list item shows the
    // held value.
    devices.addDevice(0x281, 0, pad(200));
    devices.addDevice(0x26A, 1, report({{17, 255}}));
    core.EnumerateDevices();
    EXPECT_EQ(core.DeviceUnitIds[0], 127);
    EXPECT_EQ(core.DeviceUnitIds[1], 127);
    EXPECT_EQ(view.items[0], "Pad20     ID:127");
}

TEST_F(EnumerationTest, ReadsLayoutsFromTheSettingsAndGivesSamplesToTheRest) {
    // Bank58 unit 2 is set to "None", which gets a sample like an unassigned device; the
    // TreadlePedals device has no setting at all.
    assignLayout(0x281, 1, "/home/u/my pad.qz1");
    assignLayout(0x291, 2, "None");
    devices.addDevice(0x281, 0, pad(1));
    devices.addDevice(0x291, 1, pad(2));
    devices.addDevice(0x268, 2, report({{17, 0}}));

    core.EnumerateDevices();

    EXPECT_EQ(core.LayoutPath(Pad20, 1), "/home/u/my pad.qz1");
    // Samples sit in a folder under the bin directory the core was given; TreadlePedals gets the
    // Treadle sample.
    const std::string samples = (dir / "bin" / "Plotwell Files").string();
    EXPECT_EQ(core.LayoutPath(Bank58, 2), samples + "/Bank58Sample.qz2");
    EXPECT_EQ(core.LayoutPath(TreadlePedals, 0), samples + "/TreadleSample.qz5");
    // The first device given a sample is selected and opened in the designer.
    EXPECT_EQ(actions.calls, (std::vector<std::string>{"show", "edit"}));
    EXPECT_EQ(view.selected, 1);
    EXPECT_EQ(actions.editedPaths, std::vector<std::string>{samples + "/Bank58Sample.qz2"});
}

TEST_F(EnumerationTest, NoSamplesOnceDisabled) {
    devices.addDevice(0x281, 0, pad(1));
    core.SamplesDisabled = true;
    core.EnumerateDevices();
    EXPECT_EQ(core.LayoutPath(Pad20, 1), "");
    EXPECT_TRUE(actions.calls.empty());
    EXPECT_EQ(view.path, "");
}

TEST_F(EnumerationTest, ResetAndPollingStartPutThePlaybackStateBack) {
    devices.addDevice(0x281, 0, pad(1));
    devices.addDevice(0x281, 1, pad(1));
    core.EnumerateDevices();
    // Two pads with unit 1 mark slot 1, so the test can tell which reset clears the mark.
    ASSERT_EQ(core.DuplicateMarks[1], 1);

    // Moves fields of each kind off their rest value, so each reset can be checked field by field.
    auto dirty = [this] {
        PlaybackState& p = core.Playback;
        p.KeyState[3][2][5] = PlaybackState::StillDown;
        p.LastInput[2][7] = 9;
        p.StepQueue[1] = 4;
        p.StepQueue[2] = 1004;
        p.QueueCount = 2;
        p.ExecutedPos = 1;
        p.KeyboardReport[2] = 4;
        p.MouseReport[0] = 1;
        p.JoystickReport[0] = 0xFF;
        p.AxisHoldFlags = 3;
        p.GameButtonCount[0] = 1;
        p.HatSum = 1;
        p.HatValue = 0;
        core.BlinkCount = 5;
        core.DuplicateAxisFound = true;
    };

    dirty();
    // StartPolling puts key states, last inputs, the step queue, reports, hold flags, game button
    // counts and the hat back at rest, with the joystick report at its neutral bytes.
    core.StartPolling();
    const PlaybackState& p = core.Playback;
    EXPECT_EQ(p.KeyState[3][2][5], PlaybackState::Idle);
    EXPECT_EQ(p.LastInput[2][7], 0);
    EXPECT_EQ(p.StepQueue[1], 0);
    EXPECT_EQ(p.StepQueue[2], 0);
    EXPECT_EQ(p.QueueCount, 0);
    EXPECT_EQ(p.ExecutedPos, 0);
    EXPECT_EQ(p.KeyboardReport[2], 0);
    EXPECT_EQ(p.MouseReport[0], 0);
    EXPECT_EQ(p.JoystickReport, PlaybackState::NeutralJoystick);
    EXPECT_FALSE(core.DuplicateAxisFound);
    // No key's release is seen after the key states went idle: nothing stays held, and the
    // window is asked to tell the bus driver so.
    EXPECT_EQ(p.AxisHoldFlags, 0);
    EXPECT_EQ(p.GameButtonCount[0], 0);
    EXPECT_EQ(p.HatSum, 0);
    EXPECT_EQ(p.HatValue, qvbus::HatCentred);
    EXPECT_EQ(actions.releases, 1);
    // Polling start leaves these to the full reset.
    EXPECT_EQ(core.DuplicateMarks[1], 1);
    EXPECT_EQ(core.BlinkCount, 5);
    EXPECT_TRUE(view.timerOn(FormTimer::Poll));
    EXPECT_EQ(view.readTimerCaption, "Stop Read Timer");
    EXPECT_EQ(view.debugListClears, 1);

    dirty();
    devices.writes.clear();
    // The full reset also clears the duplicate marks and blink count, and writes nothing to the
    // devices.
    core.ResetPlaybackState();
    EXPECT_EQ(p.KeyState[3][2][5], PlaybackState::Idle);
    EXPECT_EQ(p.QueueCount, 0);
    EXPECT_EQ(p.StepQueue[2], 0);
    EXPECT_EQ(p.JoystickReport, PlaybackState::NeutralJoystick);
    EXPECT_EQ(p.AxisHoldFlags, 0);
    EXPECT_EQ(core.DuplicateMarks[1], -1);
    EXPECT_EQ(core.BlinkCount, 0);
    EXPECT_TRUE(devices.writes.empty());
}

TEST_F(EnumerationTest, StartingWithoutDevicesSaysSo) {
    core.StartPolling();
    EXPECT_EQ(view.status(), "No Devices Detected");
}

TEST_F(EnumerationTest, DuplicateCheckOpensTheUnitIdDialogForEachMarkedDevice) {
    devices.addDevice(0x281, 0, pad(2));
    devices.addDevice(0x281, 1, pad(2));
    devices.addDevice(0x281, 2, pad(2));
    core.SamplesDisabled = true;
    core.ResetPlaybackState();
    core.EnumerateDevices();
    core.LoadLayouts();
    core.StartPolling();
    // The duplicate-check timer is switched on by hand; its handler is Timer5Timer.
    view.setTimerEnabled(FormTimer::DuplicateCheck, true);

    std::vector<int> dialogSlots;
    int unit = 10;
    // Runs while a slot's dialog is open. Polling must be off, and the device's next read answers
    // with a new unit ID.
    actions.onUnitIdDialog = [&] {
        dialogSlots.push_back(core.ReidentifySlot);
        EXPECT_FALSE(view.timerOn(FormTimer::Poll));
        // The dialog is modal; the timer fires inside it and must not nest.
        core.Timer5Timer();
        // The user gives the device a new unit ID.
        devices.inputs[static_cast<std::uint32_t>(core.DeviceIndexes[core.ReidentifySlot])] =
            pad(unit++);
    };
    // Slots 1 and 2 are marked. The nested Timer5Timer call opens no dialog of its own, so exactly
    // two run.
    core.Timer5Timer();

    EXPECT_EQ(dialogSlots, (std::vector<int>{1, 2}));
    // The items show the new units, so the devices were read again after the dialogs.
    EXPECT_EQ(view.items,
              (std::vector<std::string>{"Pad20     ID:2", "Pad20     ID:10", "Pad20     ID:11"}));
    EXPECT_TRUE(view.timerOn(FormTimer::Poll));
    EXPECT_FALSE(view.timerOn(FormTimer::DuplicateCheck));
}

TEST_F(EnumerationTest, DuplicateCheckWithoutDuplicatesOnlyStops) {
    devices.addDevice(0x281, 0, pad(2));
    core.EnumerateDevices();
    actions.calls.clear();
    view.setTimerEnabled(FormTimer::DuplicateCheck, true);
    // With nothing marked the timer only switches itself off and shows no dialog.
    core.Timer5Timer();
    EXPECT_TRUE(actions.calls.empty());
    EXPECT_FALSE(view.timerOn(FormTimer::DuplicateCheck));
}

} // namespace

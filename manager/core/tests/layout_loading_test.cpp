/*
 * Tests how the core reads the layout files of connected devices through LoadLayouts,
 * ReloadLayouts and LoadLayout1Click. A file starts with a device type line. Then come records
 * built by layoutRecord(key, layer, function type, caption, codes, optional
 * "autoRepeat,param,timeDelays"). Each DeviceLayout holds keyCount keys with layers 0 and 1.
 * connect() adds devices in order and gives the n-th one unit n with its path, so
 * LayoutPath(Pad20, 1) names the first device. The tests check the header type against the device,
 * records that fit no slot, overlong fields, missing files, axes claimed by several devices and
 * the file picker.
 */
#include "core_fixture.h"

#include "tavlo/testing/long_fields.h"
#include "tavlo/text_reader.h"

using namespace manager;
using namespace manager::test;

namespace {

using LayoutLoadingTest = CoreTest;

TEST_F(LayoutLoadingTest, LoadsEveryRecordIntoItsKeyAndLayer) {
    // The highest key is 5, so keyCount is 6; keys 2 and 4 get no record.
    const std::string path = layoutFile(
        "pad.qz1", "1\r\n" + layoutRecord(0, 0, 1, "Say ^Qvq hi^Qvq", "004,1004,") +
                       layoutRecord(0, 1, 2, "Left Mouse Click", "3200,/,3201,", "1,0x10,010") +
                       layoutRecord(5, 0, 5, "Layer", "7100,") +
                       layoutRecord(3, 1, 9, "Scroll", "5000,", "-2,600,1"));
    // The Bank58 has no path; it gets an empty layout instead of failing the load.
    connect({{0x281, path}, {0x291, ""}});
    core.LoadLayouts();

    ASSERT_TRUE(core.LayoutsLoaded);
    ASSERT_EQ(core.Layouts.size(), 2u);
    const DeviceLayout& pad = core.Layouts[0];
    EXPECT_EQ(pad.keyCount, 6);
    EXPECT_EQ(pad.deviceType, Pad20);
    EXPECT_EQ(pad.unitId, 1);
    EXPECT_EQ(pad.application, 0);
    ASSERT_EQ(pad.keys.size(), 6u);

    const _LayerNo& first = pad.keys[0].layers[0];
    EXPECT_EQ(first.FunctionType, 1);
    EXPECT_EQ(first.Caption, "Say ^Qvq hi^Qvq"); // kept as stored
    EXPECT_EQ(first.Codes, "004,1004,");
    const _LayerNo& click = pad.keys[0].layers[1];
    EXPECT_EQ(click.AutoRepeat, 1);
    EXPECT_EQ(click.Param, 16);     // "%i" reads 0x10 as hexadecimal
    EXPECT_EQ(click.TimeDelays, 8); // and 010 as octal
    const _LayerNo& scroll = pad.keys[3].layers[1];
    EXPECT_EQ(scroll.AutoRepeat, -2);
    EXPECT_EQ(scroll.Param, 600);
    EXPECT_EQ(scroll.TimeDelays, 1);
    EXPECT_EQ(pad.keys[5].key, 5);
    // Keys without a record have an empty pair.
    EXPECT_EQ(pad.keys[2].layers[0].FunctionType, 0);
    EXPECT_EQ(pad.keys[2].layers[1].Codes, "");

    EXPECT_EQ(core.Layouts[1].keyCount, 0); // no layout assigned
    EXPECT_EQ(core.CurrentLayoutPath, path);
}

// A designer that imported hundredths writes them with a fraction: the key plays the whole
// part and keeps the numbers after it. A Param beyond the int range plays as the int the
// designer reads too.
TEST_F(LayoutLoadingTest, AParamPlaysItsWholePartHeldToTheIntRange) {
    // -1.75 gives -1, so the fraction is dropped toward zero; 2147483647.9 keeps 2147483647, and
    // -30000000000 stops at the int minimum.
    const struct {
        const char* param;
        int value;
    } cases[] = {
        {"2.5", 2},
        {"0.3", 0},
        {"-1.75", -1},
        {"2147483647.9", 2147483647},
        {"4294967296", 2147483647},
        {"30000000000", 2147483647},
        {"-30000000000", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        // Device records are cleared each case so only this case's device is connected.
        devices.records.clear();
        connect({{0x281, layoutFile("frac.qz1",
                                    "1\r\n" + layoutRecord(2, 0, 10, "Protected", "4700",
                                                           std::string("0,") + c.param + ",1"))}});
        core.LoadLayouts();
        ASSERT_EQ(core.Layouts.size(), 1u);
        const _LayerNo& key = core.Layouts[0].keys[2].layers[0];
        EXPECT_EQ(key.Param, c.value);
        // The fields after the param still load as written, whatever form the param took.
        EXPECT_EQ(key.TimeDelays, 1);
        EXPECT_EQ(key.Codes, "4700");
    }
}

// A field longer than the reader keeps loses only its own tail: the key's numbers and every
// record after it play as written.
TEST_F(LayoutLoadingTest, AnOverlongFieldLosesOnlyItsTail) {
    // Each case from the shared helper builds a Pad20 file together with the fields every record
    // should load as.
    for (const auto& c : tavlo::testing::longFieldCases()) {
        SCOPED_TRACE(c.name);
        const auto layout = tavlo::testing::longFieldLayout(c);
        devices.records.clear();
        connect({{0x281, layoutFile("long.qz1", layout.bytes)}});
        core.LoadLayouts();
        ASSERT_TRUE(core.LayoutsLoaded);
        const DeviceLayout& pad = core.Layouts[0];
        ASSERT_EQ(pad.keyCount, 20);
        for (const tavlo::testing::RecordFields& r : layout.records) {
            SCOPED_TRACE("key " + std::to_string(r.key) + " layer " + std::to_string(r.layer));
            const _LayerNo& held = pad.keys[r.key].layers[r.layer];
            EXPECT_EQ(held.FunctionType, r.functionType);
            EXPECT_EQ(held.Caption, r.caption.substr(0, tavlo::MaxQuotedField));
            EXPECT_EQ(held.AutoRepeat, r.autoRepeat);
            EXPECT_EQ(held.Param, r.param);
            EXPECT_EQ(held.TimeDelays, r.timeDelays);
            EXPECT_EQ(held.Codes, r.codes.substr(0, tavlo::MaxQuotedField));
        }
    }
}

TEST_F(LayoutLoadingTest, AHeaderOnlyFileIsALayoutWithOneEmptyKey) {
    // A type line with no records still yields one empty key, not an empty layout.
    connect({{0x281, layoutFile("empty.qz1", "1\r\n")}});
    core.LoadLayouts();
    ASSERT_EQ(core.Layouts.size(), 1u);
    EXPECT_EQ(core.Layouts[0].keyCount, 1);
    EXPECT_EQ(core.Layouts[0].keys.size(), 1u);
    EXPECT_TRUE(core.LayoutsLoaded);
}

TEST_F(LayoutLoadingTest, RecordsWithoutASlotAreSkipped) {
    // For a Grid128, keys 2147483647, 128 and -4 and layer 2 fit no slot and are skipped. Key 127
    // in layer 1 is kept, so keyCount is 128.
    const std::string path =
        layoutFile("odd.qz7", "7\r\n" + layoutRecord(3, 0, 1, "ok", "004,") +
                                  layoutRecord(2147483647, 0, 1, "huge", "005,") +
                                  layoutRecord(128, 1, 1, "past the end", "006,") +
                                  layoutRecord(-4, 0, 1, "neg", "007,") +
                                  layoutRecord(9, 2, 1, "third layer", "008,") +
                                  layoutRecord(127, 1, 1, "last", "009,"));
    connect({{0x26A, path}});
    core.LoadLayouts();
    ASSERT_TRUE(core.LayoutsLoaded);
    const DeviceLayout& grid = core.Layouts[0];
    EXPECT_EQ(grid.keyCount, 128);
    EXPECT_EQ(grid.keys[127].layers[1].Codes, "009,");
    EXPECT_EQ(grid.keys[3].layers[0].Codes, "004,");
    // Key 9's only record named layer 2, so neither of its layers got it.
    EXPECT_EQ(grid.keys[9].layers[0].Codes, "");
    EXPECT_EQ(grid.keys[9].layers[1].Codes, "");
}

TEST_F(LayoutLoadingTest, TypeChecksOfTheHeader) {
    struct Case {
        int productId;
        std::string header;
        bool accepted;
        std::string box;    // message box when refused
        std::string status; // status line when refused
    };
    const std::string wrong = "Wrong device type.  No layout loaded.";
    const std::string corrupt = "Invalid device type, corrupt file. No layout loaded.";
    // Headers 5, 6 and 7 all load on the 0x261 Treadle, and a Treadle layout loads on the 0x268
    // pedals. 12 still counts as a device type, only the wrong one, while 13, -1 and text are
    // corrupt.
    const Case cases[] = {
        {0x281, "1", true, "", ""},
        {0x261, "5", true, "", ""},
        {0x261, "6", true, "", ""}, // the 0x261 Treadle takes ContactBox
        {0x261, "7", true, "", ""}, // and Grid128 layouts
        {0x268, "5", true, "", ""}, // a Treadle layout on the pedal Treadle
        {0x269, "5", false, "Wrong device type.  Please select a ContactBox file.", wrong},
        {0x281, "2", false, "Wrong device type.  Please select a Pad20 file.", wrong},
        {0x281, "12", false, "Wrong device type.  Please select a Pad20 file.", wrong},
        {0x281, "13", false, "Invalid device type, corrupt file", corrupt},
        {0x281, "-1", false, "Invalid device type, corrupt file", corrupt},
        {0x281, "pad", false, "Invalid device type, corrupt file", corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.productId) + " header " + c.header);
        // Each case builds its own library, view, actions and core, so no device or layout carries
        // over; ui stays the fixture's and is cleared after enumeration.
        FakeDeviceLibrary lib;
        RecordingView v;
        RecordingActions a;
        Runwright fresh(lib, v, a, dir / "bin");
        fresh.SamplesDisabled = true;
        lib.addDevice(static_cast<std::uint32_t>(c.productId), 0, report({}));
        const std::string path =
            layoutFile("case", c.header + "\r\n" + layoutRecord(0, 0, 1, "k", "004,"));
        assignLayout(c.productId, 0, path);
        fresh.EnumerateDevices();
        ui.clear();

        fresh.LoadLayouts();
        EXPECT_EQ(fresh.LayoutsLoaded, c.accepted);
        if (c.accepted) {
            ASSERT_EQ(fresh.Layouts.size(), 1u);
            EXPECT_EQ(fresh.Layouts[0].keyCount, 1);
            EXPECT_TRUE(ui.boxes.empty());
            continue;
        }
        // The corrupt box ends without the "No layout loaded." that the status line adds.
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].text, c.box);
        EXPECT_EQ(ui.boxes[0].caption, "Tavlo Runwright");
        EXPECT_TRUE(ui.boxes[0].systemModal);
        EXPECT_EQ(v.status(), c.status);
        EXPECT_TRUE(fresh.Layouts.empty());
        EXPECT_EQ(v.path, "");
        EXPECT_EQ(fresh.LayoutPath(fresh.DeviceTypes[0], 0), "") << "the assignment is dropped";
    }
}

TEST_F(LayoutLoadingTest, AMissingFileDiscardsEveryDevicesLayout) {
    const std::string first = layoutFile("first.qz1", "1\r\n" + layoutRecord(0, 0, 1, "k", "004,"));
    const std::string third = layoutFile("third.qz1", "1\r\n" + layoutRecord(0, 0, 1, "k", "004,"));
    const std::string fifo = (dir / "fifo.qz2").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO would wait for a writer for ever: it counts as missing.
    connect({{0x281, first}, {0x291, ""}, {0x281, third}});
    for (const std::string& missing : {(dir / "gone.qz2").string(), fifo}) {
        SCOPED_TRACE(missing);
        // The Bank58 is the second of the three devices, so it has unit 2.
        assignLayout(0x291, 2, missing);
        core.EnumerateDevices();
        ui.clear();
        core.LoadLayouts();

        // One missing file fails the whole load with one message and clears every loaded layout.
        // Only that device's assignment is dropped.
        EXPECT_EQ(ui.texts(),
                  std::vector<std::string>{"Error:  file not found.  No layout loaded."});
        EXPECT_TRUE(core.Layouts.empty());
        EXPECT_FALSE(core.LayoutsLoaded);
        EXPECT_EQ(core.LayoutPath(Bank58, 2), "");
        // Devices before and after it keep their assignments.
        EXPECT_EQ(core.LayoutPath(Pad20, 1), first);
        EXPECT_EQ(core.LayoutPath(Pad20, 3), third);
    }
}

TEST_F(LayoutLoadingTest, ReloadFailuresClearTheLoadedFlag) {
    const std::string path = layoutFile("pad.qz1", "1\r\n" + layoutRecord(0, 0, 1, "k", "004,"));
    connect({{0x281, path}});
    core.LoadLayouts();
    ASSERT_TRUE(core.LayoutsLoaded);

    // A header that is not a number makes the reload fail.
    tavlo::testing::writeFile(path, "x\r\n");
    core.ReloadLayouts();
    EXPECT_FALSE(core.LayoutsLoaded);
    EXPECT_EQ(view.status(), "Invalid device type, corrupt file.  No layout loaded.");

    // Not loaded: a reload loads nothing, even a good file.
    tavlo::testing::writeFile(path, "1\r\n");
    core.LayoutPath(Pad20, 1) = path;
    core.ReloadLayouts();
    EXPECT_TRUE(core.Layouts.empty());
    // LoadLayouts, unlike ReloadLayouts, loads even when nothing is loaded.
    core.LoadLayouts();
    EXPECT_TRUE(core.LayoutsLoaded);

    // A reload with every device gone.
    devices.records.clear();
    core.EnumerateDevices();
    core.ReloadLayouts();
    EXPECT_EQ(view.status(), "No Devices Detected");
    EXPECT_FALSE(core.LayoutsLoaded);
    EXPECT_TRUE(core.Layouts.empty());
}

TEST_F(LayoutLoadingTest, NoDevicesNoRecords) {
    core.EnumerateDevices();
    core.LoadLayouts();
    EXPECT_EQ(view.status(), "No Devices Detected");
    EXPECT_TRUE(core.Layouts.empty());
    EXPECT_FALSE(core.LayoutsLoaded);
}

TEST_F(LayoutLoadingTest, AJoystickAxisGoesToTheFirstDeviceThatDrivesIt) {
    // Device a drives X from keys 20 and 21 and the slider from 22; all are kept, as one device
    // may repeat its own axis.
    const std::string a = layoutFile("a.qz3", "3\r\n" + layoutRecord(20, 0, 7, "X", "4000") +
                                                  layoutRecord(21, 0, 7, "X again", "4000") +
                                                  layoutRecord(22, 0, 7, "Slider", "4400"));
    // In device b, X was taken by a and is disabled, while Y is new and kept. The record with
    // function type 1 and codes "4400," is not counted as driving the slider.
    const std::string b = layoutFile("b.qz3", "3\r\n" + layoutRecord(30, 0, 7, "X", "4000") +
                                                  layoutRecord(31, 1, 7, "Y", "4100") +
                                                  layoutRecord(32, 0, 1, "not an axis", "4400,"));
    // In device c, the slider was taken by a and Y by b, so both are disabled.
    const std::string c = layoutFile("c.qz3", "3\r\n" + layoutRecord(40, 1, 7, "Slider", "4400") +
                                                  layoutRecord(41, 0, 7, "Y", "4100"));
    connect({{0x251, a}, {0x251, b}, {0x251, c}});
    ui.clear();
    core.LoadLayouts();

    ASSERT_TRUE(core.LayoutsLoaded);
    // One device may drive an axis from two keys.
    EXPECT_EQ(core.Layouts[0].keys[20].layers[0].Codes, "4000");
    EXPECT_EQ(core.Layouts[0].keys[21].layers[0].Codes, "4000");
    EXPECT_EQ(core.Layouts[0].keys[22].layers[0].Codes, "4400");
    // A disabled record loses only its codes; caption and function type remain.
    const _LayerNo& lost = core.Layouts[1].keys[30].layers[0];
    EXPECT_EQ(lost.Codes, "");
    EXPECT_EQ(lost.Caption, "X");
    EXPECT_EQ(lost.FunctionType, 7);
    EXPECT_EQ(core.Layouts[1].keys[31].layers[1].Codes, "4100");
    EXPECT_EQ(core.Layouts[1].keys[32].layers[0].Codes, "4400,");
    EXPECT_EQ(core.Layouts[2].keys[40].layers[1].Codes, "");
    EXPECT_EQ(core.Layouts[2].keys[41].layers[0].Codes, "");
    // Three records were disabled, yet the message comes once, naming c's Y and b, where Y was
    // first assigned.
    EXPECT_TRUE(core.DuplicateAxisFound);
    // One message, naming the last pair found.
    EXPECT_EQ(ui.texts(), std::vector<std::string>{
                              "Error: Duplicate Joystick axis. The duplicate axis was disabled "
                              "in layout " +
                              c + ". A previous assignment was detected in " + b});
}

TEST_F(LayoutLoadingTest, LoadLayoutAssignsAPickedFileToTheSelectedDevice) {
    // Slot 1 is the 0x261 Treadle, which connect gives unit 2.
    connect({{0x281, ""}, {0x261, ""}});
    const std::string pad = layoutFile("pad.qz1", "1\r\n" + layoutRecord(4, 0, 1, "k", "004,"));
    const std::string grid = layoutFile("grid.qz7", "7\r\n" + layoutRecord(100, 0, 1, "k", "004,"));
    const std::string twelve = layoutFile("twelve", "12\r\n");
    view.selected = 1; // the 0x261 Treadle

    struct Step {
        std::optional<std::string> pick;
        std::string box;
    };
    // Refused picks change nothing.
    const Step refused[] = {
        {std::nullopt, ""},
        {(dir / "none.qz5").string(), "Error:  file not found."},
        {"/dev/zero", "Error:  file not found."},
        {twelve, "Invalid device type, corrupt file"},
        {pad, "Wrong device type.  Please select a Treadle file."},
    };
    // A missing file and /dev/zero both get the not-found message. Through the picker, header 12
    // is refused as corrupt, and a Pad20 file on the Treadle as the wrong type.
    for (const Step& s : refused) {
        SCOPED_TRACE(s.pick.value_or("cancel"));
        ui.clear();
        // Set before each pick, so any change made by a refused pick would show.
        core.CurrentLayoutPath = pad;
        if (s.pick)
            ui.queueOpen(*s.pick);
        else
            ui.queueOpen(std::nullopt);
        core.LoadLayout1Click();
        EXPECT_EQ(ui.texts(),
                  s.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{s.box});
        EXPECT_EQ(core.CurrentLayoutPath, pad);
        EXPECT_EQ(core.LayoutPath(Treadle, 2), "");
        EXPECT_FALSE(core.LayoutsLoaded);
        // Each click opens the picker once, with the same filter and start directory.
        ASSERT_EQ(ui.openRequests.size(), 1u);
        EXPECT_EQ(ui.openRequests[0].filterIndex, 5);
        EXPECT_EQ(ui.openRequests[0].initialDir, dir.str());
    }

    ui.clear();
    // A Grid128 file is accepted on the 0x261 Treadle; its key 100 gives keyCount 101.
    ui.queueOpen(grid);
    core.LoadLayout1Click();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(core.LayoutPath(Treadle, 2), grid);
    EXPECT_EQ(view.path, grid);
    EXPECT_TRUE(view.pathSelected);
    EXPECT_EQ(view.editLayoutEnabled, true);
    EXPECT_TRUE(core.LayoutsLoaded);
    EXPECT_EQ(core.Layouts[1].keyCount, 101);
    // After the load, one clear call reaches the device side and the poll timer is back on.
    EXPECT_EQ(devices.cleared, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(view.timerOn(FormTimer::Poll));
}

} // namespace

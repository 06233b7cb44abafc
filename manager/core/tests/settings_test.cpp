// Runwright.ini through the registry mapping, the per-device values and the legacy Run value.

#include "core_fixture.h"

#include "manager/settings.h"
#include "tavlo/testing/runwright_ini.h"

using namespace manager;
using namespace manager::test;

namespace {

// Forwards the status, the selection and the backlight check to the shared RecordingView. It
// records the two settings-only calls in optionals, so a test can tell "never called" (nullopt)
// from false.
class RecordingSettingsView final : public SettingsView {
public:
    explicit RecordingSettingsView(RecordingView& core) : core_(core) {}
    void setStatusText(const std::string& text) override { core_.setStatusText(text); }
    int selectedDevice() const override { return core_.selectedDevice(); }
    void setBacklightChecked(bool checked) override { core_.setBacklightChecked(checked); }
    void setBacklightVisible(bool visible) override { backlightVisible = visible; }
    void setSwitchDisabledChecked(bool checked) override { switchChecked = checked; }

    std::optional<bool> backlightVisible;
    std::optional<bool> switchChecked;

private:
    RecordingView& core_;
};

using tavlo::testing::FailingRegistry;

class SettingsTest : public CoreTest {
protected:
    // Declared before settings, which is given this view and registry, because members are built
    // in declaration order.
    RecordingSettingsView settingsView{view};
    // Its failOpen and failValue fields make one named key open or value write fail.
    FailingRegistry registry;
    RunwrightSettings settings{core, settingsView, registry};

    SettingsTest() { core.SamplesDisabled = true; }

    // Two Pad20s, units 1 and 2, and a JoyPad unit 5, enumerated.
    void enumerateThree() {
        // Guard for tests that call this more than once (the failure loop below), so the three
        // devices are not added twice. The enumeration itself still runs on each call.
        if (devices.records.empty()) {
            // 0x281 is 641 and 0x251 is 593, which gives value names such as PID641ID2 and
            // PID593ID5 for units 2 and 5.
            devices.addDevice(0x281, 0, report({{10, 1}}));
            devices.addDevice(0x281, 1, report({{10, 2}}));
            devices.addDevice(0x251, 2, report({{13, 5}}));
        }
        core.EnumerateDevices();
        ASSERT_EQ(core.DeviceCount, 3);
    }

    static win::RegKey runwrightKey() {
        win::RegKey key;
        key.open(win::Hive::LocalMachine, RunwrightKey, true);
        return key;
    }
    static void storeDword(const std::string& name, std::uint32_t value) {
        EXPECT_EQ(runwrightKey().setDword(name, value), win::RegStatus::Ok);
    }
    static std::optional<std::uint32_t> storedDword(const std::string& name) {
        auto v = runwrightKey().queryDword(name);
        // Turns the query result into an optional so that a missing value compares as nullopt.
        return v ? std::optional(v.value) : std::nullopt;
    }
    // A section's keys as they are mapped into the registry.
    static std::map<std::string, std::string> section(const std::string& name) {
        return tavlo::testing::settingsSection(name);
    }
};

TEST_F(SettingsTest, LoadedValuesFollowWhatIsStored) {
    struct Case {
        const char* what;
        std::map<std::string, std::uint32_t> stored; // for the second Pad20, PID641ID2
        int backlight, layer, switchDisabled;
    };
    // Each row gives the values stored for index 1 and what it must read back. Switch 5 counts as
    // disabled, like 1. StartLayer 3 gives layer 1. With BackLight and StartLayer stored but no
    // Switch, all three fall back to the defaults 1, 0, 0.
    const Case cases[] = {
        {"first-seen device", {}, 1, 0, 0},
        {"all three stored", {{"BackLight", 0}, {"StartLayer", 1}, {"Switch", 1}}, 0, 1, 1},
        {"Switch 5 reads as disabled",
         {{"BackLight", 1}, {"StartLayer", 0}, {"Switch", 5}},
         1,
         0,
         1},
        {"StartLayer 3 is layer 1", {{"BackLight", 1}, {"StartLayer", 3}, {"Switch", 0}}, 1, 1, 0},
        {"BackLight without Switch gives all defaults",
         {{"BackLight", 0}, {"StartLayer", 1}},
         1,
         0,
         0},
    };
    enumerateThree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts with no Runwright key at all: it is emptied and then removed from its
        // parent, so no value of the previous case is read.
        runwrightKey().deleteKey("");
        win::RegKey parent;
        parent.open(win::Hive::LocalMachine, "Software\\Corvany", true);
        parent.deleteKey("Runwright");
        for (const auto& [name, value] : c.stored)
            storeDword("PID641ID2" + name, value);
        settings.LoadDeviceSettings();
        EXPECT_EQ(core.BackLightOn[1], c.backlight);
        EXPECT_EQ(core.CurrentLayer[1], c.layer);
        EXPECT_EQ(settings.SwitchDisabled[1], c.switchDisabled);
    }
}

TEST_F(SettingsTest, ADeviceWithoutValuesLeavesTheNextOnesAlone) {
    enumerateThree();
    storeDword("PID593ID5BackLight", 0);
    storeDword("PID593ID5StartLayer", 1);
    storeDword("PID593ID5Switch", 1);
    settings.LoadDeviceSettings();
    // Index 0 has nothing stored and keeps backlight 1, while the JoyPad at index 2 gets all three
    // stored values.
    EXPECT_EQ(core.BackLightOn[0], 1);
    EXPECT_EQ(core.BackLightOn[2], 0);
    EXPECT_EQ(core.CurrentLayer[2], 1);
    EXPECT_EQ(settings.SwitchDisabled[2], 1);
}

TEST_F(SettingsTest, LoadShowsTheSelectedDeviceAndSendsEveryLedState) {
    enumerateThree();
    storeDword("PID593ID5BackLight", 0);
    storeDword("PID593ID5StartLayer", 1);
    storeDword("PID593ID5Switch", 1);
    // Selecting index 2 makes the check boxes show the JoyPad's stored values.
    view.selected = 2;
    devices.writes.clear();
    settings.LoadDeviceSettings();
    EXPECT_EQ(view.backlightChecked, false);
    EXPECT_EQ(settingsView.backlightVisible, true);
    EXPECT_EQ(settingsView.switchChecked, true);
    // One LED report per device, in device order.
    ASSERT_EQ(devices.writes.size(), 3u);
    EXPECT_EQ(devices.writes[0].report.bytes[8], 0x60); // layer 0, backlight on
    EXPECT_EQ(devices.writes[2].index, 2u);
    EXPECT_EQ(devices.writes[2].report.bytes[8], 0x80); // layer 1, backlight off
}

TEST_F(SettingsTest, ASecondInstanceWritesNothingToTheDevices) {
    enumerateThree();
    devices.writes.clear();
    // False stands for a second running instance: values are loaded but no report is sent.
    settings.DrivesDevices = false;
    settings.LoadDeviceSettings();
    EXPECT_TRUE(devices.writes.empty());
    EXPECT_EQ(core.BackLightOn[0], 1); // the values are read all the same
}

TEST_F(SettingsTest, EveryLcdPadIsClearedAfterItsLedReport) {
    devices.addDevice(0x281, 0, report({{10, 1}}));
    // An LCD pad (0x302, unit 7) gets its LED report and then a clear report, so two devices give
    // three writes.
    devices.addDevice(0x302, 7, report({{31, 4}}));
    core.EnumerateDevices();
    devices.writes.clear();
    settings.LoadDeviceSettings();
    ASSERT_EQ(devices.writes.size(), 3u);
    EXPECT_EQ(devices.writes[1].index, 7u);
    EXPECT_EQ(devices.writes[1].report.bytes[1], 0x94);
    EXPECT_EQ(devices.writes[2].index, 7u);
    const auto& clear = devices.writes[2].report.bytes;
    // Only the first nine bytes of the clear report are compared.
    EXPECT_EQ(std::vector<int>(clear, clear + 9),
              (std::vector<int>{0, 0xED, 3, 0x02, 'C', 0x03, 0, 0, 0}));
    EXPECT_EQ(view.status(), "Write success-Green");

    devices.writes.clear();
    settings.DrivesDevices = false;
    settings.LoadDeviceSettings();
    EXPECT_TRUE(devices.writes.empty()) << "a second instance leaves the display alone";
}

TEST_F(SettingsTest, SaveWritesTheThreeSectionsAndTheValues) {
    enumerateThree();
    // Only these two devices have layouts; the second Pad20 gets no Layouts key.
    core.LayoutPath(1, 1) = "/layouts/a.qz1";
    core.LayoutPath(3, 5) = "/layouts/j.qz3";
    core.BackLightOn[1] = 0;
    core.CurrentLayer[1] = 1;
    settings.SwitchDisabled[2] = 1;
    settings.SaveSettings();

    // A successful save opens no message box.
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(section("Applications"),
              (std::map<std::string, std::string>{{"Application0", "<ALL APPLICATIONS>"}}));
    EXPECT_EQ(section("Devices"),
              (std::map<std::string, std::string>{
                  {"PID641ID1", "Pad20"}, {"PID641ID2", "Pad20"}, {"PID593ID5", "JoyPad"}}));
    EXPECT_EQ(section("Layouts"),
              (std::map<std::string, std::string>{{"PID641ID1Application0", "/layouts/a.qz1"},
                                                  {"PID593ID5Application0", "/layouts/j.qz3"}}));
    EXPECT_EQ(storedDword("PID641ID2BackLight"), 0u);
    EXPECT_EQ(storedDword("PID641ID2StartLayer"), 1u);
    EXPECT_EQ(storedDword("PID593ID5Switch"), 1u);
    // Switch is written for every device, as 0 when it is not disabled.
    EXPECT_EQ(storedDword("PID641ID1Switch"), 0u);

    // Read back the way the enumeration and the next start read them.
    core.LayoutPath(1, 1).clear();
    core.EnumerateDevices();
    settings.LoadDeviceSettings();
    EXPECT_EQ(core.LayoutPath(1, 1), "/layouts/a.qz1");
    EXPECT_EQ(core.CurrentLayer[1], 1);
    EXPECT_EQ(settings.SwitchDisabled[2], 1);
}

TEST_F(SettingsTest, MappingValuesCarryTheTextsByteCounts) {
    enumerateThree();
    settings.SaveSettings();
    win::RegKey mapping;
    ASSERT_EQ(mapping.open(win::Hive::LocalMachine, IniMappingKey, false), win::RegStatus::Ok);
    // Each count is the mapped text's length plus its terminator. "SYS:Corvany\Runwright\" has 22
    // characters, and "Applications" adds 12, so 22 + 12 + 1 = 35. "Devices" and "Layouts" each
    // add 7, so 22 + 7 + 1 = 30.
    const std::pair<const char*, std::size_t> expected[] = {
        {"Applications", 35}, {"Devices", 30}, {"Layouts", 30}};
    for (auto [name, bytes] : expected) {
        auto v = mapping.queryValue(name);
        ASSERT_TRUE(v) << name;
        EXPECT_EQ(v.value.type, win::RegType::String);
        EXPECT_EQ(v.value.data.size(), bytes) << name;
        EXPECT_EQ(std::string(v.value.data.c_str()),
                  std::string("SYS:Corvany\\Runwright\\") + name);
    }
}

TEST_F(SettingsTest, ARemovedLayoutLosesItsKeyAndAbsentDevicesKeepTheirs) {
    // A device that is not connected now, saved by an earlier run.
    assignLayout(0x291, 4, "/layouts/bank.qz2");
    // The Devices section must be mapped before the device name is written straight into it.
    ASSERT_TRUE(MapSettingsSection("Devices"));
    win::writeProfileString("Devices", "PID657ID4", "Bank58", SettingsFileName);
    assignLayout(0x281, 1, "/layouts/a.qz1");
    enumerateThree();
    ASSERT_EQ(core.LayoutPath(1, 1), "/layouts/a.qz1");
    core.LayoutPath(1, 1).clear(); // No Layout
    // The save drops the key of the connected device whose path was cleared, but keeps the entries
    // of the device that is absent now.
    settings.SaveSettings();
    const auto layouts = section("Layouts");
    EXPECT_EQ(layouts.count("PID641ID1Application0"), 0u);
    EXPECT_EQ(layouts.at("PID657ID4Application0"), "/layouts/bank.qz2");
    EXPECT_EQ(section("Devices").at("PID657ID4"), "Bank58");
}

TEST_F(SettingsTest, ApplicationsAlwaysEndWithTheOneEntry) {
    // Both stale entries, including the one past Application0, are gone after the save.
    MapSettingsSection("Applications", registry);
    win::writeProfileString("Applications", "Application3", "stale", SettingsFileName);
    win::writeProfileString("Applications", "Application0", "stale", SettingsFileName);
    settings.SaveSettings();
    EXPECT_EQ(section("Applications"),
              (std::map<std::string, std::string>{{"Application0", "<ALL APPLICATIONS>"}}));
}

TEST_F(SettingsTest, AFailingStepEndsTheSaveWithItsMessage) {
    struct Case {
        const char* failOpen;
        const char* failValue;
        const char* message;
        bool applications, devices, layouts, values;
    };
    // Each row names a key whose open fails or a value whose write fails, the message expected,
    // and which sections and values exist afterwards. The rows follow the save's order: each
    // failure stops the steps after it, so a Devices failure still leaves Applications written.
    const Case cases[] = {
        {IniMappingKey, "", "Error in creating Runwright.ini key", false, false, false, false},
        {"", "Applications", "Error in setting Applications value", false, false, false, false},
        {RunwrightKey, "", "Error in creating Runwright key", false, false, false, false},
        {"", "Devices", "Error in setting Devices value", true, false, false, false},
        {"", "Layouts", "Error in setting Layouts value", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        win::RegKey hklm;
        hklm.open(win::Hive::LocalMachine, "", false);
        // Deleting SOFTWARE under the machine hive removes the mapping and the values left by the
        // previous case.
        hklm.deleteKey("SOFTWARE");
        registry.failOpen = c.failOpen;
        registry.failValue = c.failValue;
        ui.clear();
        enumerateThree();
        core.LayoutPath(1, 1) = "/layouts/a.qz1";
        settings.SaveSettings();
        // Exactly one message box per failed save, captioned "Tavlo Runwright".
        EXPECT_EQ(ui.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(ui.captions(), std::vector<std::string>{"Tavlo Runwright"});
        EXPECT_EQ(!section("Applications").empty(), c.applications);
        EXPECT_EQ(!section("Devices").empty(), c.devices);
        EXPECT_EQ(!section("Layouts").empty(), c.layouts);
        EXPECT_EQ(storedDword("PID641ID1BackLight").has_value(), c.values);
    }
}

TEST_F(SettingsTest, AFailedDeviceValueIsReportedAndTheOthersAreWritten) {
    enumerateThree();
    // A failed per-device value does not end the save: there is no box, the status line reports
    // it, and the other devices' values are still written.
    registry.failValue = "PID641ID2StartLayer";
    settings.SaveSettings();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(view.status(), "Error saving settings");
    EXPECT_TRUE(storedDword("PID641ID1Switch").has_value());
    EXPECT_TRUE(storedDword("PID593ID5Switch").has_value());
}

TEST_F(SettingsTest, TheOlderProductsRunValueIsRemoved) {
    win::RegKey run;
    ASSERT_EQ(run.open(win::Hive::LocalMachine, RunKey, true), win::RegStatus::Ok);
    run.setString("Tavlo Gearloft", "old.exe");
    run.setString("Other", "keep.exe");
    // Only the "Tavlo Gearloft" value is removed; other Run entries stay.
    RunwrightSettings::RemoveLegacyRunEntry();
    EXPECT_FALSE(run.hasValue("Tavlo Gearloft"));
    EXPECT_TRUE(run.hasValue("Other"));

    // Without the key nothing is created.
    win::RegKey hklm;
    hklm.open(win::Hive::LocalMachine, "", false);
    hklm.deleteKey("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
    RunwrightSettings::RemoveLegacyRunEntry();
    win::RegKey again;
    // Opening without create reports NotFound, so the removal did not recreate the Run key.
    EXPECT_EQ(again.open(win::Hive::LocalMachine, RunKey, false), win::RegStatus::NotFound);
}

} // namespace

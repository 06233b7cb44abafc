#pragma once

// A Runwright core on a fake device library, a recording window, scripted message boxes, a
// virtual clock and a fresh registry and config folder.

#include "manager/runwright_core.h"

#include "keypadsim/simulator.h"
#include "qvehid/backend.h"
#include "tavlo/clock.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/scripted_services.h"
#include "win/profile.h"
#include "win/registry.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace manager::test {

using qvehid::HidReportBuffer;

inline HidReportBuffer report(std::initializer_list<std::pair<int, int>> bytes) {
    HidReportBuffer r{};
    for (auto [at, value] : bytes)
        r.bytes[at] = static_cast<std::uint8_t>(value);
    return r;
}

// Devices the library lists; each answers every read with its input report, unless silent.
// One record line of a layout file.
inline std::string layoutRecord(int key, int layer, int functionType, const std::string& caption,
                                const std::string& codes, const std::string& numbers = "0,0,0") {
    return std::to_string(key) + "," + std::to_string(layer) + "," + std::to_string(functionType) +
           ",\"" + caption + "\"," + numbers + ",\"" + codes + "\"\r\n";
}

// The [Layouts] entry of a device, stored as the manager stores it: mapped into HKLM.
inline void assignLayout(int productId, int unitId, const std::string& path) {
    win::RegKey map;
    ASSERT_EQ(
        map.open(win::Hive::LocalMachine,
                 "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\Runwright.ini",
                 true),
        win::RegStatus::Ok);
    map.setString("Layouts", "SYS:Corvany\\Runwright\\Layouts");
    win::flushProfileCache("Runwright.ini");
    ASSERT_TRUE(win::writeProfileString("Layouts", DeviceKey(productId, unitId) + "Application0",
                                        path, "Runwright.ini"));
}

class FakeDeviceLibrary final : public DeviceLibrary {
public:
    struct Write {
        std::uint32_t index;
        HidReportBuffer report;
        std::int64_t atMs;
    };

    std::vector<qvehid::HidDeviceRecord> records;
    std::int32_t enumerateResult = 0;
    // When set, the count the library claims, whatever it filled.
    std::optional<std::uint32_t> claimedCount;
    std::map<std::uint32_t, HidReportBuffer> inputs;
    std::map<std::uint32_t, bool> silent;
    std::int32_t writeResult = 0;
    // Results of the next writes, in order; writeResult after them.
    std::deque<std::int32_t> writeResults;

    std::vector<std::uint32_t> opened, cleared;
    std::vector<std::pair<std::uint32_t, std::int64_t>> reads; // index, time
    std::vector<Write> writes;

    void addDevice(std::uint32_t productId, std::uint32_t index, const HidReportBuffer& input,
                   std::uint32_t usagePage = 0x0C) {
        records.push_back({productId, 0, usagePage, index});
        inputs[index] = input;
    }

    std::int32_t HidEnumerate(std::uint32_t vendorId, qvehid::HidDeviceRecord* out,
                              std::uint32_t* count) override {
        EXPECT_EQ(vendorId, qvehid::VendorId);
        std::uint32_t n = 0;
        for (const auto& r : records)
            if (n < qvehid::MaxRecords)
                out[n++] = r;
        *count = claimedCount ? *claimedCount : n;
        return enumerateResult;
    }
    std::int32_t HidOpen(std::uint32_t i) override {
        opened.push_back(i);
        return 0;
    }
    std::int32_t HidReadNew(std::uint32_t i, HidReportBuffer* r) override {
        reads.emplace_back(i, tavlo::nowMs());
        if (silent[i] || !inputs.count(i))
            return qvehid::NoNewData;
        *r = inputs[i];
        return 0;
    }
    std::int32_t HidReadAnalog(std::uint32_t, HidReportBuffer*) override { return 1; }
    std::int32_t HidWrite(std::uint32_t i, const HidReportBuffer* r) override {
        writes.push_back({i, *r, tavlo::nowMs()});
        if (writeResults.empty())
            return writeResult;
        const std::int32_t result = writeResults.front();
        writeResults.pop_front();
        return result;
    }
    std::int32_t HidClearInput(std::uint32_t i) override {
        cleared.push_back(i);
        return 0;
    }
    std::int32_t HidClose(std::uint32_t) override { return 0; }
    std::int32_t HidRecover(std::uint32_t) override { return 0; }
};

class RecordingView final : public RunwrightView {
public:
    std::vector<std::string> statuses;
    std::vector<std::string> items;
    int selected = 0;
    int application = 0;
    std::string path;
    bool pathSelected = false;
    std::optional<bool> backlightChecked;
    std::optional<bool> editLayoutEnabled;
    std::map<FormTimer, bool> timers;
    std::string readTimerCaption;
    int debugListClears = 0;

    std::string status() const { return statuses.empty() ? "" : statuses.back(); }
    bool timerOn(FormTimer t) const {
        auto it = timers.find(t);
        return it != timers.end() && it->second;
    }

    void setStatusText(const std::string& text) override { statuses.push_back(text); }
    void setDeviceItems(const std::vector<std::string>& list) override { items = list; }
    void setSelectedDevice(int index) override { selected = index; }
    int selectedDevice() const override { return selected; }
    void setSelectedApplication(int index) override { application = index; }
    int selectedApplication() const override { return application; }
    void setPathText(const std::string& text, bool selectAll) override {
        path = text;
        pathSelected = selectAll;
    }
    void setBacklightChecked(bool checked) override { backlightChecked = checked; }
    void setEditLayoutEnabled(bool enabled) override { editLayoutEnabled = enabled; }
    void setTimerEnabled(FormTimer timer, bool enabled) override { timers[timer] = enabled; }
    void setReadTimerCaption(const std::string& caption) override { readTimerCaption = caption; }
    void clearDebugList() override { ++debugListClears; }
};

class RecordingActions final : public RunwrightActions {
public:
    std::vector<std::string> calls;
    // What the unit-ID dialog does while it is open.
    std::function<void()> onUnitIdDialog;
    // The path box when Edit Layout was clicked.
    const RecordingView* view = nullptr;
    std::vector<std::string> editedPaths;
    int releases = 0;

    void showMainWindow() override { calls.push_back("show"); }
    void clickEditLayout() override {
        calls.push_back("edit");
        if (view)
            editedPaths.push_back(view->path);
    }
    void showUnitIdDialog() override {
        calls.push_back("unit-id");
        if (onUnitIdDialog)
            onUnitIdDialog();
    }
    void processMessages() override { calls.push_back("messages"); }
    void releaseAllOutput() override { ++releases; }
};

// A fresh registry and config folder, scripted boxes and a virtual clock.
class CoreSurroundingsTest : public ::testing::Test {
protected:
    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
    tavlo::testing::ScopedEnv config{"XDG_CONFIG_HOME", dir.str()};
    tavlo::VirtualClock clock;
    tavlo::ScopedClock scopedClock{clock};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scopedUi{ui};
};

class CoreTest : public CoreSurroundingsTest {
protected:
    FakeDeviceLibrary devices;
    RecordingView view;
    RecordingActions actions;
    Runwright core{devices, view, actions, dir / "bin"};

    CoreTest() { actions.view = &view; }

    // Enumerates one device per (product id, layout file) and assigns the files.
    void connect(const std::vector<std::pair<int, std::string>>& devicesAndFiles) {
        core.SamplesDisabled = true;
        std::uint32_t index = 0;
        for (const auto& [productId, path] : devicesAndFiles) {
            // Each device gets its own unit ID, at the byte its type reports it.
            const int unit = static_cast<int>(index) + 1;
            devices.addDevice(static_cast<std::uint32_t>(productId), index,
                              report({{unitIdByte(productId), unit}}));
            if (!path.empty())
                assignLayout(productId, unit, path);
            ++index;
        }
        core.EnumerateDevices();
        ASSERT_EQ(core.DeviceCount, static_cast<int>(devicesAndFiles.size()));
    }

    // Writes a layout file: the header line, then the records as given.
    std::string layoutFile(const std::string& name, const std::string& body) {
        const auto p = dir / name;
        tavlo::testing::writeFile(p, body);
        return p.string();
    }
};

// A core on the keypad simulator through the real device library.
class SimulatedCoreTest : public CoreSurroundingsTest {
protected:
    keypadsim::Simulator sim;
    keypadsim::Session session{sim};
    RecordingView view;
    RecordingActions actions;
    Runwright core{qvehidLibrary(), view, actions, dir / "bin"};

    SimulatedCoreTest() {
        qvehid::setBackend(&session);
        actions.view = &view;
    }
    ~SimulatedCoreTest() override { qvehid::setBackend(nullptr); }

    // A simulated keypad; its index in the simulator.
    int add(std::uint32_t pid, int unit) {
        keypadsim::DeviceSpec spec;
        spec.type = keypadsim::typeByPid(pid);
        spec.pid = pid;
        spec.unit = unit;
        const int index = sim.add(spec);
        EXPECT_GE(index, 0);
        return index;
    }
};

} // namespace manager::test

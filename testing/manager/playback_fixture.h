/*
 * A tick test owns every part a PollTick takes and builds the tick from them, so one test drives
 * the whole poll loop in-process. A test queues answers into ScriptedDevices and key assignments
 * into FakeHost, calls tick() or tickWith(), and then reads what went out through the bus,
 * hooks.calls, shell.calls and the step queue in state. The clock moves only inside tick(), so
 * every time a part records comes from the virtual clock. Members are built in declaration order,
 * so the parts exist before the tick that holds them.
 */
#pragma once

// The poll tick on scripted devices, a recording bus library, recorded hooks and designer
// shell, scripted message boxes and a virtual clock. A test writes reports in and reads the
// reports that went out, each with its time.

#include "manager/key_maps.h"
#include "manager/tick.h"
#include "recording_bus.h"

#include "tavlo/clock.h"
#include "vcl/scripted_services.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace manager::test {

// Devices that answer each read from a script: a queued report is new data, an empty queue
// answers "nothing new" (or the queued status).
class ScriptedDevices final : public DeviceLibrary {
public:
    // A nonzero status is answered as it stands and its report is never copied out.
    struct Answer {
        std::int32_t status;
        qvehid::HidReportBuffer report;
    };
    // Keyed by device index; operator[] makes an empty queue for an index never scripted, so that
    // device answers NoNewData.
    std::map<std::uint32_t, std::deque<Answer>> input, analog;
    std::vector<std::uint32_t> recovered;
    // Counts HidReadNew calls only; analog reads are not counted.
    int reads = 0;

    void queueReport(std::uint32_t index, const qvehid::HidReportBuffer& r) {
        input[index].push_back({0, r});
    }
    void queueStatus(std::uint32_t index, std::int32_t status) {
        input[index].push_back({status, {}});
    }
    void queueAnalog(std::uint32_t index, const qvehid::HidReportBuffer& r) {
        analog[index].push_back({0, r});
    }

    // Always lists no devices: the slots come from FakeHost, not from enumeration.
    std::int32_t HidEnumerate(std::uint32_t, qvehid::HidDeviceRecord*,
                              std::uint32_t* count) override {
        *count = 0;
        return 0;
    }
    std::int32_t HidOpen(std::uint32_t) override { return 0; }
    std::int32_t HidReadNew(std::uint32_t i, qvehid::HidReportBuffer* r) override {
        ++reads;
        return take(input[i], r);
    }
    std::int32_t HidReadAnalog(std::uint32_t i, qvehid::HidReportBuffer* r) override {
        return take(analog[i], r);
    }
    std::int32_t HidWrite(std::uint32_t, const qvehid::HidReportBuffer*) override { return 0; }
    std::int32_t HidClearInput(std::uint32_t) override { return 0; }
    std::int32_t HidClose(std::uint32_t) override { return 0; }
    std::int32_t HidRecover(std::uint32_t i) override {
        recovered.push_back(i);
        return 0;
    }

private:
    // Each answer is used once, oldest first. For example, a queued status 5 returns 5 and leaves
    // *r as the caller had it, and the next call takes the following answer.
    static std::int32_t take(std::deque<Answer>& q, qvehid::HidReportBuffer* r) {
        if (q.empty())
            return qvehid::NoNewData;
        Answer a = q.front();
        q.pop_front();
        if (a.status == 0)
            *r = a.report;
        return a.status;
    }
};

// The defaults make a key with no codes, which is what Assignment gives for a key that was never
// set.
struct Key {
    int AutoRepeat = 0;
    int Param = 0;
    std::string Codes;
};

// Device tables and layouts as plain data; the key tables are the manager's own.
class FakeHost final : public PlaybackHost {
public:
    // One device slot by default; the arrays below hold 25 slots, indexed by slot.
    int count = 1;
    std::array<int, 25> types{};
    std::array<std::string, 25> paths;
    std::array<int, 25> switchBits{};
    std::array<bool, 25> disabled{};
    std::array<int, 25> layer{};
    std::array<int, 25> keyCount{};
    std::map<std::pair<int, int>, Key> keys; // (slot, key) -> assignment on the current layer
    // One entry per code DispatchLayerCode accepted, as (slot, code, release).
    std::vector<std::tuple<int, int, bool>> layerCodes;

    // Every slot starts as a Pad20 with the same layout path and 128 keys.
    FakeHost() {
        types.fill(Pad20);
        paths.fill("/layouts/pad.qz1");
        keyCount.fill(128);
    }

    void set(int slot, int key, Key k) { keys[{slot, key}] = std::move(k); }

    int DeviceCount() const override { return count; }
    std::uint32_t DeviceIndex(int slot) const override { return static_cast<std::uint32_t>(slot); }
    int DeviceType(int slot) const override { return types[slot]; }
    std::string_view LayoutPath(int slot) const override { return paths[slot]; }
    int DeviceSwitchBit(int slot) const override { return switchBits[slot]; }
    void SetDeviceSwitchBit(int slot, int bit) override { switchBits[slot] = bit; }
    bool SwitchDisabled(int slot) const override { return disabled[slot]; }
    // A press takes any multiple of 100 from 7000 to 7700 (7300 yes, 7350 and 7800 no); a release
    // takes only 7100 and 7400. The result tells the caller whether the code was taken as a layer
    // code.
    bool DispatchLayerCode(int slot, int code, bool release) override {
        const bool layerCode = release ? (code == 7100 || code == 7400)
                                       : (code >= 7000 && code <= 7700 && code % 100 == 0);
        if (layerCode)
            layerCodes.emplace_back(slot, code, release);
        return layerCode;
    }
    // With the default 128 keys, key 128 or -1 gives false; key 5 with no entry gives true and an
    // empty assignment.
    bool Assignment(int slot, int key, KeyAssignment& out) const override {
        if (key < 0 || key >= keyCount[slot])
            return false;
        auto it = keys.find({slot, key});
        if (it == keys.end()) {
            out = {};
            return true;
        }
        out.AutoRepeat = it->second.AutoRepeat;
        out.Param = it->second.Param;
        out.Codes = it->second.Codes;
        return true;
    }
};

class RecordingHooks final : public PlaybackHooks {
public:
    std::vector<std::string> calls;
    std::function<void()> onConfigurationCheck;

    void RegisterDeviceNotification() override { calls.push_back("register"); }
    // The callback runs after the call is recorded, so a test can change devices or state in the
    // middle of a tick.
    void DeviceConfigurationCheck() override {
        calls.push_back("config");
        if (onConfigurationCheck)
            onConfigurationCheck();
    }
    void CopyKeyPress(int s, int k) override { add("copy", s, k); }
    void PasteKeyPress(int s, int k) override { add("paste", s, k); }
    void ProtectedPasteKeyPress(int s, int k) override { add("protected", s, k); }
    void CopyKeyRelease(int s, int k) override { add("copy-release", s, k); }
    void LcdBackspace(std::uint32_t d) override { add("lcd-backspace", int(d), 0); }
    void LcdClearAll(std::uint32_t d) override { add("lcd-clear", int(d), 0); }
    // Records the device and step code and always reports the step as done.
    bool LcdStep(std::uint32_t d, const KeyAssignment&, MacroPart, StepCode c, int) override {
        add("lcd-step", int(d), c);
        return true;
    }
    void ClearDisplayHoldMarked() override { calls.push_back("hold-clear"); }
    void copyPlayed() override { calls.push_back("copy-played"); }
    void restoreClipboard() override { calls.push_back("restore"); }

private:
    // Entries read "what slot key", e.g. "copy 0 5"; the LCD calls put the device index first and
    // 0 last.
    void add(const char* what, int s, int k) {
        calls.push_back(std::string(what) + " " + std::to_string(s) + " " + std::to_string(k));
    }
};

class RecordingShell final : public DesignerShell {
public:
    std::vector<std::string> calls;
    // What ShellOpen returns to the tick.
    int openResult = 42;
    Window designer = 0; // what FindWindow answers once the designer runs
    // FindWindow answers 0 this many times before the designer; with 2, three lookups give 0, 0
    // and then designer, each recorded.
    int attemptsBeforeFound = 0;
    std::function<void()> onProcessMessages;

    std::string ProgramFolder() override { return "/opt/tavlo/bin"; }
    Window ForegroundWindow() override { return 7; }
    int ShellOpen(const std::string& file, const std::string& parameters) override {
        calls.push_back("open " + file + " " + parameters);
        return openResult;
    }
    Window FindWindow(const std::string& title) override {
        calls.push_back("find " + title);
        if (attemptsBeforeFound > 0) {
            --attemptsBeforeFound;
            return 0;
        }
        return designer;
    }
    void ProcessMessages() override {
        if (onProcessMessages)
            onProcessMessages();
    }
    void PlaceBehind(Window w, Window after) override {
        calls.push_back("behind " + std::to_string(w) + " " + std::to_string(after));
    }
    // Only records: no window is closed.
    void PostClose(Window w) override { calls.push_back("close " + std::to_string(w)); }
};

class RecordingTimer final : public PollTimer {
public:
    // -1 means the interval was not changed during the current tick; tick() resets it before each
    // tick.
    std::int64_t changedAt = -1;
    void SetInterval(int) override { changedAt = tavlo::nowMs(); }
};

inline qvehid::HidReportBuffer inputReport(std::initializer_list<std::pair<int, int>> bytes) {
    qvehid::HidReportBuffer r{};
    for (auto [at, value] : bytes)
        r.bytes[at] = static_cast<std::uint8_t>(value);
    return r;
}

class TickTest : public ::testing::Test {
protected:
    // The virtual clock starts here, in milliseconds.
    static constexpr std::int64_t Start = 1'000'000;

    tavlo::VirtualClock clock{Start};
    tavlo::ScopedClock scopedClock{clock};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scopedUi{ui};
    PlaybackState state;
    FakeHost host;
    ScriptedDevices devices;
    RecordingBus bus;
    RecordingHooks hooks;
    RecordingShell shell;
    RecordingTimer timer;
    // Declared after everything it takes, so all of them are built before it.
    PollTick poll{state, host, devices, bus, &hooks, &shell, &timer};

    TickTest() {
        // Start-up is its own case; the others begin after the first tick.
        state.FirstTickAfterStart = false;
    }

    // One tick, then the clock moves on to the next: 10 ms after this tick began, or the
    // interval after the moment the tick changed it.
    void tick() {
        const std::int64_t began = tavlo::nowMs();
        timer.changedAt = -1;
        poll.Tick();
        // For a tick that began at 1,000,000 with an interval of 10, due is 1,000,010; if the tick
        // set a new interval of 50 at 1,000,003, due is 1,000,053.
        const std::int64_t due = (timer.changedAt >= 0 ? timer.changedAt : began) + poll.Interval();
        // The clock only moves forward: if the tick itself ran past due, it stays where it is.
        if (due > tavlo::nowMs())
            clock.setNow(due);
    }
    void ticks(int n) {
        for (int k = 0; k < n; ++k)
            tick();
    }
    // A new report for slot 0, then one tick.
    void tickWith(const qvehid::HidReportBuffer& r, std::uint32_t index = 0) {
        // The queued report is consumed by the tick's next read of that device index.
        devices.queueReport(index, r);
        tick();
    }

    std::vector<StepCode> queued() const {
        // Entry 0 of StepQueue is skipped: with QueueCount 3 the result holds entries 1, 2 and 3.
        return {state.StepQueue.begin() + 1, state.StepQueue.begin() + 1 + state.QueueCount};
    }
    static Bytes keys(std::initializer_list<int> b) { return Bytes(b); }
};

} // namespace manager::test

// One poll tick at its heaviest: 25 devices of 128 keys, every key down, and a full step queue
// waiting behind a pause. The budget is 1% of the 10 ms tick.

#include "manager/key_maps.h"
#include "manager/tick.h"

#include "tavlo/clock.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

using namespace manager;

constexpr int Devices = PlaybackState::Slots;
constexpr int Keys = 128;

class BenchHost final : public PlaybackHost {
public:
    BenchHost() {
        for (int k = 0; k < Keys; ++k)
            codes[k] = std::to_string(4 + k % 90) + ",20010," + std::to_string(1004 + k % 90) +
                       ",/," + std::to_string(1004 + k % 90) + ",";
    }
    int DeviceCount() const override { return Devices; }
    std::uint32_t DeviceIndex(int slot) const override { return static_cast<std::uint32_t>(slot); }
    int DeviceType(int) const override { return Grid128; }
    std::string_view LayoutPath(int) const override { return "/layouts/grid.qz7"; }
    int DeviceSwitchBit(int) const override { return 0; }
    void SetDeviceSwitchBit(int, int) override {}
    bool SwitchDisabled(int) const override { return false; }
    bool DispatchLayerCode(int, int, bool) override { return false; }
    bool Assignment(int, int key, KeyAssignment& out) const override {
        if (key < 0 || key >= Keys)
            return false;
        out.AutoRepeat = key == 0 ? 1 : 0;
        out.Param = 20;
        out.Codes = codes[key];
        return true;
    }

    std::string codes[Keys];
};

// Every read answers with the same report (all keys down), or with "nothing new".
class BenchDevices final : public DeviceLibrary {
public:
    bool newData = false;
    bool allDown = true;

    std::int32_t HidEnumerate(std::uint32_t, qvehid::HidDeviceRecord*, std::uint32_t* n) override {
        *n = 0;
        return 0;
    }
    std::int32_t HidOpen(std::uint32_t) override { return 0; }
    std::int32_t HidReadNew(std::uint32_t, qvehid::HidReportBuffer* r) override {
        if (!newData)
            return qvehid::NoNewData;
        std::memset(r->bytes, 0, sizeof r->bytes);
        if (allDown)
            std::memset(r->bytes + 1, 0xFF, 16);
        return 0;
    }
    std::int32_t HidReadAnalog(std::uint32_t, qvehid::HidReportBuffer*) override { return 1; }
    std::int32_t HidWrite(std::uint32_t, const qvehid::HidReportBuffer*) override { return 0; }
    std::int32_t HidClearInput(std::uint32_t) override { return 0; }
    std::int32_t HidClose(std::uint32_t) override { return 0; }
    std::int32_t HidRecover(std::uint32_t) override { return 0; }
};

class NullBus final : public BusLibrary {
public:
    std::int32_t SetHIDKeystateQVE(const std::uint8_t*) override { return 1; }
    std::int32_t SetHIDMouseQVE(const std::uint8_t*) override { return 1; }
    std::int32_t SetHIDJoystickQVE(const std::uint8_t*) override { return 1; }
    void GetLastErrorMessage(char* b, std::int32_t) override { b[0] = '\0'; }
};

struct Rig {
    tavlo::VirtualClock clock{1'000'000};
    tavlo::ScopedClock scoped{clock};
    PlaybackState state;
    BenchHost host;
    BenchDevices devices;
    NullBus bus;
    PollTick poll{state, host, devices, bus};

    Rig() {
        state.FirstTickAfterStart = false;
        for (int s = 0; s < Devices; ++s) {
            std::memset(state.LastInput[s].data() + 1, 0xFF, 16);
            for (auto& bit : state.KeyState[s])
                bit.fill(PlaybackState::StillDown);
        }
        fillQueue();
    }
    // A full queue that waits behind a pause, so no step is played.
    void fillQueue() {
        state.StepQueue[1] = 21000;
        state.QueueCount = PlaybackState::MaxQueued;
        state.ExecutedPos = 0;
    }
};

// Every key held, nothing new from the devices: each key's press sequence is parsed and its
// key down offered to the full queue.
void BM_TickAllKeysHeld(benchmark::State& st) {
    Rig rig;
    for (auto _ : st) {
        rig.fillQueue();
        rig.poll.Tick();
    }
}
BENCHMARK(BM_TickAllKeysHeld)->Unit(benchmark::kMicrosecond);

// Every key pressed in one report and released in the next: 3200 presses or releases a tick,
// each parsed and offered to the full queue.
void BM_TickAllKeysChange(benchmark::State& st) {
    Rig rig;
    rig.devices.newData = true;
    for (auto _ : st) {
        rig.fillQueue();
        rig.devices.allDown = !rig.devices.allDown;
        rig.poll.Tick();
    }
}
BENCHMARK(BM_TickAllKeysChange)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

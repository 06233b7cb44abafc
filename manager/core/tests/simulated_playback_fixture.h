#pragma once

// Simulated keypads found and loaded by a Runwright core from the settings and polled by the
// tick: what their keys play goes to a recording bus library, what the manager writes to them
// the simulator records (and shows, for an LCD pad's display).

#include "core_fixture.h"
#include "playback_fixture.h"

#include "keypadsim/simulator.h"
#include "manager/runwright_playback.h"
#include "qvehid/backend.h"

#include <optional>

namespace manager::test {

// The tick's LCD hooks on the core's LCD pads, as the manager's window hands them on.
class LcdHooks final : public PlaybackHooks {
public:
    explicit LcdHooks(LcdPad& lcd) : lcd_(lcd) {}
    void EndOneTimeDisplay(std::uint32_t d) override { lcd_.EndOneTimeDisplay(d); }
    void LcdBackspace(std::uint32_t d) override { lcd_.LcdBackspace(d); }
    void LcdClearAll(std::uint32_t d) override { lcd_.LcdClearAll(d); }
    bool LcdStep(std::uint32_t d, const KeyAssignment& key, MacroPart part, StepCode code,
                 int rest) override {
        return lcd_.LcdStep(d, key.Caption, key.Codes, part, code, rest);
    }
    void ClearDisplayHoldMarked() override { lcd_.ClearDisplayHoldMarked(); }

private:
    LcdPad& lcd_;
};

class SimulatedPlaybackTest : public SimulatedCoreTest {
protected:
    static constexpr std::int64_t Start = 50'000;

    RunwrightPlaybackHost host{core};
    RecordingBus bus;
    RecordingShell shell;
    LcdHooks lcdHooks{core.LcdPads};
    // What the tick hands its special keys to; another may be set before start().
    PlaybackHooks* hooks = &lcdHooks;
    std::optional<PollTick> poll;

    SimulatedPlaybackTest() { clock.setNow(Start); }

    // A simulated keypad with its layout file, assigned in the settings.
    using SimulatedCoreTest::add;
    int add(std::uint32_t pid, int unit, const std::string& file, const std::string& body) {
        const int index = add(pid, unit);
        tavlo::testing::writeFile(dir / file, body);
        assignLayout(static_cast<int>(pid), unit, (dir / file).string());
        return index;
    }

    void start() {
        poll.emplace(core.Playback, host, qvehidLibrary(), bus, hooks, &shell);
        core.ResetPlaybackState();
        core.EnumerateDevices();
        core.LoadLayouts();
        core.StartPolling();
        clock.setNow(Start);
        tick(); // the first tick: the neutral joystick report
        bus.sent.clear();
    }

    void tick() {
        const std::int64_t began = tavlo::nowMs();
        poll->Tick();
        const std::int64_t due = std::max(began + poll->Interval(), tavlo::nowMs());
        clock.setNow(due);
    }

    void key(int index, int k, bool down) {
        std::string error;
        ASSERT_TRUE(sim.setKey(index, k, down, &error)) << error;
    }
};

} // namespace manager::test

#pragma once

// Simulated keypads found and loaded by the core and polled by the tick, whose reports a
// recording bus library timestamps on a virtual clock.

#include "core_fixture.h"
#include "playback_fixture.h"

#include "keypadsim/simulator.h"
#include "manager/runwright_playback.h"
#include "qvehid/backend.h"

#include <optional>

namespace manager::test {

// The core on simulated keypads, through the real device library.
class SimulatedKeypadsTest : public ::testing::Test {
protected:
    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
    tavlo::testing::ScopedEnv config{"XDG_CONFIG_HOME", dir.str()};
    tavlo::VirtualClock clock;
    tavlo::ScopedClock scopedClock{clock};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scopedUi{ui};
    keypadsim::Simulator sim;
    keypadsim::Session session{sim};
    RecordingView view;
    RecordingActions actions;
    Runwright core{qvehidLibrary(), view, actions, dir / "bin"};

    SimulatedKeypadsTest() {
        qvehid::setBackend(&session);
        actions.view = &view;
    }
    ~SimulatedKeypadsTest() override { qvehid::setBackend(nullptr); }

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

// ... polled by the tick, whose reports a recording bus library timestamps.
class SimulatedPlaybackTest : public SimulatedKeypadsTest {
protected:
    static constexpr std::int64_t Start = 50'000;

    RunwrightPlaybackHost host{core};
    RecordingBus bus;
    RecordingShell shell;
    // What the tick hands its special keys to; set before start().
    PlaybackHooks* hooks = nullptr;
    std::optional<PollTick> poll;

    // A simulated keypad with its layout file, assigned in the settings.
    using SimulatedKeypadsTest::add;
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

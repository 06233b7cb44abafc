#pragma once

// All state of playback: key histories, the last input reports, the step queue, the three
// reports and what stands behind them, auto repeat and the control decoders. One instance lives
// in the manager's core; enumeration and polling start put it back with the two resets.

#include "manager/bus_interface.h"
#include "manager/decoders.h"
#include "manager/key_maps.h"
#include "manager/step_parsing.h"

#include <array>
#include <cstdint>

namespace manager {

struct PlaybackState {
    enum KeyStateValue { Idle = 0, Down = 1, Up = 2, StillDown = 3 };

    static constexpr int Slots = 25;           // device slots that are polled
    static constexpr int LastInputSlots = 128; // size of the last-report table
    static constexpr int QueueSize = 1280;     // used from position 1
    static constexpr int MaxQueued = QueueSize - 1;
    static constexpr JoystickReportBytes NeutralJoystick = qvbus::NeutralJoystickReport;

    // Two-bit history of each key bit, by slot, bit and byte.
    std::array<std::array<std::array<int, KeyBytes>, 8>, Slots> KeyState{};
    // Bytes 0..16 of each slot's last new input report.
    std::array<std::array<std::uint8_t, 80>, LastInputSlots> LastInput{};
    std::array<StepCode, QueueSize> StepQueue{};
    int QueueCount = 0;  // position of the last queued code, 0 = empty
    int ExecutedPos = 0; // position of the last code played, 0 = none

    KeyboardReportBytes KeyboardReport{};
    MouseReportBytes MouseReport{};
    JoystickReportBytes JoystickReport = NeutralJoystick;
    std::uint8_t AxisHoldFlags = 0; // never sent
    std::array<std::int32_t, 16> GameButtonCount{};
    std::int32_t HatSum = 0;
    std::int32_t HatValue = qvbus::HatCentred;
    std::int32_t JoystickFailureCount = 0; // for the process, never reset

    // The one key that auto-repeats.
    struct AutoRepeat {
        int Device = -1; // slot; -1 while no key is registered
        int Bit = 0;
        int Byte = 0;
        bool DelayPending = false;
        int DelayCount = 0;
        bool FirstRepeat = false;
    } AutoRepeatState;
    // Distances of the pointer moves, by step::pointerDirection: right, left, up, down.
    std::array<int, 4> PointerMoveAmount{};

    // Steps of the last press or release parse, and of the last LCD parse.
    ParsedSteps Parsed;
    ParsedSteps LcdParsedSteps;

    std::array<ControlState, Slots> Controls;

    bool FirstTickAfterStart = true;
    bool FirstTickAfterResume = false; // set by every suspend

    bool WindowClosing = false;
    int DeviceChangeTicks = 0;

    // Appending to the queue: a group goes in whole, or not at all when it does not fit.
    bool fits(int n) const { return QueueCount + n <= MaxQueued; }
    bool append(StepCode code) { return append(&code, 1); }
    bool append(const StepCode* codes, int n);

    // Everything back to its start, before a full re-enumeration.
    void resetAll();
    // What a (re)start of polling clears: the key states and everything they hold.
    void resetForPolling();
    // Nothing held: the reports at rest, no game button counted, no hat direction or axis end
    // held.
    void releaseOutput();

private:
    // No key held and nothing read yet.
    void idleKeys();
};

} // namespace manager

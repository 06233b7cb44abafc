#pragma once

// Control state of the JogPad's shuttle ring and jog wheel and of the JoyPad's joystick and
// twist. Every device slot keeps its own, so two such devices never mix their movements.

#include <array>
#include <cstdint>

namespace manager {

struct ShuttleState {
    int Position = 0;  // position of the previous report
    int LastTable = 0; // 0 none, 1 the enter keys, 2 the return keys
    int LastIndex = 0; // position + 7 of the last shuttle key
};

struct JogState {
    int Base = 0; // previous counter value
    bool Started = false;
    int IdleReports = 0;
    // A game-controller code pressed by the jog and not yet released.
    std::uint16_t PendingLeftCode = 0;
    std::uint16_t PendingRightCode = 0;
};

struct AxisState {
    int Motion = 2;
    int Previous = -128;
    int Direction = 0; // 0 positive, 1 negative
    int LastValue = 0;
};

struct TwistState {
    int Base = 0;
    bool Started = false;
    double Accumulated = 0.0;
    bool LastClockwise = false;
};

struct ControlState {
    ShuttleState Shuttle;
    JogState Jog;
    std::array<AxisState, 3> Axis; // 1 joystick X, 2 joystick Y
    std::int64_t LastFireTime = 0; // milliseconds of the clock
    std::array<std::uint8_t, 17> LastAnalog{};
    TwistState Twist;
    // The counter-driven axes Z, Z rotation and slider.
    std::uint8_t AxisAccumulator = 0x80;
    bool AxisFirstRead = true;
    bool AxisAtLow = false;
    bool AxisAtHigh = false;
    // The slot's last fresh analog report.
    std::array<std::uint8_t, 80> Analog{};

    // Start values before an enumeration; some values live for the whole process.
    void resetPlaybackState();
    // The values that start again whenever polling starts.
    void startPolling();
};

} // namespace manager

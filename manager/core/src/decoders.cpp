/*
 * Turns the raw bytes of each device slot's reports into key macros and joystick reports, with the
 * shuttle ring, jog wheel, joystick axes and twist each keeping their own state in
 * s_.Controls[slot]. Each Decode method handles a fresh report and stores the position it saw, so
 * the next call measures movement against it. The matching Repeat method runs without a new
 * position and only re-fires or releases what the last Decode left pending. A control whose first
 * direction key maps to a joystick axis step code skips key firing and writes its analog byte into
 * s_.JoystickReport instead. Key macros are parsed into the shared s_.Parsed buffer just before
 * they are appended.
 */
#include "manager/decoders.h"

#include "manager/key_maps.h"
#include "manager/tick.h"
#include "tavlo/clock.h"

#include <cmath>
#include <cstdlib>

namespace manager {

namespace {

// Reads the low eight bits as a two's-complement byte, so a wrapped difference of counters gives
// the short signed step: 200 becomes -56, and 3 - 250 = -247 becomes 9.
int signedByte(int value) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(value));
}

} // namespace

// Returns every control to idle for a fresh playback, including the twist accumulator at mid-scale
// 0x80 with both edge flags cleared; unlike startPolling it also clears the fire time and the
// twist distance.
void ControlState::resetPlaybackState() {
    Shuttle = {};
    Jog.Base = 0;
    Jog.Started = false;
    for (auto& axis : Axis) {
        axis.Motion = 2;
        axis.Previous = -128;
    }
    LastFireTime = 0;
    Twist.Base = 0;
    Twist.Started = false;
    Twist.Accumulated = 0.0;
    AxisAccumulator = 0x80;
    AxisFirstRead = true;
    AxisAtLow = false;
    AxisAtHigh = false;
}

void ControlState::startPolling() {
    Shuttle = {};
    Jog.Base = 0;
    Jog.Started = false;
    for (auto& axis : Axis) {
        axis.Motion = 2;
        // 128 lies outside the signed byte range, so the first report after polling starts never
        // counts as unchanged.
        axis.Previous = 128;
    }
    Twist.Base = 0;
    Twist.Started = false;
}

// Parses the press part of the key's macro, optionally writes pointerAmount into its first step,
// and returns appendSequence's result, which callers take to mean the key fired.
bool PollTick::fireKey(int slot, int key, int pointerAmount, bool setsPointer) {
    const KeyAssignment a = assignment(slot, key);
    ParseCodes(a.Codes, MacroPart::Press, s_.Parsed);
    if (setsPointer)
        setPointerAmount(s_.Parsed.first(), pointerAmount);
    return appendSequence(slot, a, MacroPart::Press, s_.Parsed);
}

void PollTick::DecodeShuttle(int slot, const std::uint8_t* report) {
    ShuttleState& s = s_.Controls[slot].Shuttle;
    const int p = signedByte(report[1]);
    const int P = s.Position;
    // Moving away from the centre is Enter and toward it Return; with either position positive the
    // larger is further out, with both at or below zero the larger magnitude is. Example: P = -2
    // to p = -4 is Enter, P = 3 to p = 1 is Return.
    enum { Same, Enter, Return } movement = Same;
    if (p != P) {
        if (p > 0 || P > 0)
            movement = p < P ? Return : Enter;
        else
            movement = std::abs(p) < std::abs(P) ? Return : Enter;
    }
    // Positions -7..7 shifted by 7 index the 15 filled entries of the 17-entry shuttle key tables.
    auto validIndex = [](int index) { return index >= 0 && index <= 14; };

    if (movement == Same) {
        // While the ring stays off centre, the key last fired repeats if its assignment has
        // AutoRepeat 1, with Param as the repeat argument; LastTable 1 means an Enter key, 2 a
        // Return key, 0 none.
        if (p != 0 && s.LastTable != 0) {
            const int key =
                s.LastTable == 1 ? ShuttleEnterKeyAt(s.LastIndex) : ShuttleReturnKeyAt(s.LastIndex);
            const KeyAssignment a = assignment(slot, key);
            if (a.AutoRepeat == 1) {
                ParseCodes(a.Codes, MacroPart::Press, s_.Parsed);
                appendRepeat(slot, a, a.Param, s_.Parsed);
            }
        }
    } else if (movement == Enter) {
        // Enter fires the key of the position reached and Return the key of the position left, so
        // P = 3 to p = 2 fires Return index 10; LastTable and LastIndex change only when the key
        // appended.
        if (validIndex(p + 7) && fireKey(slot, ShuttleEnterKeyAt(p + 7), 0, false)) {
            s.LastTable = 1;
            s.LastIndex = p + 7;
        }
    } else {
        if (validIndex(P + 7) && fireKey(slot, ShuttleReturnKeyAt(P + 7), 0, false)) {
            s.LastTable = 2;
            s.LastIndex = P + 7;
        }
    }
    s.Position = p;
}

void PollTick::RepeatShuttle(int slot) {
    const ShuttleState& s = s_.Controls[slot].Shuttle;
    if (s.LastTable == 0 || s.Position == 0)
        return;
    const int key =
        s.LastTable == 1 ? ShuttleEnterKeyAt(s.LastIndex) : ShuttleReturnKeyAt(s.LastIndex);
    const KeyAssignment a = assignment(slot, key);
    if (a.AutoRepeat != 1)
        return;
    ParseCodes(a.Codes, MacroPart::Press, s_.Parsed);
    appendRepeat(slot, a, a.Param, s_.Parsed);
}

void PollTick::releasePendingJog(ControlState& state) {
    JogState& j = state.Jog;
    // The first idle call only counts; a release happens on the second consecutive one, and any
    // movement in DecodeJog resets the count.
    if (++j.IdleReports <= 1)
        return;
    j.IdleReports = 0;
    // A pending code is one of the game controller span, or 0; the span's first number is
    // never released.
    if (j.PendingLeftCode > step::GameControllerSpanFirst) {
        s_.append(static_cast<StepCode>(step::gameRelease(j.PendingLeftCode)));
        j.PendingLeftCode = 0;
    } else if (j.PendingRightCode > step::GameControllerSpanFirst) {
        s_.append(static_cast<StepCode>(step::gameRelease(j.PendingRightCode)));
        j.PendingRightCode = 0;
    }
}

void PollTick::DecodeJog(int slot) {
    ControlState& state = s_.Controls[slot];
    JogState& j = state.Jog;
    const int counter = state.Analog[2];
    // The first report seeds the base, so it gives a delta of zero and fires nothing.
    if (!j.Started) {
        j.Base = counter;
        j.Started = true;
    }
    const int delta = signedByte(counter - j.Base);
    if (delta != 0) {
        j.IdleReports = 0;
        const bool left = delta < 0;
        const int key = KeyMapAt(JogPad, left ? 0 : 1, 2);
        std::uint16_t& pending = left ? j.PendingLeftCode : j.PendingRightCode;
        const KeyAssignment a = assignment(slot, key);
        ParseCodes(a.Codes, MacroPart::Press, s_.Parsed);
        setPointerAmount(s_.Parsed.first(), a.Param);
        // A game controller code still pending for this direction is held rather than pressed
        // again, so continuous turning keeps one press down until releasePendingJog lets it go.
        if (pending == 0)
            appendSequence(slot, a, MacroPart::Press, s_.Parsed);
        const StepCode first = s_.Parsed.first();
        // A first code outside the game controller span is not tracked, so such keys append again
        // on every moving report.
        pending = step::inGameControllerSpan(first) ? first : 0;
    } else {
        releasePendingJog(state);
    }
    j.Base = counter;
}

void PollTick::RepeatJog(int slot) {
    releasePendingJog(s_.Controls[slot]);
}

// True when the first step of the axis's first direction key is an axis step code; the report then
// carries the fresh analog byte, or without fresh data the one kept in LastAnalog, and no key
// logic runs.
bool PollTick::joystickAxisCode(int slot, int b, bool analogFresh) {
    ControlState& state = s_.Controls[slot];
    ParsePressMacro(slot, JoystickDirectionKeyAt(b - 1));
    const StepCode first = s_.Parsed.first();
    if (!step::isAxis(first))
        return false;
    const int n = step::axisIndex(first);
    if (analogFresh) {
        state.LastAnalog[b] = state.Analog[b];
        s_.JoystickReport[n] = state.Analog[b];
    } else {
        s_.JoystickReport[n] = state.LastAnalog[b];
    }
    player_.SendJoystickReport();
    return true;
}

void PollTick::DecodeJoystickAxis(int slot, int b, bool analogFresh) {
    if (joystickAxisCode(slot, b, analogFresh))
        return;
    ControlState& state = s_.Controls[slot];
    AxisState& axis = state.Axis[b];
    const int v = signedByte(state.Analog[b]);
    const int pv = axis.Previous;
    // Motion 2 means unchanged, 0 moving toward centre from the negative side or at -1, 1 toward
    // centre from the positive side or at +1, and 3 at -128, which blocks firing; any other change
    // keeps the old Motion.
    if (v == pv)
        axis.Motion = 2;
    else if (v > pv && v < 0)
        axis.Motion = 0;
    else if (v < pv && v > 0)
        axis.Motion = 1;
    else if (v == 1)
        axis.Motion = 1;
    else if (v == -1)
        axis.Motion = 0;
    else
        axis.LastValue = v;
    if (v == -128)
        axis.Motion = 3;

    // At zero the side of the last fired direction is kept; side 0 picks the key used for positive
    // values and side 1 the key used for negative ones.
    const int side = v > 0 ? 0 : v < 0 ? 1 : axis.Direction;
    const KeyAssignment timing = assignment(slot, JoystickDirectionKeyAt(side * 3 + b - 1));
    // The interval slides from 10 * AutoRepeat ms at full deflection to 10 * (Param % 10000) ms
    // beside the centre, each 30 when zero. Example: AutoRepeat 5, Param 20, v = 64 gives 50 + 150
    // * 64 / 127 = 125.6, truncated to 125 ms.
    const double a = timing.AutoRepeat != 0 ? 10.0 * timing.AutoRepeat : 30.0;
    const double bound = (timing.Param % 10000) != 0 ? 10.0 * (timing.Param % 10000) : 30.0;
    const std::int64_t interval = std::llabs(
        static_cast<long long>(std::trunc(a + (bound - a) * (128 - std::abs(v)) / 127.0)));

    const std::int64_t now = tavlo::nowMs();
    if (now - state.LastFireTime >= interval && axis.Motion != 3) {
        int direction = axis.Direction;
        if (axis.Motion == 0)
            direction = 0;
        else if (axis.Motion == 1)
            direction = 1;
        const int key = JoystickDirectionKeyAt(direction * 3 + b - 1);
        // Param's digits above the last four are the pointer amount: Param 30020 moves by 3 with a
        // 200 ms low-deflection interval.
        const bool appended = fireKey(slot, key, assignment(slot, key).Param / 10000);
        if (appended) {
            axis.Direction = direction;
            axis.LastValue = v;
            state.LastFireTime = now;
        } else if (axis.Motion == 2) {
            state.LastFireTime = now;
        }
    }
    axis.Previous = v;
}

void PollTick::RepeatJoystickAxis(int slot, int b, bool analogFresh) {
    if (joystickAxisCode(slot, b, analogFresh))
        return;
    ControlState& state = s_.Controls[slot];
    AxisState& axis = state.Axis[b];
    // Repeats only while the last fired value was +1 or -1, at the fixed 10 * (Param % 10000) ms
    // interval rather than the deflection-scaled one.
    if (axis.LastValue != 1 && axis.LastValue != -1)
        return;
    const int key = JoystickDirectionKeyAt(axis.Direction * 3 + b - 1);
    const KeyAssignment a = assignment(slot, key);
    if (a.Codes.empty())
        return;
    const std::int64_t now = tavlo::nowMs();
    if (now - state.LastFireTime >= 10 * static_cast<std::int64_t>(a.Param % 10000)) {
        fireKey(slot, key, a.Param / 10000);
        state.LastFireTime = now;
    }
}

void PollTick::DecodeTwist(int slot, const std::uint8_t* report, bool analogFresh) {
    ControlState& state = s_.Controls[slot];
    ParsePressMacro(slot, JoystickDirectionKeyAt(2));
    const StepCode first = s_.Parsed.first();
    if (step::isAxis(first)) {
        const int n = step::axisIndex(first);
        const std::uint8_t analog = state.Analog[3];
        if (analogFresh) {
            // Axis indexes 2 and up take the twist as relative motion summed into an accumulator
            // clamped to 0..255; the lower two take the byte as an absolute position.
            if (n >= 2) {
                // The first fresh read only sets the reference, so it adds nothing.
                if (state.AxisFirstRead) {
                    state.LastAnalog[3] = analog;
                    state.AxisFirstRead = false;
                }
                const int d = signedByte(analog - state.LastAnalog[3]);
                int acc = state.AxisAccumulator;
                // At an edge the accumulator sticks until the twist reverses, and the first
                // reversing step then counts in full. Example: at 250, d = +10 clamps to 255 and
                // sets AxisAtHigh, a further +3 stays at 255, and -5 then clears the flag and
                // gives 250.
                if (d > 0) {
                    if (state.AxisAtLow) {
                        state.AxisAtLow = false;
                        acc += d;
                    } else if (state.AxisAtHigh) {
                        acc = 0xFF;
                    } else if (acc + d > 254) {
                        acc = 0xFF;
                        state.AxisAtHigh = true;
                    } else {
                        acc += d;
                    }
                } else if (d < 0) {
                    if (state.AxisAtLow) {
                        acc = 0;
                    } else if (state.AxisAtHigh) {
                        state.AxisAtHigh = false;
                        acc += d;
                    } else if (acc + d < 0) {
                        acc = 0;
                        state.AxisAtLow = true;
                    } else {
                        acc += d;
                    }
                }
                state.AxisAccumulator = static_cast<std::uint8_t>(acc);
                s_.JoystickReport[n] = state.AxisAccumulator;
            } else {
                s_.JoystickReport[n] = analog;
            }
            state.LastAnalog[3] = analog;
        } else {
            s_.JoystickReport[n] = n >= 2 ? state.AxisAccumulator : state.LastAnalog[3];
        }
        player_.SendJoystickReport();
        return;
    }

    TwistState& t = state.Twist;
    const int c = report[3];
    if (!t.Started) {
        t.Base = c;
        t.Started = true;
    }
    // Distance is summed before the direction check, so the step that reverses direction is lost
    // when the reset to zero follows.
    t.Accumulated += std::abs(signedByte(t.Base - c));
    const int d = signedByte(c - t.Base);
    // A negative step uses direction key 5 and a positive one key 2; the key fires once the summed
    // distance exceeds its Param, with AutoRepeat as pointer amount. Example: Param 10 with steps
    // of 4 fires on the third step, at 12.
    if (d < 0) {
        if (t.LastClockwise)
            t.Accumulated = 0;
        const int key = JoystickDirectionKeyAt(5);
        const KeyAssignment a = assignment(slot, key);
        if (t.Accumulated > a.Param) {
            fireKey(slot, key, a.AutoRepeat);
            t.Accumulated = 0;
        }
        t.LastClockwise = false;
    } else if (d > 0) {
        if (!t.LastClockwise)
            t.Accumulated = 0;
        const int key = JoystickDirectionKeyAt(2);
        const KeyAssignment a = assignment(slot, key);
        if (t.Accumulated > a.Param) {
            fireKey(slot, key, a.AutoRepeat);
            t.Accumulated = 0;
        }
        t.LastClockwise = true;
    }
    t.Base = c;
}

} // namespace manager

/*
 * Plays single step codes as HID reports. ExecuteStep sorts each code into a key, mouse, wheel,
 * game-controller or clipboard action, which edits the keyboard, mouse or joystick report kept in
 * the shared playback state s_ and sends it through bus_. Clicks, pointer moves and wheel detents
 * are pulses: the field is set and sent, then cleared and sent again 30 ms later. Held keys,
 * button counts, the hat's direction sum and the axis hold flags persist in s_ between calls, so
 * presses and releases can come from different steps, and ReleaseAll clears them all at once.
 */
#include "manager/step_player.h"

#include "tavlo/clock.h"
#include "vcl/services.h"

#include <cstddef>

namespace manager {

namespace {

// Bytes of the reports, as qvbus/public.h lays them out.
constexpr int ModifierByte = offsetof(qvbus::KeyboardReport, modifiers);
// The key slots run from the keys field to the report's last byte.
constexpr int FirstKeyByte = offsetof(qvbus::KeyboardReport, keys);
constexpr int LastKeyByte = qvbus::KeyboardReportSize - 1;
constexpr int ButtonByte = offsetof(qvbus::MouseReport, buttons);
constexpr int XByte = offsetof(qvbus::MouseReport, x);
constexpr int YByte = offsetof(qvbus::MouseReport, y);
constexpr int WheelByte = offsetof(qvbus::MouseReport, wheel);
constexpr int HatByte = offsetof(qvbus::JoystickReport, hatAndButtons);
constexpr int Buttons5To12Byte = offsetof(qvbus::JoystickReport, buttons5To12);
constexpr int Buttons13To16Byte = offsetof(qvbus::JoystickReport, buttons13To16);

// The modifiers the wheel steps hold.
constexpr int LeftControl = qvbus::FirstModifierUsage;
constexpr int LeftShift = qvbus::FirstModifierUsage + 1;
constexpr int LeftAlt = qvbus::FirstModifierUsage + 2;

// The ends of an axis a joystick direction pushes to, and one wheel detent either way.
constexpr std::uint8_t AxisHigh = 0xFF;
constexpr std::uint8_t AxisLow = 0x00;
constexpr std::uint8_t WheelStepUp = 0x01;
// One detent down, as the byte 0xFF is -1 in two's complement.
constexpr std::uint8_t WheelStepDown = 0xFF; // -1

constexpr bool isModifier(int usage) {
    return usage >= qvbus::FirstModifierUsage && usage <= qvbus::LastModifierUsage;
}

constexpr std::uint8_t modifierBit(int usage) {
    return static_cast<std::uint8_t>(1u << (usage - qvbus::FirstModifierUsage));
}

} // namespace

void StepPlayer::sendKeyboard() {
    bus_.SetHIDKeystateQVE(s_.KeyboardReport.data());
}

void StepPlayer::sendMouse() {
    bus_.SetHIDMouseQVE(s_.MouseReport.data());
}

void StepPlayer::SendJoystickReport() {
    // A nonzero result counts as success; each zero adds to the failure count.
    if (bus_.SetHIDJoystickQVE(s_.JoystickReport.data()) != 0)
        return;
    ++s_.JoystickFailureCount;
    // Only the first three failures show a message box; later ones are counted silently.
    if (s_.JoystickFailureCount >= 1 && s_.JoystickFailureCount <= 3) {
        char text[256] = {};
        bus_.GetLastErrorMessage(text, 255);
        // The library gets 255 bytes and the last byte is forced to zero, so the text stays
        // terminated even if the buffer is filled.
        text[255] = '\0';
        vcl::messageBox(text, "QvBus error");
    }
}

void StepPlayer::ReleaseAll() {
    s_.releaseOutput();
    sendKeyboard();
    sendMouse();
    // Sent directly, not through SendJoystickReport, so a failure here is neither counted nor
    // shown.
    bus_.SetHIDJoystickQVE(s_.JoystickReport.data());
}

void StepPlayer::keyDown(int usage) {
    if (isModifier(usage)) {
        s_.KeyboardReport[ModifierByte] |= modifierBit(usage);
        sendKeyboard();
        return;
    }
    // A key already down is resent unchanged; otherwise it takes the highest-numbered empty slot,
    // so with only A held in the first slot a new key B lands in the last slot.
    const auto u = static_cast<std::uint8_t>(usage);
    bool present = false;
    int lastEmpty = -1;
    for (int k = FirstKeyByte; k <= LastKeyByte; ++k) {
        if (s_.KeyboardReport[k] == u)
            present = true;
        if (s_.KeyboardReport[k] == 0)
            lastEmpty = k;
    }
    if (present) {
        sendKeyboard();
    } else if (lastEmpty >= 0) {
        s_.KeyboardReport[lastEmpty] = u;
        sendKeyboard();
    }
    // Six other keys down: the seventh is dropped and nothing is sent.
}

void StepPlayer::keyUp(int usage) {
    // A modifier clears its bit, and its usage is then still looked for among the key slots before
    // the report goes out.
    if (isModifier(usage))
        s_.KeyboardReport[ModifierByte] &= static_cast<std::uint8_t>(~modifierBit(usage));
    const auto u = static_cast<std::uint8_t>(usage);
    for (int k = FirstKeyByte; k <= LastKeyByte; ++k) {
        if (s_.KeyboardReport[k] != u)
            continue;
        // Shifting the later slots left one place and zeroing the last keeps the keys packed; the
        // report is sent even when nothing matched.
        for (int m = k; m < LastKeyByte; ++m)
            s_.KeyboardReport[m] = s_.KeyboardReport[m + 1];
        s_.KeyboardReport[LastKeyByte] = 0;
    }
    sendKeyboard();
}

void StepPlayer::wheel(int n) {
    // Numbers of the wheel span beyond the last step step nothing.
    if (n > step::wheelStep(step::ShiftWheelDown))
        return;
    // By pair of steps: none, Ctrl, Alt and Shift held around the wheel step.
    static constexpr std::uint8_t modifiers[4] = {0x00, modifierBit(LeftControl),
                                                  modifierBit(LeftAlt), modifierBit(LeftShift)};
    // Example: n 5 is pair 2, Alt, and being odd it steps down.
    const std::uint8_t modifier = modifiers[n / 2];
    const std::uint8_t value = (n % 2 == 0) ? WheelStepUp : WheelStepDown;
    if (modifier) {
        s_.KeyboardReport[ModifierByte] |= modifier;
        sendKeyboard();
    }
    s_.MouseReport[WheelByte] = value;
    sendMouse();
    s_.MouseReport[WheelByte] = 0;
    // The detent is sent once, then a zero wheel after 30 ms, so the host sees a single step; the
    // modifier is held across both reports.
    tavlo::sleepMs(30);
    sendMouse();
    if (modifier) {
        s_.KeyboardReport[ModifierByte] &= static_cast<std::uint8_t>(~modifier);
        sendKeyboard();
    }
}

void StepPlayer::gameController(StepCode c) {
    // The hat's directions as bits of HatSum: up, right, down, left.
    static constexpr int hatValues[4] = {1, 2, 4, 8};
    if (step::isGameButton(c)) {
        // Counts let several keys hold the same button; the button's bit stays set while its count
        // is above zero.
        ++s_.GameButtonCount[c - step::GameButton1];
    } else if (step::isGameButtonRelease(c)) {
        --s_.GameButtonCount[c - step::gameRelease(step::GameButton1)];
    } else if (step::isHatDirection(c)) {
        s_.HatSum += hatValues[c - step::HatUp];
    } else if (step::isHatRelease(c)) {
        s_.HatSum -= hatValues[c - step::gameRelease(step::HatUp)];
    } else if (step::isJoystickDirection(c)) {
        // 0..2 the plus ends of X, Y, Z; 3..5 their minus ends
        const int end = c - step::JoystickPlusX;
        // Example: minus Y gives end 4, so axis 1 goes low and hold bit 4 is set.
        s_.JoystickReport[end % 3] = end < 3 ? AxisHigh : AxisLow;
        s_.AxisHoldFlags |= static_cast<std::uint8_t>(1u << end);
    } else if (step::isJoystickDirectionRelease(c)) {
        const int end = c - step::gameRelease(step::JoystickPlusX);
        const int axis = end % 3;
        // When the opposite end is still held, the axis returns to it: holding plus X and minus X,
        // then releasing minus X, puts X back high.
        const int other = end < 3 ? end + 3 : end - 3;
        s_.AxisHoldFlags &= static_cast<std::uint8_t>(~(1u << end));
        if (s_.AxisHoldFlags & (1u << other))
            s_.JoystickReport[axis] = other < 3 ? AxisHigh : AxisLow;
        else
            s_.JoystickReport[axis] = qvbus::AxisCentred;
    }

    // The hat's position, from up (0) clockwise in steps of 45 degrees.
    switch (s_.HatSum) {
    case 0:
        s_.HatValue = qvbus::HatCentred;
        break;
    case 1:
        // Up plus right sums to 3 and maps to 1, 45 degrees; up plus down sums to 5 and falls to
        // the default.
        s_.HatValue = 0;
        break;
    case 3:
        s_.HatValue = 1;
        break;
    case 2:
        s_.HatValue = 2;
        break;
    case 6:
        s_.HatValue = 3;
        break;
    case 4:
        s_.HatValue = 4;
        break;
    case 12:
        s_.HatValue = 5;
        break;
    case 8:
        s_.HatValue = 6;
        break;
    case 9:
        s_.HatValue = 7;
        break;
    default:
        break; // opposite or three directions: the hat stays where it was
    }

    // The hat position fills the low bits and buttons 1 to 4 take bits 4 to 7 (0x10 to 0x80);
    // buttons 5 to 12 and 13 to 16 fill their own bytes from bit 0.
    std::uint8_t hatAndButtons = static_cast<std::uint8_t>(s_.HatValue);
    for (int n = 0; n < 4; ++n)
        if (s_.GameButtonCount[n] > 0)
            hatAndButtons |= static_cast<std::uint8_t>(0x10u << n);
    std::uint8_t buttons5To12 = 0;
    for (int n = 0; n < 8; ++n)
        if (s_.GameButtonCount[4 + n] > 0)
            buttons5To12 |= static_cast<std::uint8_t>(1u << n);
    std::uint8_t buttons13To16 = 0;
    for (int n = 0; n < 4; ++n)
        if (s_.GameButtonCount[12 + n] > 0)
            buttons13To16 |= static_cast<std::uint8_t>(1u << n);
    s_.JoystickReport[HatByte] = hatAndButtons;
    s_.JoystickReport[Buttons5To12Byte] = buttons5To12;
    s_.JoystickReport[Buttons13To16Byte] = buttons13To16;
    SendJoystickReport();
}

// Presses the button, sends, clears the button byte and sends again 30 ms later.
void StepPlayer::clickButton(std::uint8_t button) {
    s_.MouseReport[ButtonByte] = button;
    sendMouse();
    s_.MouseReport[ButtonByte] = 0x00;
    tavlo::sleepMs(30);
    sendMouse();
}

void StepPlayer::ExecuteStep(StepCode c) {
    // The tests run in order and the first match wins; a key-up code is turned back into its usage
    // by subtracting KeyUpOffset.
    if (step::isKeyDown(c)) {
        keyDown(c);
    } else if (step::isKeyUp(c)) {
        keyUp(c - step::KeyUpOffset);
    } else if (step::isMouseButton(c)) {
        // The button byte is replaced, not ORed, so one button press at a time shows, and any
        // button-up clears them all.
        s_.MouseReport[ButtonByte] = c == step::MouseLeft     ? qvbus::LeftButton
                                     : c == step::MouseMiddle ? qvbus::MiddleButton
                                                              : qvbus::RightButton;
        sendMouse();
    } else if (step::isMouseButtonUp(c)) {
        s_.MouseReport[ButtonByte] = 0x00;
        sendMouse();
    } else if (c == step::MouseDoubleClick) {
        clickButton(qvbus::LeftButton);
        tavlo::sleepMs(50);
        clickButton(qvbus::LeftButton);
    } else if (step::isPointerMove(c)) {
        // The move amount for the direction is cut to its low byte, sent once and then cleared, so
        // each step moves the pointer a single time.
        const int field = c == step::PointerRight || c == step::PointerLeft ? XByte : YByte;
        s_.MouseReport[field] =
            static_cast<std::uint8_t>(s_.PointerMoveAmount[step::pointerDirection(c)] & 0xFF);
        sendMouse();
        s_.MouseReport[field] = 0;
        tavlo::sleepMs(30);
        sendMouse();
    } else if (step::inWheelSpan(c)) {
        wheel(step::wheelStep(c));
    } else if (step::inGameControllerSpan(c)) {
        gameController(c);
    } else if (c == step::Copy) {
        // Copy and Clip do nothing when no clipboard is attached.
        if (clipboard_)
            clipboard_->copyPlayed();
    } else if (c == step::Clip) {
        if (clipboard_)
            clipboard_->restoreClipboard();
    }
    // Everything else plays as nothing: axis codes act through the joystick decoders, layer,
    // backlight, paste and LCD codes where they are dispatched or queued.
}

} // namespace manager

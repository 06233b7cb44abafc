#include "manager/step_player.h"

#include "tavlo/clock.h"
#include "vcl/services.h"

#include <algorithm>

namespace manager {

namespace {

bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// A decimal number with an optional sign, the whole of [b, e) (blanks and control characters
// around it trimmed when asked); the step keeps its low 16 bits. Runs for every key of every
// press, release and repeat, so it is one plain pass.
bool decimal(const char* b, const char* e, bool trim, StepCode& value) {
    if (trim) {
        while (b < e && isBlankOrControl(*b))
            ++b;
        while (e > b && isBlankOrControl(e[-1]))
            --e;
    }
    if (b == e)
        return false;
    const bool negative = *b == '-';
    if (*b == '-' || *b == '+')
        ++b;
    if (b == e)
        return false;
    std::int64_t n = 0;
    for (; b < e; ++b) {
        const unsigned digit = static_cast<unsigned char>(*b) - static_cast<unsigned>('0');
        if (digit > 9)
            return false;
        n = n * 10 + digit;
        if (n > 2147483648LL)
            return false;
    }
    if (!negative && n > 2147483647LL)
        return false;
    value = static_cast<StepCode>(negative ? -n : n);
    return true;
}

} // namespace

void ParseCodes(std::string_view codes, MacroPart part, ParsedSteps& out) {
    out.clear();
    if (codes == "0")
        return;
    const char* const end = codes.data() + codes.size();
    const char* token = codes.data();
    const bool press = part == MacroPart::Press;
    if (!press) {
        const char* slash = token;
        while (slash < end && *slash != '/')
            ++slash;
        if (slash == end)
            return;
        token = end - slash > 2 ? slash + 2 : end;
    }
    // One pass, token by token; the press part ends at the first "/".
    bool split = false;
    StepCode value = 0;
    for (const char* c = token;; ++c) {
        const bool partEnd = c == end || (press && *c == '/');
        if (!partEnd && *c != ',')
            continue;
        if (partEnd && !split) {
            // No "," at all: a single-function key's bare number, taken as it stands.
            if (decimal(token, c, false, value))
                out.codes[++out.count] = value;
            return;
        }
        if (decimal(token, c, true, value))
            out.codes[++out.count] = value;
        if (partEnd || out.count == ParsedSteps::Capacity)
            return;
        split = true;
        token = c + 1;
    }
}

SequenceEnds PressEnds(std::string_view codes) {
    SequenceEnds ends;
    if (codes == "0")
        return ends;
    // One pass over the press part, token by token, as ParseCodes splits it.
    const char* const end = codes.data() + codes.size();
    const char* token = codes.data();
    bool split = false;
    StepCode value = 0;
    for (const char* c = token;; ++c) {
        const bool partEnd = c == end || *c == '/';
        if (!partEnd && *c != ',')
            continue;
        if (partEnd && !split) {
            // No "," at all: the bare number, untrimmed.
            if (decimal(token, c, false, value))
                ends = {false, value, value};
            return ends;
        }
        if (decimal(token, c, true, value)) {
            if (ends.empty)
                ends = {false, value, value};
            else
                ends.last = value;
        }
        if (partEnd)
            return ends;
        split = true;
        token = c + 1;
    }
}

bool PlaybackState::append(const StepCode* group, int n) {
    if (!fits(n))
        return false;
    std::copy(group, group + n, StepQueue.begin() + QueueCount + 1);
    QueueCount += n;
    return true;
}

bool PlaybackState::appendWithPause(int pause, const ParsedSteps& steps) {
    if (!fits(1 + steps.count))
        return false;
    StepQueue[QueueCount + 1] = static_cast<StepCode>(20000 + pause);
    std::copy(steps.begin(), steps.end(), StepQueue.begin() + QueueCount + 2);
    QueueCount += 1 + steps.count;
    return true;
}

void PlaybackState::resetAll() {
    for (auto& slot : KeyState)
        for (auto& bit : slot)
            bit.fill(Idle);
    for (auto& input : LastInput)
        input.fill(0);
    StepQueue.fill(0);
    QueueCount = 0;
    ExecutedPos = 0;
    KeyboardReport.fill(0);
    MouseReport.fill(0);
    JoystickReport = NeutralJoystick;
    AxisHoldFlags = 0;
    GameButtonCount.fill(0);
    HatSum = 0;
    HatValue = 8;
    AutoRepeatState = {};
    PointerMoveAmount.fill(0);
    for (auto& c : Controls)
        c.resetPlaybackState();
    WindowClosing = false;
    DeviceChangeTicks = 0;
}

void PlaybackState::resetForPolling() {
    for (auto& slot : KeyState)
        for (auto& bit : slot)
            bit.fill(Idle);
    for (auto& input : LastInput)
        input.fill(0);
    MouseReport.fill(0);
    JoystickReport = NeutralJoystick;
    KeyboardReport.fill(0);
    HatSum = 0;
    for (auto& c : Controls)
        c.startPolling();
    std::fill(StepQueue.begin(), StepQueue.begin() + std::clamp(QueueCount + 1, 0, QueueSize),
              StepCode{0});
    QueueCount = 0;
    ExecutedPos = 0;
}

void StepPlayer::sendKeyboard() {
    bus_.SetHIDKeystateQVE(s_.KeyboardReport.data());
}

void StepPlayer::sendMouse() {
    bus_.SetHIDMouseQVE(s_.MouseReport.data());
}

void StepPlayer::SendJoystickReport() {
    if (bus_.SetHIDJoystickQVE(s_.JoystickReport.data()) != 0)
        return;
    ++s_.JoystickFailureCount;
    if (s_.JoystickFailureCount >= 1 && s_.JoystickFailureCount <= 3) {
        char text[256] = {};
        bus_.GetLastErrorMessage(text, 255);
        text[255] = '\0';
        vcl::messageBox(text, "QvBus error");
    }
}

void StepPlayer::keyDown(int usage) {
    if (usage >= 224 && usage <= 231) {
        s_.KeyboardReport[0] |= static_cast<std::uint8_t>(1u << (usage - 224));
        sendKeyboard();
        return;
    }
    const auto u = static_cast<std::uint8_t>(usage);
    bool present = false;
    int lastEmpty = -1;
    for (int k = 2; k <= 7; ++k) {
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
    if (usage >= 224 && usage <= 231)
        s_.KeyboardReport[0] &= static_cast<std::uint8_t>(~(1u << (usage - 224)));
    const auto u = static_cast<std::uint8_t>(usage);
    for (int k = 2; k <= 7; ++k) {
        if (s_.KeyboardReport[k] != u)
            continue;
        for (int m = k; m < 7; ++m)
            s_.KeyboardReport[m] = s_.KeyboardReport[m + 1];
        s_.KeyboardReport[7] = 0;
    }
    sendKeyboard();
}

void StepPlayer::wheel(int n) {
    if (n >= 8)
        return;
    static constexpr std::uint8_t modifiers[4] = {0x00, 0x01, 0x04, 0x02};
    const std::uint8_t modifier = modifiers[n / 2];
    const std::uint8_t value = (n % 2 == 0) ? 0x01 : 0xFF;
    if (modifier) {
        s_.KeyboardReport[0] |= modifier;
        sendKeyboard();
    }
    s_.MouseReport[3] = value;
    sendMouse();
    s_.MouseReport[3] = 0;
    tavlo::sleepMs(30);
    sendMouse();
    if (modifier) {
        s_.KeyboardReport[0] &= static_cast<std::uint8_t>(~modifier);
        sendKeyboard();
    }
}

void StepPlayer::gameController(StepCode c) {
    static constexpr int hatValues[4] = {1, 2, 4, 8};
    if (c >= 6001 && c <= 6016) {
        ++s_.GameButtonCount[c - 6001];
    } else if (c >= 6101 && c <= 6116) {
        --s_.GameButtonCount[c - 6101];
    } else if (c >= 6017 && c <= 6020) {
        s_.HatSum += hatValues[c - 6017];
    } else if (c >= 6117 && c <= 6120) {
        s_.HatSum -= hatValues[c - 6117];
    } else if (c >= 6021 && c <= 6026) {
        const int end = c - 6021; // 0..2 plus ends of X, Y, Z; 3..5 their minus ends
        s_.JoystickReport[end % 3] = end < 3 ? 0xFF : 0x00;
        s_.AxisHoldFlags |= static_cast<std::uint8_t>(1u << end);
    } else if (c >= 6121 && c <= 6126) {
        const int end = c - 6121;
        const int axis = end % 3;
        const int other = end < 3 ? end + 3 : end - 3;
        s_.AxisHoldFlags &= static_cast<std::uint8_t>(~(1u << end));
        if (s_.AxisHoldFlags & (1u << other))
            s_.JoystickReport[axis] = other < 3 ? 0xFF : 0x00;
        else
            s_.JoystickReport[axis] = 0x80;
    }

    switch (s_.HatSum) {
    case 0:
        s_.HatValue = 8;
        break;
    case 1:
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

    std::uint8_t b5 = static_cast<std::uint8_t>(s_.HatValue);
    for (int n = 0; n < 4; ++n)
        if (s_.GameButtonCount[n] > 0)
            b5 |= static_cast<std::uint8_t>(0x10u << n);
    std::uint8_t b6 = 0;
    for (int n = 0; n < 8; ++n)
        if (s_.GameButtonCount[4 + n] > 0)
            b6 |= static_cast<std::uint8_t>(1u << n);
    std::uint8_t b7 = 0;
    for (int n = 0; n < 4; ++n)
        if (s_.GameButtonCount[12 + n] > 0)
            b7 |= static_cast<std::uint8_t>(1u << n);
    s_.JoystickReport[5] = b5;
    s_.JoystickReport[6] = b6;
    s_.JoystickReport[7] = b7;
    SendJoystickReport();
}

void StepPlayer::ExecuteStep(StepCode c) {
    if (c <= 999) {
        keyDown(c);
    } else if (c >= 1001 && c <= 1999) {
        keyUp(c - 1000);
    } else if (c == 3200 || c == 3300 || c == 3400) {
        s_.MouseReport[0] = c == 3200 ? 0x01 : c == 3300 ? 0x04 : 0x02;
        sendMouse();
    } else if (c == 3201 || c == 3301 || c == 3401) {
        s_.MouseReport[0] = 0x00;
        sendMouse();
    } else if (c == 3500) {
        s_.MouseReport[0] = 0x01;
        sendMouse();
        s_.MouseReport[0] = 0x00;
        tavlo::sleepMs(30);
        sendMouse();
        tavlo::sleepMs(50);
        s_.MouseReport[0] = 0x01;
        sendMouse();
        s_.MouseReport[0] = 0x00;
        tavlo::sleepMs(30);
        sendMouse();
    } else if (c == 3600 || c == 3700 || c == 3800 || c == 3900) {
        const int field = c <= 3700 ? 1 : 2; // X or Y
        s_.MouseReport[field] =
            static_cast<std::uint8_t>(s_.PointerMoveAmount[(c - 3600) / 100] & 0xFF);
        sendMouse();
        s_.MouseReport[field] = 0;
        tavlo::sleepMs(30);
        sendMouse();
    } else if (c >= 5000 && c <= 5999) {
        wheel((c - 5000) / 100);
    } else if (c >= 6000 && c <= 6999) {
        gameController(c);
    } else if (c == 4500) {
        if (clipboard_)
            clipboard_->copyPlayed();
    } else if (c == 4600) {
        if (clipboard_)
            clipboard_->restoreClipboard();
    }
    // Everything else plays as nothing: axis codes act through the joystick decoders, layer,
    // backlight, paste and LCD codes where they are dispatched or queued.
}

} // namespace manager

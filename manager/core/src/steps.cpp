#include "manager/step_player.h"

#include "tavlo/clock.h"
#include "vcl/services.h"

#include <algorithm>
#include <cstring>

namespace manager {

namespace {

bool isBlankOrControl(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

// One token of a code string, from `p` up to the "," after it or the part's end (a "/" ends
// the press part). Its value is a decimal number with an optional sign, blanks and control
// characters around it trimmed: the step code it is, NoStep for any other number, -1 when the
// token is no number. Every held key's codes are read on every tick, so this is one tight pass.
struct Token {
    int value;
    bool blank; // had blanks around it, which a bare single number may not have
};

// Taken as its low 16 bits, a number beyond the step codes would be some other step: 65535 a
// pause of 455 s, 65545 the key 9.
inline int stepCodeOf(long long number) {
    return tavlo::isStepCode(number) ? static_cast<int>(number) : NoStep;
}

inline bool endsPart(const char* p, const char* end, bool press) {
    return p == end || (press && *p == '/');
}

inline Token readToken(const char*& p, const char* end, bool press) {
    bool blank = false;
    while (p < end && isBlankOrControl(*p)) {
        ++p;
        blank = true;
    }
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        ++p;
    }
    const char* digits = p;
    long long n = 0;
    for (; p < end; ++p) {
        const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (d > 9)
            break;
        // Past the step codes every number is the same no step; its digits need not count.
        if (n <= tavlo::LastStepCode)
            n = n * 10 + d;
    }
    bool ok = p > digits;
    while (p < end && isBlankOrControl(*p)) {
        ++p;
        blank = true;
    }
    if (!endsPart(p, end, press) && *p != ',') {
        ok = false;
        while (!endsPart(p, end, press) && *p != ',')
            ++p;
    }
    return {ok ? stepCodeOf(negative ? -n : n) : -1, blank};
}

// The usual token is nothing but a few digits: read it straight; anything else, or a number
// that could be too long, goes through readToken. `p` is left at the token's end either way.
inline Token quickToken(const char*& p, const char* end, bool press) {
    unsigned n = 0;
    const char* q = p;
    while (q < end && q - p < 9) {
        const unsigned d = static_cast<unsigned char>(*q) - static_cast<unsigned>('0');
        if (d > 9)
            break;
        n = n * 10 + d;
        ++q;
    }
    if (q > p && (endsPart(q, end, press) || *q == ',')) {
        p = q;
        return {stepCodeOf(n), false};
    }
    return readToken(p, end, press);
}

// Calls `take` with each step of the part that starts at `p`.
template <typename Take> void readPart(const char* p, const char* end, bool press, Take&& take) {
    for (bool firstToken = true;; firstToken = false) {
        const Token t = quickToken(p, end, press);
        if (endsPart(p, end, press)) {
            // A part without any "," is a bare number, taken as it stands.
            if (t.value >= 0 && !(firstToken && t.blank))
                take(t.value);
            return;
        }
        if (t.value >= 0 && !take(t.value))
            return;
        ++p; // the ","
        if (p == end)
            return;
    }
}

// Where the part begins: the text's start for the press part, after the first "/" and the
// separator that follows it for the release part; `end` when there is no such part.
const char* partBegin(std::string_view codes, MacroPart part) {
    const char* const end = codes.data() + codes.size();
    if (codes == "0")
        return end;
    if (part == MacroPart::Press)
        return codes.data();
    const void* slash = std::memchr(codes.data(), '/', codes.size());
    if (!slash)
        return end;
    const char* p = static_cast<const char*>(slash);
    return end - p > 2 ? p + 2 : end;
}

} // namespace

void ParseCodes(std::string_view codes, MacroPart part, ParsedSteps& out) {
    out.clear();
    // A key without an assignment has no text at all, not even a buffer to search.
    if (codes.empty() || codes == "0")
        return;
    const char* const end = codes.data() + codes.size();
    const char* p = partBegin(codes, part);
    if (p == end)
        return;
    const bool press = part == MacroPart::Press;
    readPart(p, end, press, [&](int value) {
        out.codes[++out.count] = static_cast<StepCode>(value);
        return out.count < ParsedSteps::Capacity;
    });
}

std::string_view TextAfterStep(std::string_view codes, MacroPart part, StepCode code) {
    const char* const end = codes.data() + codes.size();
    const char* p = partBegin(codes, part);
    const bool press = part == MacroPart::Press;
    while (p != end) {
        const Token t = quickToken(p, end, press);
        // The part's last token has nothing of the part after it.
        if (endsPart(p, end, press))
            return {};
        ++p; // the ","
        if (t.value == code)
            return {p, static_cast<std::size_t>(end - p)};
    }
    return {};
}

SequenceEnds PressEnds(std::string_view codes) {
    if (codes == "0" || codes.empty())
        return {};
    // Held keys come here on every tick: only the first and the last number of the press part
    // are read, forwards and backwards; the tokens between are never looked at.
    const char* const begin = codes.data();
    const void* slash = std::memchr(begin, '/', codes.size());
    const char* const end = slash ? static_cast<const char*>(slash) : begin + codes.size();
    if (begin == end)
        return {};
    const char* p = begin;
    int first = -1;
    for (bool firstToken = true;; firstToken = false) {
        const Token t = quickToken(p, end, false);
        if (p == end) {
            // A part without any "," is a bare number, taken as it stands.
            if (t.value >= 0 && !(firstToken && t.blank))
                return {false, static_cast<StepCode>(t.value), static_cast<StepCode>(t.value)};
            if (firstToken || first < 0)
                return {};
            break;
        }
        if (first < 0)
            first = t.value;
        ++p; // the ","
        if (first >= 0 || p == end)
            break;
    }
    if (first < 0)
        return {};
    int last = -1;
    for (const char* tokenEnd = end; last < 0;) {
        const char* tokenBegin = tokenEnd;
        while (tokenBegin > begin && tokenBegin[-1] != ',')
            --tokenBegin;
        const char* q = tokenBegin;
        last = quickToken(q, tokenEnd, false).value;
        tokenEnd = tokenBegin - 1; // the first number ends this walk at the latest
    }
    return {false, static_cast<StepCode>(first), static_cast<StepCode>(last)};
}

bool PlaybackState::append(const StepCode* group, int n) {
    if (!fits(n))
        return false;
    std::copy(group, group + n, StepQueue.begin() + QueueCount + 1);
    QueueCount += n;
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

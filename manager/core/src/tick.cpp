#include "manager/tick.h"

#include "manager/key_maps.h"
#include "tavlo/clock.h"
#include "vcl/services.h"
#include "win/shell.h"

#include <algorithm>
#include <cstring>

namespace manager {

namespace {

// Where the span of the layer, backlight and LCD keys' codes begins, below LayerToggle.
constexpr int FirstKeyFunctionCode = 6901;

// A press whose first code falls here is a function of the key itself, not a sequence to
// queue: the layer and backlight codes, the LCD pad's Backspace and Clear All, the numbers
// between them (which do nothing), and the clipboard keys.
bool isKeyFunction(StepCode c) {
    return (c >= FirstKeyFunctionCode && c <= step::LcdClearAll) || step::isClipboardKey(c);
}

PlaybackHooks& noHooks() {
    static PlaybackHooks hooks;
    return hooks;
}

// The file name of a layout path as the designer puts it in its title.
std::string designerTitle(std::string_view path) {
    const auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    while (!name.empty() && name.front() == ' ')
        name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    return "Tavlo Plotwell - " + std::string(name);
}

} // namespace

PollTick::PollTick(PlaybackState& state, PlaybackHost& host, DeviceLibrary& devices,
                   BusLibrary& bus, PlaybackHooks* hooks, DesignerShell* shell, PollTimer* timer)
    : s_(state), host_(host), devices_(devices), hooks_(hooks ? hooks : &noHooks()), shell_(shell),
      timer_(timer), player_(state, bus, hooks_) {}

void PollTick::Timer1Timer() {
    vcl::runHandler([this] { Tick(); });
}

void PollTick::Tick() {
    if (InTick)
        return;
    InTick = true;
    try {
        tickBody();
    } catch (...) {
        InTick = false;
        runDeferred();
        throw;
    }
    InTick = false;
    runDeferred();
}

void PollTick::RunWhenIdle(std::function<void()> handler) {
    if (InTick)
        deferred_.push_back(std::move(handler));
    else
        handler();
}

void PollTick::runDeferred() {
    while (!deferred_.empty() && !InTick) {
        auto handlers = std::move(deferred_);
        deferred_.clear();
        for (auto& handler : handlers)
            vcl::runHandler(handler);
    }
}

void PollTick::setInterval(int ms) {
    if (ms == interval_)
        return;
    interval_ = ms;
    if (timer_)
        timer_->SetInterval(ms);
}

void PollTick::tickBody() {
    setInterval(TickMs);
    if (s_.FirstTickAfterStart || s_.FirstTickAfterResume)
        firstTick();

    if (s_.AutoRepeatState.DelayPending && ++s_.AutoRepeatState.DelayCount > 30)
        s_.AutoRepeatState.DelayPending = false;

    if (host_.DeviceCount() == 0)
        return;
    for (int i = 0; i < host_.DeviceCount() && i < PlaybackState::Slots; ++i) {
        if (!host_.LayoutPath(i).empty())
            readSlot(i);
    }
    walk();
}

void PollTick::firstTick() {
    hooks_->RegisterDeviceNotification();
    hooks_->DeviceConfigurationCheck();
    s_.FirstTickAfterResume = false;
    if (host_.DeviceCount() == 0)
        vcl::messageBox("No Tavlo found.  Please plug in your Tavlo device or check Device "
                        "Configuration from Options menu.",
                        "Tavlo Runwright");
    player_.SendJoystickReport();
    s_.FirstTickAfterStart = false;
}

void PollTick::readSlot(int i) {
    const std::uint32_t index = host_.DeviceIndex(i);
    const int type = host_.DeviceType(i);
    bool analogFresh = false;
    if (type == JoyPad || type == JogPad) {
        // Each device keeps its own last analog report, so a failed read never hands one
        // device's values to another.
        qvehid::HidReportBuffer analog{};
        analogFresh = devices_.HidReadAnalog(index, &analog) == 0;
        if (analogFresh)
            std::memcpy(s_.Controls[i].Analog.data(), analog.bytes, sizeof analog.bytes);
    }
    qvehid::HidReportBuffer report{};
    const std::int32_t status = devices_.HidReadNew(index, &report);
    if (status == 0) {
        newReport(i, report.bytes, analogFresh);
        programmingSwitch(i, report.bytes);
    } else if (status == qvehid::NoNewData) {
        noNewReport(i, analogFresh);
    } else if (status == qvehid::DeviceError) {
        devices_.HidRecover(index);
    }
}

void PollTick::newReport(int i, const std::uint8_t* report, bool analogFresh) {
    const int type = host_.DeviceType(i);
    for (int b = 0; b < KeyBytes; ++b) {
        s_.LastInput[i][b] = report[b];
        if (type == JogPad && b == 1) {
            DecodeShuttle(i, report);
            continue;
        }
        if (type == JogPad && b == 2) {
            DecodeJog(i);
            continue;
        }
        if (type == JoyPad && (b == 1 || b == 2)) {
            DecodeJoystickAxis(i, b, analogFresh);
            continue;
        }
        if (type == JoyPad && b == 3) {
            DecodeTwist(i, report, analogFresh);
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            int& state = s_.KeyState[i][bit][b];
            state = ((state << 1) | ((report[b] >> bit) & 1)) & 3;
            if (state == 0)
                continue;
            const int key = KeyMapAt(type, bit, b);
            if (key == -1)
                continue;
            if (state == 1)
                press(i, bit, b, key);
            else if (state == 2)
                release(i, bit, b, key);
            else
                heldWithNewReport(i, bit, b, key);
        }
    }
}

void PollTick::noNewReport(int i, bool analogFresh) {
    const std::uint8_t* last = s_.LastInput[i].data();
    if (std::all_of(last, last + KeyBytes, [](std::uint8_t v) { return v == 0; }))
        return;
    const int type = host_.DeviceType(i);
    for (int b = 0; b < KeyBytes; ++b) {
        if (type == JogPad && b == 1) {
            RepeatShuttle(i);
            continue;
        }
        if (type == JogPad && b == 2) {
            RepeatJog(i);
            continue;
        }
        if (type == JoyPad && (b == 1 || b == 2)) {
            RepeatJoystickAxis(i, b, analogFresh);
            continue;
        }
        for (int bit = 0; bit < 8; ++bit) {
            int& state = s_.KeyState[i][bit][b];
            state = ((state << 1) | ((last[b] >> bit) & 1)) & 3;
            if (state != 3)
                continue;
            const int key = KeyMapAt(type, bit, b);
            if (key != -1)
                heldWithoutNewReport(i, bit, b, key);
        }
    }
}

KeyAssignment PollTick::assignment(int slot, int key) const {
    // One object on every path, so the host fills the caller's copy directly.
    KeyAssignment a;
    if (!host_.Assignment(slot, key, a))
        a = KeyAssignment{};
    return a;
}

void PollTick::ParsePressMacro(int slot, int key) {
    ParseCodes(assignment(slot, key).Codes, MacroPart::Press, s_.Parsed);
}

void PollTick::ParseReleaseMacro(int slot, int key) {
    ParseCodes(assignment(slot, key).Codes, MacroPart::Release, s_.Parsed);
}

bool PollTick::isRepeatKey(int slot, int bit, int byte) const {
    return s_.AutoRepeatState.Device == slot && s_.AutoRepeatState.Bit == bit &&
           s_.AutoRepeatState.Byte == byte;
}

void PollTick::setPointerAmount(StepCode first, int amount) {
    if (step::isPointerMove(first))
        s_.PointerMoveAmount[step::pointerDirection(first)] = amount;
}

bool PollTick::appendSequence(int slot, const KeyAssignment& key, MacroPart part,
                              const ParsedSteps& steps) {
    return appendGroup(slot, key, part, -1, steps);
}

bool PollTick::appendRepeat(int slot, const KeyAssignment& key, int pause,
                            const ParsedSteps& steps) {
    // The repeat delay comes from the file as any int; the pause is held to what its token can
    // say, "2" and four digits.
    return appendGroup(slot, key, MacroPart::Press, std::clamp(pause, 0, step::MaxPause), steps);
}

// The group (a pause code first when `pause` is not negative) goes in whole or not at all. Its
// LCD steps act as they are queued: a Hold keeps the rest of the sequence back, a Send queues
// what was held before the rest follows.
bool PollTick::appendGroup(int slot, const KeyAssignment& key, MacroPart part, int pause,
                           const ParsedSteps& steps) {
    if (!s_.fits(steps.count + (pause >= 0 ? 1 : 0)))
        return false;
    if (pause >= 0)
        s_.StepQueue[++s_.QueueCount] = static_cast<StepCode>(step::pause(pause));
    for (int k = 1; k <= steps.count; ++k) {
        const StepCode c = steps.codes[k];
        s_.StepQueue[++s_.QueueCount] = c;
        if (step::isLcdStep(c) &&
            !hooks_->LcdStep(host_.DeviceIndex(slot), key, part, c, steps.count - k))
            break;
    }
    return true;
}

void PollTick::press(int i, int bit, int b, int key) {
    const KeyAssignment a = assignment(i, key);
    ParseCodes(a.Codes, MacroPart::Press, s_.Parsed);
    hooks_->EndOneTimeDisplay(host_.DeviceIndex(i));
    const StepCode first = s_.Parsed.first();
    if (isKeyFunction(first)) {
        if (host_.DispatchLayerCode(i, first, false))
            return;
        switch (first) {
        case step::LcdBackspace:
            hooks_->LcdBackspace(host_.DeviceIndex(i));
            break;
        case step::LcdClearAll:
            hooks_->LcdClearAll(host_.DeviceIndex(i));
            break;
        case step::Copy:
            hooks_->CopyKeyPress(i, key);
            break;
        case step::Clip:
            hooks_->PasteKeyPress(i, key);
            break;
        case step::ProtectedClip:
            hooks_->ProtectedPasteKeyPress(i, key);
            break;
        default:
            break;
        }
        return;
    }
    setPointerAmount(first, a.Param);
    if (a.AutoRepeat == 1) {
        s_.AutoRepeatState = {i, bit, b, true, 0, true};
    }
    appendSequence(i, a, MacroPart::Press, s_.Parsed);
}

void PollTick::release(int i, int bit, int b, int key) {
    const KeyAssignment a = assignment(i, key);
    if (a.AutoRepeat == 1 && isRepeatKey(i, bit, b)) {
        s_.AutoRepeatState.DelayPending = false;
        s_.AutoRepeatState.DelayCount = 0;
    }
    ParseCodes(a.Codes, MacroPart::Release, s_.Parsed);
    const StepCode first = s_.Parsed.first();
    if (first == step::LayerMomentary || first == step::BacklightMomentary) {
        // A momentary layer or backlight key goes back at release.
        host_.DispatchLayerCode(i, first, true);
    } else if (step::inGameControllerSpan(first)) {
        s_.append(static_cast<StepCode>(step::gameRelease(first)));
    } else if (step::inMouseButtonSpan(first)) {
        s_.append(static_cast<StepCode>(step::buttonUp(first)));
    } else if (first == step::Copy) {
        hooks_->CopyKeyRelease(i, key);
    } else {
        hooks_->ClearDisplayHoldMarked();
        appendSequence(i, a, MacroPart::Release, s_.Parsed);
    }
}

void PollTick::heldWithNewReport(int i, int bit, int b, int key) {
    const KeyAssignment a = assignment(i, key);
    if (a.AutoRepeat != 1 || !isRepeatKey(i, bit, b))
        return;
    ParsePressMacro(i, key);
    const StepCode first = s_.Parsed.first();
    if (step::inPointerSpan(first)) {
        // The key's own step distance, as on every other path: a hundredth of it would turn
        // the left and up steps (256 - n) into steps the other way.
        setPointerAmount(first, a.Param);
        appendSequence(i, a, MacroPart::Press, s_.Parsed);
        return;
    }
    int pause = a.Param;
    if (s_.AutoRepeatState.FirstRepeat && a.Param > 30) {
        pause = a.Param - 30;
        s_.AutoRepeatState.FirstRepeat = false;
    }
    appendRepeat(i, a, pause, s_.Parsed);
}

void PollTick::heldWithoutNewReport(int i, int bit, int b, int key) {
    // Runs for every held key on every tick: most only re-send their last key down, for which
    // the ends of the sequence are enough; it is parsed whole only when it is queued.
    const KeyAssignment a = assignment(i, key);
    const SequenceEnds ends = PressEnds(a.Codes);
    if (step::inMouseButtonSpan(ends.first) && a.AutoRepeat == 1) {
        // A held mouse button keeps being sent.
        ParseCodes(a.Codes, MacroPart::Press, s_.Parsed);
        appendSequence(i, a, MacroPart::Press, s_.Parsed);
    } else if (isRepeatKey(i, bit, b) && a.AutoRepeat == 1 && !s_.AutoRepeatState.DelayPending) {
        ParseCodes(a.Codes, MacroPart::Press, s_.Parsed);
        s_.AutoRepeatState.DelayCount = 0;
        if (step::isPointerMove(ends.first)) {
            setPointerAmount(ends.first, a.Param);
            appendSequence(i, a, MacroPart::Press, s_.Parsed);
        } else {
            int pause = a.Param;
            if (s_.AutoRepeatState.FirstRepeat && a.Param > 30) {
                pause = a.Param - 30;
                s_.AutoRepeatState.FirstRepeat = false;
            }
            appendRepeat(i, a, pause, s_.Parsed);
        }
    } else if (!ends.empty && step::isKeyDown(ends.last)) {
        // The unchanged keyboard report goes out every tick, so the bus driver's release timer
        // never lifts a key that is still held.
        s_.append(ends.last);
    }
}

void PollTick::programmingSwitch(int i, const std::uint8_t* report) {
    if (host_.SwitchDisabled(i))
        return;
    const int byte = ProgSwitchByteOf(host_.DeviceType(i));
    if (byte <= 0 || byte >= 80)
        return;
    const int bit = (report[byte] >> 4) & 1;
    if (bit == host_.DeviceSwitchBit(i))
        return;
    host_.SetDeviceSwitchBit(i, bit);
    if (bit)
        startDesigner(i);
    else
        closeDesigner(i);
}

void PollTick::startDesigner(int i) {
    if (!shell_)
        return;
    const std::string path(host_.LayoutPath(i));
    const std::string folder = shell_->ProgramFolder();
    const DesignerShell::Window foreground = shell_->ForegroundWindow();
    const int result = shell_->ShellOpen(folder + "/Plotwell", win::quoteArgument(path));
    if (result <= 32) {
        vcl::messageBox("Error:  Plotwell.exe not found in default directory " + folder,
                        "Tavlo Runwright", vcl::Buttons::OK, vcl::Icon::None, true);
        return;
    }
    const std::string title = designerTitle(path);
    const std::int64_t deadline = tavlo::nowMs() + DesignerWaitMs;
    for (;;) {
        DesignerWindow = shell_->FindWindow(title);
        if (DesignerWindow)
            break;
        shell_->ProcessMessages();
        if (tavlo::nowMs() >= deadline)
            break;
        tavlo::sleepMs(DesignerPollMs);
    }
    if (DesignerWindow)
        shell_->PlaceBehind(foreground, DesignerWindow);
}

void PollTick::closeDesigner(int i) {
    if (!shell_)
        return;
    DesignerWindow = shell_->FindWindow(designerTitle(host_.LayoutPath(i)));
    if (DesignerWindow)
        shell_->PostClose(DesignerWindow);
}

void PollTick::walk() {
    for (int j = s_.ExecutedPos + 1; j <= s_.QueueCount; ++j) {
        const StepCode code = s_.StepQueue[j];
        // The step counts as played before it runs, so one that fails is not played again.
        s_.ExecutedPos = j;
        if (pauseWaits(code)) {
            // A pause never blocks: the next tick simply comes later.
            setInterval((code - step::PauseCode) * TickMs);
            return;
        }
        player_.ExecuteStep(code);
        tavlo::sleepMs(TickMs);
    }
    s_.QueueCount = 0;
    s_.ExecutedPos = 0;
}

} // namespace manager

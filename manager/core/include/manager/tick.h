#pragma once

// The poll tick: reads every device with a layout, turns key changes into presses, releases and
// repeats, queues their steps, watches the programming switch and plays the queue 10 ms apart.

#include "manager/device_library.h"
#include "manager/playback_state.h"
#include "manager/step_player.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace manager {

// One key's assignment on one layer, as far as playback reads it.
struct KeyAssignment {
    int AutoRepeat = 0;
    int Param = 0;
    int TimeDelays = 0;
    std::string_view Codes;
    std::string_view Caption;
};

// What the tick reads from, and writes to, the manager's device tables, layouts and layer state.
class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;

    virtual int DeviceCount() const = 0;
    virtual std::uint32_t DeviceIndex(int slot) const = 0;
    virtual int DeviceType(int slot) const = 0;
    // The slot's assigned layout path; empty when the device has none (it is then not read).
    virtual std::string_view LayoutPath(int slot) const = 0;
    virtual int DeviceSwitchBit(int slot) const = 0;
    virtual void SetDeviceSwitchBit(int slot, int bit) = 0;
    // The user's "Disable Programming Switch" for the slot's device.
    virtual bool SwitchDisabled(int slot) const = 0;
    // Layer and backlight keys: acts on a press (or release) whose first code is one of them
    // and returns true; false for any other code.
    virtual bool DispatchLayerCode(int slot, int firstCode, bool release) = 0;
    // The key's assignment on the slot's current layer; false when the key is not below the
    // loaded layout's key count (or no layout is loaded).
    virtual bool Assignment(int slot, int key, KeyAssignment& out) const = 0;
};

// Actions that other parts of the manager carry out for the tick. Until they exist a press of
// such a key does nothing.
class PlaybackHooks : public ClipboardSteps {
public:
    // First tick after start or resume.
    virtual void RegisterDeviceNotification() {}
    virtual void DeviceConfigurationCheck() {}
    // Clipboard keys, by the first code of the press (step::Copy, Clip, ProtectedClip) or
    // release (step::Copy).
    virtual void CopyKeyPress(int /*slot*/, int /*key*/) {}
    virtual void PasteKeyPress(int /*slot*/, int /*key*/) {}
    virtual void ProtectedPasteKeyPress(int /*slot*/, int /*key*/) {}
    virtual void CopyKeyRelease(int /*slot*/, int /*key*/) {}
    // LCD pad, by the device library index of the key's device. Every key press of a device
    // first ends the one-time display of that device.
    virtual void EndOneTimeDisplay(std::uint32_t /*device*/) {}
    virtual void LcdBackspace(std::uint32_t /*device*/) {}
    virtual void LcdClearAll(std::uint32_t /*device*/) {}
    // An LCD step (step::isLcdStep) just queued from `key`'s press or release sequence, `rest`
    // codes of which are still to be queued (the queue has room for them). False: nothing more of
    // the sequence is queued.
    virtual bool LcdStep(std::uint32_t /*device*/, const KeyAssignment& /*key*/, MacroPart /*part*/,
                         StepCode /*code*/, int /*rest*/) {
        return true;
    }
    // The tick starts queuing a release sequence.
    virtual void ClearDisplayHoldMarked() {}
};

// The window and shell services the programming switch uses to start and close the designer.
class DesignerShell {
public:
    using Window = std::uintptr_t; // 0 = none
    virtual ~DesignerShell() = default;
    // Folder of the manager's own program file, without a trailing separator.
    virtual std::string ProgramFolder() = 0;
    virtual Window ForegroundWindow() = 0;
    // The shell's "open" on a program file with a normal window; above 32 means started.
    virtual int ShellOpen(const std::string& file, const std::string& parameters) = 0;
    virtual Window FindWindow(const std::string& title) = 0;
    virtual void ProcessMessages() = 0;
    // Places `window` directly behind `insertAfter` in the z-order, without moving or sizing.
    virtual void PlaceBehind(Window window, Window insertAfter) = 0;
    // Hands `window` WM_CLOSE without waiting for it to be handled: a designer with unsaved
    // changes answers only once its user has, and no keypad would be read meanwhile.
    virtual void PostClose(Window window) = 0;
};

// The poll timer; the tick only changes its interval.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    virtual void SetInterval(int ms) = 0;
};

class PollTick {
public:
    static constexpr int TickMs = 10;
    // How long the switch waits for the designer's window before the tick goes on.
    static constexpr int DesignerWaitMs = 10000;
    static constexpr int DesignerPollMs = 100;

    PollTick(PlaybackState& state, PlaybackHost& host, DeviceLibrary& devices, BusLibrary& bus,
             PlaybackHooks* hooks = nullptr, DesignerShell* shell = nullptr,
             PollTimer* timer = nullptr);
    PollTick(const PollTick&) = delete;
    PollTick& operator=(const PollTick&) = delete;

    // The timer's event: one tick; an exception that leaves it is shown in the application's
    // error box and polling goes on.
    void Timer1Timer();
    // One tick; exceptions pass on, and the tick's flag is cleared on every way out.
    void Tick();

    // Runs `handler` now, or after the running tick when called from inside one (from a
    // message loop of the tick), so that it never replaces tables the tick is using.
    void RunWhenIdle(std::function<void()> handler);

    void ParsePressMacro(int slot, int key);
    void ParseReleaseMacro(int slot, int key);
    void ExecuteStep(int position) { player_.ExecuteStep(s_.StepQueue[position]); }
    void SendJoystickReport() { player_.SendJoystickReport(); }
    // Nothing held any more, and the bus driver told so; see StepPlayer::ReleaseAll.
    void ReleaseAllOutput() { player_.ReleaseAll(); }

    int Interval() const { return interval_; }
    bool InTick = false;
    // The designer's window found by the programming switch.
    DesignerShell::Window DesignerWindow = 0;

private:
    void tickBody();
    void firstTick();
    void setInterval(int ms);
    void readSlot(int slot);
    void newReport(int slot, const std::uint8_t* report, bool analogFresh);
    void noNewReport(int slot, bool analogFresh);
    void press(int slot, int bit, int byte, int key);
    void release(int slot, int bit, int byte, int key);
    void heldWithNewReport(int slot, int bit, int byte, int key);
    void heldWithoutNewReport(int slot, int bit, int byte, int key);
    void programmingSwitch(int slot, const std::uint8_t* report);
    void startDesigner(int slot);
    void closeDesigner(int slot);
    void walk();
    void runDeferred();

    bool isRepeatKey(int slot, int bit, int byte) const;
    KeyAssignment assignment(int slot, int key) const;
    void setPointerAmount(StepCode first, int amount);
    bool appendSequence(int slot, const KeyAssignment& key, MacroPart part,
                        const ParsedSteps& steps);
    bool appendRepeat(int slot, const KeyAssignment& key, int pause, const ParsedSteps& steps);
    bool appendGroup(int slot, const KeyAssignment& key, MacroPart part, int pause,
                     const ParsedSteps& steps);

    // Shuttle, jog and joystick decoding.
    void DecodeShuttle(int slot, const std::uint8_t* report);
    void RepeatShuttle(int slot);
    void DecodeJog(int slot);
    void RepeatJog(int slot);
    void releasePendingJog(ControlState& state);
    void DecodeJoystickAxis(int slot, int b, bool analogFresh);
    void RepeatJoystickAxis(int slot, int b, bool analogFresh);
    bool joystickAxisCode(int slot, int b, bool analogFresh);
    void DecodeTwist(int slot, const std::uint8_t* report, bool analogFresh);
    // Parses the key, sets the pointer amount for a pointer step, appends the press sequence.
    bool fireKey(int slot, int key, int pointerAmount, bool setsPointer = true);

    PlaybackState& s_;
    PlaybackHost& host_;
    DeviceLibrary& devices_;
    PlaybackHooks* hooks_;
    DesignerShell* shell_;
    PollTimer* timer_;
    StepPlayer player_;
    int interval_ = TickMs;
    std::vector<std::function<void()>> deferred_;
};

} // namespace manager

#pragma once

// The poll tick: reads every device with a layout, turns key changes into presses, releases and
// repeats, queues their steps, watches the programming switch and plays the queue 10 ms apart.

#include "manager/decoders.h"
#include "manager/steps.h"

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
    virtual int& DeviceSwitchBit(int slot) = 0;
    virtual bool SwitchDisabled(int slot) const = 0;
    virtual int& CurrentLayer(int slot) = 0;
    virtual int& BackLightOn(int slot) = 0;
    virtual void SendLedState(int slot, int layer) = 0;
    virtual void SendBacklightState(int slot, int on) = 0;
    // The key's assignment on the slot's current layer; false when the key is not below the
    // loaded layout's key count (or no layout is loaded).
    virtual bool Assignment(int slot, int key, KeyAssignment& out) const = 0;

    // The constant key tables.
    virtual int KeyMap(int type, int bit, int byte) const = 0;
    virtual int ProgSwitchByte(int type) const = 0;
    virtual int ShuttleEnterKey(int index) const = 0;
    virtual int ShuttleReturnKey(int index) const = 0;
    virtual int JoystickDirectionKey(int index) const = 0;
};

// The device library's reads, on 80-byte report buffers.
class DeviceIo {
public:
    virtual ~DeviceIo() = default;
    virtual std::int32_t HidReadNew(std::uint32_t deviceIndex, std::uint8_t* report) = 0;
    virtual std::int32_t HidReadAnalog(std::uint32_t deviceIndex, std::uint8_t* report) = 0;
    virtual std::int32_t HidRecover(std::uint32_t deviceIndex) = 0;
};

constexpr std::int32_t NoNewData = 0x130;
constexpr std::int32_t DeviceError = 0x133;

// Actions that other parts of the manager carry out for the tick. Until they exist a press of
// such a key does nothing.
class PlaybackHooks : public ClipboardSteps {
public:
    // First tick after start or resume.
    virtual void RegisterDeviceNotification() {}
    virtual void DeviceConfigurationCheck() {}
    // Clipboard keys, by the first code of the press (4500, 4600, 4700) or release (4500).
    virtual void CopyKeyPress(int /*slot*/, int /*key*/) {}
    virtual void PasteKeyPress(int /*slot*/, int /*key*/) {}
    virtual void ProtectedPasteKeyPress(int /*slot*/, int /*key*/) {}
    virtual void CopyKeyRelease(int /*slot*/, int /*key*/) {}
    // LCD pad.
    virtual void EndOneTimeDisplay(int /*slot*/) {}
    virtual void LcdBackspace(int /*slot*/) {}
    virtual void LcdClearAll(int /*slot*/) {}
    // Codes 8002..8007 as they are queued.
    virtual void LcdStep(int /*slot*/, StepCode /*code*/) {}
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
    virtual void SendClose(Window window) = 0;
};

// The poll timer; the tick only changes its interval.
class PollTimer {
public:
    virtual ~PollTimer() = default;
    virtual void SetInterval(int ms) = 0;
};

class Playback {
public:
    static constexpr int MaxSlots = 25;
    static constexpr int ReportBytes = 17; // bytes of an input report that carry keys
    static constexpr int TickMs = 10;
    // How long the switch waits for the designer's window before the tick goes on.
    static constexpr int DesignerWaitMs = 10000;
    static constexpr int DesignerPollMs = 100;

    Playback(PlaybackHost& host, DeviceIo& devices, BusLibrary& bus, PlaybackHooks* hooks = nullptr,
             DesignerShell* shell = nullptr, PollTimer* timer = nullptr);
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // The timer's event: one tick; an exception that leaves it is shown in the application's
    // error box and polling goes on.
    void Timer1Timer();
    // One tick; exceptions pass on, the tick's flag is cleared on every way out.
    void Tick();

    // Runs `handler` now, or after the running tick when called from inside one (a message
    // loop of the tick), so that it never replaces tables the tick is using.
    void RunWhenIdle(std::function<void()> handler);

    void resetPlaybackState();
    void startPolling();

    // Parsing into ParsedSteps / LcdParsedSteps.
    void ParsePressMacro(int slot, int key);
    void ParseReleaseMacro(int slot, int key);
    void ParseLcdMacro(std::string_view codes);
    void SendJoystickReport() { player_.SendJoystickReport(); }

    StepQueue& Queue() { return queue_; }
    StepPlayer& Player() { return player_; }
    int Interval() const { return interval_; }

    // State kept between ticks.
    std::uint8_t KeyState[MaxSlots][8][ReportBytes] = {};
    std::uint8_t LastInput[MaxSlots][80] = {};
    struct AutoRepeat {
        int Device = -1; // no key registered
        int Bit = 0;
        int Byte = 0;
        bool DelayPending = false;
        int DelayCount = 0;
        bool FirstRepeat = false;
    } AutoRepeatState;
    std::array<int, 4> PointerMoveAmount{};
    bool InTick = false;
    bool FirstTickAfterStart = true;
    bool FirstTickAfterResume = false;
    DesignerShell::Window DesignerWindow = 0;
    ParsedSteps Parsed; // what the last press or release parse produced
    ParsedSteps LcdParsedSteps;
    std::array<ControlState, MaxSlots> Controls;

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
    bool appendSequence(int slot, const ParsedSteps& steps);
    bool appendRepeat(int slot, int pause, const ParsedSteps& steps);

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

    PlaybackHost& host_;
    DeviceIo& devices_;
    PlaybackHooks* hooks_;
    DesignerShell* shell_;
    PollTimer* timer_;
    StepPlayer player_;
    StepQueue queue_;
    int interval_ = TickMs;
    std::vector<std::function<void()>> deferred_;
};

} // namespace manager

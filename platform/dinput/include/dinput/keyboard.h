#pragma once

// Stand-in for the input library's system keyboard, as the macro recorder uses it: a device that
// gives the whole keyboard's state as 256 bytes, one per scan code (scancodes/scan_codes.h),
// nonzero while the key is down, and signals an event at each change of that state.
//
// Where the keys come from (the first that applies):
//   - a source a test installed (dinput/scripted_keyboard.h);
//   - TAVLO_KEYBOARD=x11 or TAVLO_KEYBOARD=window in the environment;
//   - on an X11 display (the window system "xcb"): the X server's raw key events of every
//     keyboard, keys sent by test-input tools (XTEST) included;
//   - otherwise the key events of the program's own windows, which its user interface hands to
//     windowKeyEvent().
// The device only watches: keys still reach the window that has the focus.
//
// Each change of the state is kept until the device state has been read, so that a key pressed
// and released between two reads is still seen going down and then up.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace dinput {

// What a call answers. Ok and NoEffect are success (NoEffect: done, nothing was needed).
enum class Result {
    Ok,
    NoEffect,
    OutOfMemory,
    InvalidArg,
    OldVersion,
    NotInitialized,
    Acquired,
    OtherAppHasPriority,
    InputLost,
    NotAcquired,
    NotBuffered,
    Pending,
    Other,
};

constexpr bool succeeded(Result r) {
    return r == Result::Ok || r == Result::NoEffect;
}

// The interface version the recorder asks for; later versions are not offered.
constexpr std::uint32_t Version = 0x0500;

using KeyboardState = std::array<std::uint8_t, 256>;

// An auto-reset event: set() wakes one waiter, or the next one to wait.
class NotifyEvent {
public:
    void set();
    // True when the event was set within `timeoutMs`; the event is then reset.
    bool wait(int timeoutMs);
    // How often a thread has begun to wait; lets a test know that a waiter is idle again.
    std::uint64_t waitsBegun() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
    std::uint64_t waits_ = 0;
};

class KeyboardDevice {
public:
    virtual ~KeyboardDevice() = default;
    // The 256-byte keyboard format; the only one there is.
    virtual Result setDataFormat() = 0;
    // The event to set at each change of the state (not owned), or none.
    virtual Result setEventNotification(NotifyEvent* event) = 0;
    // Starts watching the keyboard; NoEffect when it already watches.
    virtual Result acquire() = 0;
    virtual Result getDeviceState(KeyboardState& state) = 0;
    // The name of the key object at a data offset (its scan code); nothing when there is none.
    virtual std::optional<std::string> objectName(unsigned offset) = 0;
};

class DirectInput {
public:
    virtual ~DirectInput() = default;
    // The system keyboard.
    virtual Result createKeyboard(std::unique_ptr<KeyboardDevice>& device) = 0;
};

// The program instance a window belongs to; nothing for no window.
using WindowHandle = const void*;
using Instance = const void*;
Instance instanceOfWindow(WindowHandle window);

Result DirectInputCreate(Instance instance, std::uint32_t version,
                         std::unique_ptr<DirectInput>& out);

// Where keyboards come from. A test installs its own with ScopedKeyboardSource.
class KeyboardSource {
public:
    virtual ~KeyboardSource() = default;
    virtual Result createDirectInput() { return Result::Ok; }
    virtual Result createKeyboard(std::unique_ptr<KeyboardDevice>& device) = 0;
};

class ScopedKeyboardSource {
public:
    explicit ScopedKeyboardSource(KeyboardSource& source);
    ~ScopedKeyboardSource();
    ScopedKeyboardSource(const ScopedKeyboardSource&) = delete;
    ScopedKeyboardSource& operator=(const ScopedKeyboardSource&) = delete;

private:
    KeyboardSource* previous_;
};

// The user interface's window system (Qt's platform name: "xcb", "wayland", "offscreen", ...),
// which tells whether the X server's raw key events reach this program.
void setWindowSystem(const std::string& name);

// A key event of one of the program's own windows, by its native key code (X11 key code, or
// Linux code + 8 on Wayland). Reaches a keyboard that watches the windows' key events; nothing
// happens otherwise. Any thread.
void windowKeyEvent(std::uint32_t nativeKeyCode, bool down);
// True while a keyboard watches the windows' key events.
bool watchingWindowKeys();

} // namespace dinput

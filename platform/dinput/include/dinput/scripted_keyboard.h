#pragma once

// A keyboard for tests: the test presses and releases keys by scan code and chooses what each
// call of the device answers. Install it with ScopedKeyboardSource; the device made while it is
// installed reports to it.

#include "dinput/keyboard.h"

#include <initializer_list>
#include <mutex>
#include <utility>

namespace dinput {

class ScriptedKeyboard final : public KeyboardSource {
public:
    ScriptedKeyboard();
    ~ScriptedKeyboard() override;
    ScriptedKeyboard(const ScriptedKeyboard&) = delete;
    ScriptedKeyboard& operator=(const ScriptedKeyboard&) = delete;

    // What the calls answer; Ok unless a test says otherwise.
    Result createResult = Result::Ok;
    Result keyboardResult = Result::Ok;
    Result formatResult = Result::Ok;
    Result notifyResult = Result::Ok;
    Result acquireResult = Result::Ok;

    void press(std::uint8_t scan) { change({{scan, true}}); }
    void release(std::uint8_t scan) { change({{scan, false}}); }
    // Several keys changing at once, seen by one read.
    void change(std::initializer_list<std::pair<std::uint8_t, bool>> keys);
    // Every later read answers `result` (InputLost: the keyboard has gone).
    void failReads(Result result);

    // Waits until the device has read every change and its reader waits again; false when that
    // does not happen within a few seconds or there is no device.
    bool settle();
    // A device made from this source exists.
    bool deviceOpen() const;

    Result createDirectInput() override { return createResult; }
    Result createKeyboard(std::unique_ptr<KeyboardDevice>& device) override;

private:
    class Device;
    friend class Device;

    mutable std::mutex mutex_;
    KeyboardState held_{};
    Device* device_ = nullptr;
};

} // namespace dinput

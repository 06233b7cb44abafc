#pragma once

// The macro recorder's watch on the system keyboard. A monitor thread compares the keyboard's
// state with the previous one at every change and queues each key that went down or up in a
// ring, which the editor's timer drains on the user-interface thread. The keys still reach the
// window that has the focus.
//
// The ring has one producer (the monitor thread: Ring entries and WriteIndex) and one consumer
// (the user-interface thread: ReadIndex), and no lock: each side stores the entry or reads it
// before it advances its own index, with release and acquire ordering.

#include "dinput/keyboard.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace designer {

class DIKeyboardCapture {
public:
    // An event: the key's scan code when it went down, the scan code + UpEvent when it went up.
    static constexpr std::uint16_t UpEvent = 0x100;
    static constexpr std::uint32_t RingSize = 256;
    // How long the monitor thread waits for a change before it reads the keyboard anyway.
    static constexpr int PollWaitMs = 500;

    DIKeyboardCapture() = default;
    ~DIKeyboardCapture();
    DIKeyboardCapture(const DIKeyboardCapture&) = delete;
    DIKeyboardCapture& operator=(const DIKeyboardCapture&) = delete;

    // Opens the keyboard for `window`; with `notify` the monitor thread starts. On failure the
    // reason is in ErrorText, Failed is set and nothing is queued.
    bool Init(dinput::WindowHandle window, bool notify);
    // Stops the monitor thread, waits until it has ended, then lets go of the keyboard. The
    // owner frees the object afterwards.
    void Close();

    // Monitor thread: reads the keyboard and queues each change in ascending scan-code order.
    bool Poll();
    void PushEvent(std::uint16_t event);

    // User-interface thread.
    bool PopEvent(std::uint16_t& event);
    void ClearEvents();
    // The keyboard's name for a key; empty without a keyboard or for a key it does not know.
    std::string KeyName(std::uint8_t scan);
    std::string ErrorText() const;

    // The fields the two threads share; see the class comment for who writes which.
    std::unique_ptr<dinput::DirectInput> DirectInput;
    std::unique_ptr<dinput::KeyboardDevice> Keyboard;
    std::thread MonitorThread;
    std::array<std::uint16_t, RingSize> Ring{};
    std::atomic<std::uint32_t> ReadIndex{0};
    std::atomic<std::uint32_t> WriteIndex{0};
    std::atomic<bool> Failed{false};
    dinput::KeyboardState CurrentState{};
    dinput::KeyboardState PreviousState{};
    std::atomic<bool> StopFlag{false};
    std::unique_ptr<dinput::NotifyEvent> NotifyEvent;

private:
    bool fail(const char* text);
    void setErrorText(const char* text);

    mutable std::mutex errorMutex_;
    std::string errorText_;
};

// The monitor thread's procedure: read the keyboard, then wait for the next change (or half a
// second), until StopFlag is set.
void KeyboardMonitorThread(DIKeyboardCapture* capture);

} // namespace designer

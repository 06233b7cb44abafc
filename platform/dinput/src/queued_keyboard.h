#pragma once

// The part every keyboard shares: the state fed by its source, the changes not yet read, the
// notify event and the acquisition.

#include "dinput/keyboard.h"

#include <deque>
#include <mutex>

namespace dinput::detail {

class QueuedKeyboard : public KeyboardDevice {
public:
    Result setDataFormat() override { return Result::Ok; }
    Result setEventNotification(NotifyEvent* event) override;
    Result acquire() override;
    Result getDeviceState(KeyboardState& state) override;
    std::optional<std::string> objectName(unsigned offset) override;

    // True when every change has been read and the reader waits on the event again.
    bool idle() const;

protected:
    // Starts the source; the source then reports through setKey, setAll and loseInput.
    virtual Result start() = 0;
    bool acquired() const;

    // From the source, on any thread.
    void setKey(std::uint8_t scan, bool down);
    void setAll(const KeyboardState& state);
    void loseInput();
    // A read answers `result` from now on (tests).
    void failReads(Result result);

private:
    void changed(const KeyboardState& state);

    mutable std::mutex mutex_;
    KeyboardState current_{};
    std::deque<KeyboardState> unread_;
    NotifyEvent* event_ = nullptr;
    bool acquired_ = false;
    Result readFailure_ = Result::Ok;
    // Whether the last read took the last change (or failed after it), and how often the reader
    // had waited by then.
    bool caughtUp_ = true;
    std::uint64_t waitsAtRead_ = 0;
};

} // namespace dinput::detail

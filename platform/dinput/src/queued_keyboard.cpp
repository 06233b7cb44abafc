#include "queued_keyboard.h"

#include "dinput/key_names.h"

namespace dinput::detail {
namespace {

// A source far ahead of its reader merges its newest changes rather than growing without end.
constexpr std::size_t MaxUnread = 1024;

} // namespace

Result QueuedKeyboard::setEventNotification(NotifyEvent* event) {
    std::lock_guard lock(mutex_);
    event_ = event;
    return Result::Ok;
}

Result QueuedKeyboard::acquire() {
    {
        std::lock_guard lock(mutex_);
        if (acquired_)
            return Result::NoEffect;
    }
    const Result r = start();
    if (r != Result::Ok)
        return r;
    std::lock_guard lock(mutex_);
    acquired_ = true;
    return Result::Ok;
}

bool QueuedKeyboard::acquired() const {
    std::lock_guard lock(mutex_);
    return acquired_;
}

Result QueuedKeyboard::getDeviceState(KeyboardState& state) {
    std::lock_guard lock(mutex_);
    if (!acquired_)
        return Result::NotAcquired;
    waitsAtRead_ = event_ ? event_->waitsBegun() : 0;
    if (readFailure_ != Result::Ok) {
        caughtUp_ = true;
        return readFailure_;
    }
    if (unread_.empty()) {
        state = current_;
    } else {
        state = unread_.front();
        unread_.pop_front();
        // The reader comes back at once for the next change.
        if (!unread_.empty() && event_)
            event_->set();
    }
    caughtUp_ = unread_.empty();
    return Result::Ok;
}

std::optional<std::string> QueuedKeyboard::objectName(unsigned offset) {
    std::string name = keyboardObjectName(offset);
    if (name.empty())
        return std::nullopt;
    return name;
}

bool QueuedKeyboard::idle() const {
    std::lock_guard lock(mutex_);
    return caughtUp_ && event_ && event_->waitsBegun() > waitsAtRead_;
}

void QueuedKeyboard::setKey(std::uint8_t scan, bool down) {
    std::lock_guard lock(mutex_);
    KeyboardState state = current_;
    state[scan] = down ? 0x80 : 0;
    changed(state);
}

void QueuedKeyboard::setAll(const KeyboardState& state) {
    std::lock_guard lock(mutex_);
    changed(state);
}

void QueuedKeyboard::changed(const KeyboardState& state) {
    // A key the keyboard repeats while held is no change.
    if (state == current_)
        return;
    current_ = state;
    if (unread_.size() < MaxUnread)
        unread_.push_back(state);
    else
        unread_.back() = state;
    caughtUp_ = false;
    if (event_)
        event_->set();
}

void QueuedKeyboard::loseInput() {
    failReads(Result::InputLost);
}

void QueuedKeyboard::failReads(Result result) {
    std::lock_guard lock(mutex_);
    readFailure_ = result;
    caughtUp_ = false;
    if (event_)
        event_->set();
}

} // namespace dinput::detail

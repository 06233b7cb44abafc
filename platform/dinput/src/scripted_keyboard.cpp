#include "dinput/scripted_keyboard.h"

#include "queued_keyboard.h"

#include <chrono>
#include <thread>

namespace dinput {

class ScriptedKeyboard::Device final : public detail::QueuedKeyboard {
public:
    explicit Device(ScriptedKeyboard& owner) : owner_(owner) {}
    ~Device() override {
        std::lock_guard lock(owner_.mutex_);
        if (owner_.device_ == this)
            owner_.device_ = nullptr;
    }
    Result setDataFormat() override { return owner_.formatResult; }
    Result setEventNotification(NotifyEvent* event) override {
        if (event && owner_.notifyResult != Result::Ok)
            return owner_.notifyResult;
        return QueuedKeyboard::setEventNotification(event);
    }
    void apply(const KeyboardState& state) {
        if (acquired())
            setAll(state);
    }
    using QueuedKeyboard::failReads;

protected:
    Result start() override {
        if (owner_.acquireResult != Result::Ok)
            return owner_.acquireResult;
        KeyboardState held;
        {
            std::lock_guard lock(owner_.mutex_);
            held = owner_.held_;
        }
        setAll(held);
        return Result::Ok;
    }

private:
    ScriptedKeyboard& owner_;
};

ScriptedKeyboard::ScriptedKeyboard() = default;
ScriptedKeyboard::~ScriptedKeyboard() = default;

Result ScriptedKeyboard::createKeyboard(std::unique_ptr<KeyboardDevice>& device) {
    if (keyboardResult != Result::Ok)
        return keyboardResult;
    auto d = std::make_unique<Device>(*this);
    {
        std::lock_guard lock(mutex_);
        device_ = d.get();
    }
    device = std::move(d);
    return Result::Ok;
}

void ScriptedKeyboard::change(std::initializer_list<std::pair<std::uint8_t, bool>> keys) {
    std::lock_guard lock(mutex_);
    for (const auto& [scan, down] : keys)
        held_[scan] = down ? 0x80 : 0;
    if (device_)
        device_->apply(held_);
}

void ScriptedKeyboard::failReads(Result result) {
    std::lock_guard lock(mutex_);
    if (device_)
        device_->failReads(result);
}

bool ScriptedKeyboard::settle() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(mutex_);
            if (!device_)
                return false;
            if (device_->idle())
                return true;
        }
        // Waits for the reader thread, not for time to pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool ScriptedKeyboard::deviceOpen() const {
    std::lock_guard lock(mutex_);
    return device_ != nullptr;
}

} // namespace dinput

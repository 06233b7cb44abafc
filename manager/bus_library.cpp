#include "bus_library.h"

#include "qvbusdll/qvbusdll.h"
#include "win/library.h"

#include <algorithm>
#include <cstring>

namespace manager {

namespace {

constexpr const char* NotLoadedText = "QvBusDLL.dll is not loaded";

class QvBusDll final : public QvBus {
public:
    ~QvBusDll() override = default; // never freed at exit

    bool Load() override {
        // A second load without a free in between (a resume without its suspend) must not
        // leave the first handle behind.
        Free();
        keystate_ = mouse_ = joystick_ = nullptr;
        lastError_ = nullptr;
        library_ = win::loadLibrary("QvBusDLL.dll");
        if (!library_)
            return false;
        keystate_ = reinterpret_cast<qvbus::SetReportFunction>(
            win::getProcAddress(library_, "SetHIDKeystateQVE"));
        mouse_ = reinterpret_cast<qvbus::SetReportFunction>(
            win::getProcAddress(library_, "SetHIDMouseQVE"));
        joystick_ = reinterpret_cast<qvbus::SetReportFunction>(
            win::getProcAddress(library_, "SetHIDJoystickQVE"));
        lastError_ = reinterpret_cast<qvbus::GetLastErrorMessageFunction>(
            win::getProcAddress(library_, "GetLastErrorMessage"));
        return Loaded();
    }

    void Free() override {
        keystate_ = mouse_ = joystick_ = nullptr;
        lastError_ = nullptr;
        if (library_)
            win::freeLibrary(library_);
        library_ = nullptr;
    }

    bool Loaded() const override { return keystate_ && mouse_ && joystick_; }

    std::int32_t SetHIDKeystateQVE(const std::uint8_t* report) override {
        return call(keystate_, report);
    }
    std::int32_t SetHIDMouseQVE(const std::uint8_t* report) override {
        return call(mouse_, report);
    }
    std::int32_t SetHIDJoystickQVE(const std::uint8_t* report) override {
        return call(joystick_, report);
    }
    void GetLastErrorMessage(char* buffer, std::int32_t size) override {
        if (!buffer || size <= 0)
            return;
        if (lastError_ && !notLoaded_) {
            lastError_(buffer, size);
            return;
        }
        const std::size_t n =
            std::min<std::size_t>(std::strlen(NotLoadedText), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, NotLoadedText, n);
        buffer[n] = 0;
    }

private:
    std::int32_t call(qvbus::SetReportFunction f, const std::uint8_t* report) {
        notLoaded_ = !f;
        return f ? f(report) : 0;
    }

    void* library_ = nullptr;
    qvbus::SetReportFunction keystate_ = nullptr, mouse_ = nullptr, joystick_ = nullptr;
    qvbus::GetLastErrorMessageFunction lastError_ = nullptr;
    bool notLoaded_ = false;
};

} // namespace

std::unique_ptr<QvBus> makeQvBusDll() {
    return std::make_unique<QvBusDll>();
}

} // namespace manager

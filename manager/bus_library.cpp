/*
 * Wraps a bus library loaded at run time behind the QvBus interface. Load resolves three report
 * senders, an error-text function and a uhid-status function; each send forwards to its resolved
 * pointer, or returns 0 when that pointer is absent. A send to an absent function also marks the
 * object, so GetLastErrorMessage then writes a fixed not-loaded text instead of asking the
 * library. makeQvBusDll hands out an unloaded instance, and UhidNotice turns a uhid status into
 * the text shown to the user.
 */
#include "bus_library.h"

#include "qvbusdll/bus_protocol.h"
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
        uhidStatus_ = nullptr;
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
        uhidStatus_ = reinterpret_cast<qvbus::GetUhidStatusFunction>(
            win::getProcAddress(library_, "GetUhidStatusQVE"));
        // Only the three report senders decide success; the error-text and status functions may be
        // missing, since their callers fall back.
        return Loaded();
    }

    void Free() override {
        // The pointers are cleared before the library goes, so no send can reach an unloaded
        // library; a second Free finds library_ null and only clears again.
        keystate_ = mouse_ = joystick_ = nullptr;
        lastError_ = nullptr;
        uhidStatus_ = nullptr;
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
    // Gives 0 when the library has no status function.
    std::int32_t GetUhidStatusQVE() override { return uhidStatus_ ? uhidStatus_() : 0; }
    void GetLastErrorMessage(char* buffer, std::int32_t size) override {
        if (!buffer || size <= 0)
            return;
        // The library's own text is used only when the latest send reached a resolved function;
        // after a send to an absent one, the fixed text is written even if the library is loaded.
        if (lastError_ && !notLoaded_) {
            lastError_(buffer, size);
            return;
        }
        // Copies at most size-1 characters so the terminator always fits; with size 1 the buffer
        // gets only the terminator.
        const std::size_t n =
            std::min<std::size_t>(std::strlen(NotLoadedText), static_cast<std::size_t>(size - 1));
        std::memcpy(buffer, NotLoadedText, n);
        buffer[n] = 0;
    }

private:
    std::int32_t call(qvbus::SetReportFunction f, const std::uint8_t* report) {
        // Each send overwrites the flag, so it describes the most recent send only.
        notLoaded_ = !f;
        return f ? f(report) : 0;
    }

    void* library_ = nullptr;
    qvbus::SetReportFunction keystate_ = nullptr, mouse_ = nullptr, joystick_ = nullptr;
    qvbus::GetLastErrorMessageFunction lastError_ = nullptr;
    qvbus::GetUhidStatusFunction uhidStatus_ = nullptr;
    bool notLoaded_ = false;
};

} // namespace

std::unique_ptr<QvBus> makeQvBusDll() {
    return std::make_unique<QvBusDll>();
}

std::string UhidNotice(std::int32_t status) {
    constexpr const char* Cannot = "The keypads' keystrokes cannot reach applications: ";
    switch (static_cast<qvbus::UhidStatus>(status)) {
    case qvbus::UhidStatus::Missing:
        return std::string(Cannot) +
               "this system has no /dev/uhid.\n\n"
               "Load the uhid module (sudo modprobe uhid), then log out and in again.";
    case qvbus::UhidStatus::Denied:
        return std::string(Cannot) +
               "you may not open /dev/uhid.\n\n"
               "The tavlo package's udev rule (70-tavlo-uhid.rules) gives that right to the user "
               "at the seat: install the package, or its rule into /etc/udev/rules.d, then log "
               "out and in again.";
    case qvbus::UhidStatus::Failed:
        return std::string(Cannot) +
               "/dev/uhid cannot be opened.\n\n"
               "Load the uhid module (sudo modprobe uhid) and install the tavlo package's udev "
               "rule (70-tavlo-uhid.rules), then log out and in again.";
    // Any other status gives an empty string.
    default:
        return {};
    }
}

} // namespace manager

#pragma once

// Step codes: parsing a key's code string into steps, the step queue, and playing one step
// into the keyboard, mouse and joystick reports that leave the manager through the bus library.

#include <array>
#include <cstdint>
#include <string_view>

namespace manager {

using StepCode = std::uint16_t;

// The bus library's four entry points. Each Set call hands one whole report over and reads it
// only during the call.
class BusLibrary {
public:
    virtual ~BusLibrary() = default;
    virtual std::int32_t SetHIDKeystateQVE(const std::uint8_t* report) = 0; // 8 bytes
    virtual std::int32_t SetHIDMouseQVE(const std::uint8_t* report) = 0;    // 4 bytes
    // 0 means the report did not reach the bus driver.
    virtual std::int32_t SetHIDJoystickQVE(const std::uint8_t* report) = 0; // 8 bytes
    // Copies the text of the last failure, NUL-terminated, into at most `size` bytes.
    virtual void GetLastErrorMessage(char* buffer, std::int32_t size) = 0;
};

// Actions of the clipboard keys that are carried out when their marker steps are played.
class ClipboardSteps {
public:
    virtual ~ClipboardSteps() = default;
    // 4500: the Ctrl+C queued by a copy key has been played.
    virtual void copyPlayed() {}
    // 4600: a paste has been played; the user's own clipboard goes back.
    virtual void restoreClipboard() {}
};

// The steps of one sequence, numbered from 1; entry 0 is unused.
struct ParsedSteps {
    static constexpr int Capacity = 3071;
    std::uint16_t count = 0;
    std::array<StepCode, Capacity + 1> codes{};

    StepCode first() const { return count ? codes[1] : 0; }
    StepCode last() const { return count ? codes[count] : 0; }
    const StepCode* begin() const { return codes.data() + 1; }
    const StepCode* end() const { return codes.data() + 1 + count; }
    // Entries past `count` are never read, so emptying only resets the count.
    void clear() { count = 0; }
};

enum class MacroPart { Press, Release };

// Fills `out` with the press part (before the first "/") or the release part (after the "/"
// and the separator that follows it) of a code string. "0" is the empty string. A token that
// is not a decimal number is left out and the rest of the sequence is kept.
void ParseCodes(std::string_view codes, MacroPart part, ParsedSteps& out);

// The queue of steps waiting to be played, used from position 1.
struct StepQueue {
    static constexpr int Size = 1280;
    static constexpr int MaxCount = Size - 1;

    std::array<StepCode, Size> codes{};
    int QueueCount = 0;  // position of the last queued code, 0 = empty
    int ExecutedPos = 0; // position of the last code played, 0 = none

    bool fits(int n) const { return QueueCount + n <= MaxCount; }
    // A group goes in whole or not at all; returns whether it went in.
    bool append(StepCode code);
    bool append(const StepCode* codes, int n);
    // A repeat: the pause code 20000 + `pause` followed by the sequence, as one group.
    bool appendWithPause(int pause, const ParsedSteps& steps);
    void clear();
};

constexpr bool isPause(StepCode code) {
    return code > 20000;
}

using KeyboardReportBytes = std::array<std::uint8_t, 8>;
using MouseReportBytes = std::array<std::uint8_t, 4>;
using JoystickReportBytes = std::array<std::uint8_t, 8>;

constexpr JoystickReportBytes NeutralJoystickReport{0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00, 0x00};

// Plays steps into the three reports. The reports are state: a step changes one field and sends
// the whole report, so keys, buttons and axis ends stay down until their own release is played.
class StepPlayer {
public:
    explicit StepPlayer(BusLibrary& bus, ClipboardSteps* clipboard = nullptr)
        : bus_(bus), clipboard_(clipboard) {}

    void setClipboardSteps(ClipboardSteps* clipboard) { clipboard_ = clipboard; }

    // Plays one step; `pointerMoveAmount` holds the distances of 3600, 3700, 3800 and 3900.
    void ExecuteStep(StepCode code, const std::array<int, 4>& pointerMoveAmount);
    // Hands the joystick report to the bus library; the first three failures of the process
    // show the library's error text.
    void SendJoystickReport();

    // Start values, as the resets before enumeration and at polling start give them.
    void resetPlaybackState();
    void startPolling();

    KeyboardReportBytes KeyboardReport{};
    MouseReportBytes MouseReport{};
    JoystickReportBytes JoystickReport = NeutralJoystickReport;
    std::uint8_t AxisHoldFlags = 0;
    std::array<std::int32_t, 16> GameButtonCount{};
    std::int32_t HatSum = 0;
    std::int32_t HatValue = 8;
    std::int32_t JoystickFailureCount = 0;

private:
    void sendKeyboard();
    void sendMouse();
    void keyDown(int usage);
    void keyUp(int usage);
    void wheel(int n);
    void gameController(StepCode code);

    BusLibrary& bus_;
    ClipboardSteps* clipboard_;
};

} // namespace manager

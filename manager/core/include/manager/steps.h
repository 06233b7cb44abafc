#pragma once

// Step codes and their parsing from a key's code string, and the bus library through which the
// played reports leave the manager.

#include "tavlo/step_codes.h"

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

// The bus library as loaded by name: its four entry points, any of which may be missing.
struct BusEntryPoints {
    std::int32_t (*SetHIDKeystateQVE)(const std::uint8_t*) = nullptr;
    std::int32_t (*SetHIDMouseQVE)(const std::uint8_t*) = nullptr;
    std::int32_t (*SetHIDJoystickQVE)(const std::uint8_t*) = nullptr;
    std::int32_t (*GetLastErrorMessage)(char*, std::int32_t) = nullptr;
};

class LoadedBusLibrary final : public BusLibrary {
public:
    explicit LoadedBusLibrary(const BusEntryPoints& entries) : e_(entries) {}
    void setEntryPoints(const BusEntryPoints& entries) { e_ = entries; }

    // A missing entry point (the library was freed at suspend) sends nothing and fails.
    std::int32_t SetHIDKeystateQVE(const std::uint8_t* r) override {
        return e_.SetHIDKeystateQVE ? e_.SetHIDKeystateQVE(r) : 0;
    }
    std::int32_t SetHIDMouseQVE(const std::uint8_t* r) override {
        return e_.SetHIDMouseQVE ? e_.SetHIDMouseQVE(r) : 0;
    }
    std::int32_t SetHIDJoystickQVE(const std::uint8_t* r) override {
        return e_.SetHIDJoystickQVE ? e_.SetHIDJoystickQVE(r) : 0;
    }
    void GetLastErrorMessage(char* buffer, std::int32_t size) override {
        if (size > 0)
            buffer[0] = '\0';
        if (e_.GetLastErrorMessage)
            e_.GetLastErrorMessage(buffer, size);
    }

private:
    BusEntryPoints e_;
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
// is not a decimal number is left out and the rest of the sequence is kept; a number that is
// no step code is kept as NoStep.
void ParseCodes(std::string_view codes, MacroPart part, ParsedSteps& out);

// The text that follows the first step `code` of a code string's press or release part, from
// just after that step's ","; empty when the part has no such step or nothing follows it. The
// steps are read as ParseCodes reads them, so a longer token that contains the digits (a pause
// of 20000 + code) is not taken for the step.
std::string_view TextAfterStep(std::string_view codes, MacroPart part, StepCode code);

// The first and last step of a code string's press part, as ParseCodes gives them, without
// parsing the steps between: what a held key needs on every tick.
struct SequenceEnds {
    bool empty = true;
    StepCode first = 0;
    StepCode last = 0;
};
SequenceEnds PressEnds(std::string_view codes);

// A step the walker waits at: a pause of 1 to 9999 hundredths of a second. 20000, a pause of
// none, is played as a step (and does nothing).
constexpr bool pauseWaits(StepCode code) {
    return tavlo::isPause(code) && code != tavlo::PauseCode;
}
// The longest pause a token can hold, in hundredths of a second: "2" and four digits.
constexpr int MaxPause = static_cast<int>(tavlo::LastStepCode - tavlo::PauseCode);
// What a number that is no step code (negative, or 30000 and above) is kept as: a step that
// plays as nothing, taken for no pause and no other step.
constexpr StepCode NoStep = 0xFFFF;

using KeyboardReportBytes = std::array<std::uint8_t, 8>;
using MouseReportBytes = std::array<std::uint8_t, 4>;
using JoystickReportBytes = std::array<std::uint8_t, 8>;

constexpr JoystickReportBytes NeutralJoystickReport{0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00, 0x00};

} // namespace manager

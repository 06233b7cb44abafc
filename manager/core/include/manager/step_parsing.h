#pragma once

// Step codes as the manager holds them, and their parsing from a key's code string.

#include "tavlo/step_codes.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace manager {

namespace step = tavlo::step;

using StepCode = std::uint16_t;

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
// of PauseCode + code) is not taken for the step.
std::string_view TextAfterStep(std::string_view codes, MacroPart part, StepCode code);

// The first and last step of a code string's press part, as ParseCodes gives them, without
// parsing the steps between: what a held key needs on every tick.
struct SequenceEnds {
    bool empty = true;
    StepCode first = 0;
    StepCode last = 0;
};
SequenceEnds PressEnds(std::string_view codes);

// A step the walker waits at: a pause of 1 to 9999 hundredths of a second. PauseCode, a pause
// of none, is played as a step (and does nothing).
constexpr bool pauseWaits(StepCode code) {
    return step::isPause(code) && code != step::PauseCode;
}
// What a number that is no step code (negative, or 30000 and above) is kept as: a step that
// plays as nothing, taken for no pause and no other step.
constexpr StepCode NoStep = 0xFFFF;

} // namespace manager

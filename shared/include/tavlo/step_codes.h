#pragma once

// The range of step codes, as both programs read the numbers of a code string. A number from 0
// to 29999 is a step code; 20000 + n of them is a pause of n hundredths of a second. Any other
// number (negative, or 30000 and above, which only a hand-edited file holds) is no step code: it
// plays as nothing, and nothing takes it for a key, pause, LCD or clipboard step, whatever its
// digits or its low 16 bits would say.

namespace tavlo {

constexpr long long PauseCode = 20000; // a pause of none: it waits for nothing
constexpr long long LastStepCode = 29999;

constexpr bool isStepCode(long long value) {
    return value >= 0 && value <= LastStepCode;
}

constexpr bool isPause(long long code) {
    return code >= PauseCode && code <= LastStepCode;
}

} // namespace tavlo

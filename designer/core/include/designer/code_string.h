#pragma once

// Code strings: what a key does on one layer, as step tokens. A token is decimal digits
// followed by ","; only the last token of a part may lack its ",". The press part comes first,
// then, when there is a release part, "/," and the release part:
//   0004,1004,/,0005,1005,   A down and up on press, B down and up on release
//   7100,/,7100              a single function on press and on release
//   3500                     a single function on press only
// The manager plays the same syntax, so nothing here belongs to the editor's window.

#include "tavlo/step_codes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace designer {

namespace step = tavlo::step;

// Whether a single function plays on the key's release too.
enum class Release { None, Same };

// The code string of a single function: its bare number ("3500"), or the number on press and on
// release ("7100,/,7100").
std::string SingleFunctionCodes(int code, Release release);

// The two step lists of a code string, one item per token as read (with its "," when it has
// one, blanks and control characters around it dropped).
struct StepLists {
    std::vector<std::string> pressSteps;
    std::vector<std::string> releaseSteps;

    bool operator==(const StepLists&) const = default;
};

StepLists SplitCodeString(std::string_view codes);

// The tokens joined as they are (each carries its own ","), with "/," and the release steps
// only when there is at least one release step.
std::string JoinCodeString(const std::vector<std::string>& pressSteps,
                           const std::vector<std::string>& releaseSteps);
inline std::string JoinCodeString(const StepLists& lists) {
    return JoinCodeString(lists.pressSteps, lists.releaseSteps);
}

enum class StepKind {
    KeyDown,    // "0" + usage
    KeyUp,      // "1" + usage
    Pause,      // "2" + hundredths
    LcdStep,    // "8" with an LCD step 2 to 7 in its fourth place
    NotANumber, // a key or pause token whose digits do not read as a number
    Other,      // not a macro step: a single function's code and the like
};

struct StepToken {
    StepKind kind = StepKind::Other;
    unsigned usage = 0;      // key steps
    unsigned scan = 0;       // key steps: the usage's scan code, 0 for none
    unsigned hundredths = 0; // pause
    unsigned lcdCode = 0;    // LCD step: step::LcdHold to step::LcdDisplayOnce
};

// Classifies a token, with or without its ",". A number that is no step code (tavlo/
// step_codes.h) plays as nothing and is no step of any kind, whatever its first digits say.
StepToken ClassifyToken(std::string_view token);

// The number a token stands for as the manager reads it: decimal digits after an optional sign,
// with blanks and control characters around them and its "," dropped; nothing when the token is
// no number. Numbers far beyond the step codes come back only as far as to be beyond them.
std::optional<long long> TokenNumber(std::string_view token);

// The code string's first step is a number that is no step code: a hand-edited key that plays
// it as nothing. Such a code names no menu item or dialog line, whatever its first digits say.
bool FirstStepPlaysAsNothing(std::string_view codes);

// The keyboard device's name for a key, given its scan code; no function when the device is
// not open.
using KeyNameSource = std::function<std::string(std::uint8_t scan)>;

// The text that names a key in a step line: for a printable key the character the current
// keyboard layout gives it, for any other key its name from the device. Empty for a scan code
// beyond the tables.
std::string KeyDisplayName(unsigned scan, const KeyNameSource& keyName);

// The step list's line for a token (with or without its ","). With codesOn ("Codes On") a key
// line starts with the key's usage.
std::string StepLineText(std::string_view token, bool codesOn, const KeyNameSource& keyName);

// The lines of a step list: one per step, then one empty line.
std::vector<std::string> StepListLines(const std::vector<std::string>& steps, bool codesOn,
                                       const KeyNameSource& keyName);

// The token of a key going down or up; a scan code beyond the tables writes usage 0.
std::string KeyToken(unsigned scan, bool down);
// The token of a pause of 0 to 9999 hundredths of a second.
std::string PauseToken(unsigned hundredths);

} // namespace designer

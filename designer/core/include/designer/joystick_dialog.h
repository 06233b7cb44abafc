#pragma once

// The JoyPad's joystick as the joystick dialog edits it: six directions in three pairs (58 left
// and 62 right, 60 up and 63 down, 59 counter-clockwise and 61 clockwise twist), their axis
// assignments, and what only the joystick has: per axis row a repeat interval at the largest and
// at the smallest deflection, the twist sensitivity and each direction's pointer step. Those
// settings live in the dialog and reach the entries when it closes.

#include "designer/function_menus.h"
#include "designer/key_assignments.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace designer {

constexpr int FirstDirection = 58;
constexpr int LastDirection = 63;
constexpr int DirectionCount = 6;
constexpr bool IsDirection(int key) {
    return key >= FirstDirection && key <= LastDirection;
}

struct JoystickDirection {
    int key;
    const char* image; // the image's component name
    const char* label; // written beside the image
    int partner;       // an axis always goes to a pair
};
// By key - 58.
extern const std::array<JoystickDirection, DirectionCount> JoystickDirections;
int PairPartner(int direction);

// A pointer step per direction (key - 58) and layer: n to the right and down, 256 - n to the
// left and up, 0 for none.
using PointerSteps = std::array<std::array<int, Layers>, DirectionCount>;

// ---- the function items ----

extern const char* const DualAssignmentText;
extern const char* const BothDirectionsText;

enum class AxisChoice {
    AlreadyHeld,   // the direction holds the axis: nothing happens
    HeldElsewhere, // another direction holds it: refused with DualAssignmentText
    AskBoth,       // BothDirectionsText; OK gives it to the pair
};
AxisChoice CheckAxisChoice(const KeyAssignments& keys, int direction, int layer,
                           const std::string& code);
// The direction and its partner, whatever they held, become the axis `code` with `caption`.
KeyChange AssignAxisPair(KeyAssignments& keys, int direction, int layer, const std::string& code,
                         const std::string& caption);

// A scroll item (guarded, no reset); a twist key gets no repeat, its AutoRepeat being the
// pointer step that the dialog's Close writes.
KeyChange JoystickScroll(KeyAssignments& keys, int direction, int layer, const FunctionItem& item,
                         const std::string& hint);
// "Create/Edit Macro": the entry is backed up, reset and made a macro before the editor opens.
KeyEntry BeginJoystickMacro(KeyAssignments& keys, int direction, int layer);
// A pointer item: the entry is backed up into `backup`, reset and given the pointer code; the
// step dialog does the rest. Showing the hint in the caption box marks the layout modified
// unless the caption already was that text.
KeyChange BeginJoystickPointer(KeyAssignments& keys, int direction, int layer,
                               const FunctionItem& item, const std::string& hint, KeyEntry& backup);
// "Clear": the entry emptied, Param too.
KeyChange ClearDirection(KeyAssignments& keys, int direction, int layer);
// After a function item: when the direction no longer holds the axis it held (`codesBefore`),
// its partner gives it up too, so that the axis is never left on one direction and can go to
// another pair at once. True when the partner was emptied.
bool ReleaseAxisPartner(KeyAssignments& keys, int direction, int layer,
                        const std::string& codesBefore);

// ---- the settings ----

// The spinners' positions, in steps of 0.05 s up to MaxDelayPosition: "Interval at max (s)" and
// "Interval at min (s)" of the X row (keys 58 and 62) and the Y row (keys 60 and 63).
struct JoystickIntervals {
    int xMax = 0;
    int xMin = 10;
    int yMax = 0;
    int yMin = 10;

    bool operator==(const JoystickIntervals&) const = default;
};

// The Z sensitivity track bar; the sensitivity stored is -position.
constexpr int TrackBarMin = -255;
constexpr int TrackBarMax = 0;
constexpr int TrackBarStart = -10;

// What the dialog loads when it is shown: the pointer steps of `layer` (the part of Param above
// the interval, a twist key's AutoRepeat), the rows' intervals from keys 62 and 60, and the
// track bar from key 59's Param (nothing when that is 0: the bar stays where it was).
void LoadPointerSteps(const KeyAssignments& keys, int layer, PointerSteps& steps);
JoystickIntervals LoadIntervals(const KeyAssignments& keys, int layer, const PointerSteps& steps);
std::optional<int> LoadTrackBar(const KeyAssignments& keys, int layer);

// "Close": the intervals into the four axis keys (Param only where a key has a code string),
// the sensitivity and pointer steps into the twist keys.
void StoreJoystickSettings(KeyAssignments& keys, int layer, const JoystickIntervals& intervals,
                           int trackBar, const PointerSteps& steps);

// An interval box's text, in seconds, as a spinner position; nothing (a beep) when it is no
// number or does not fit a 16-bit signed integer once multiplied by 20.
std::optional<int> IntervalPosition(std::string_view text);

} // namespace designer

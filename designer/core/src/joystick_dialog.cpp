/*
 * Backs the joystick dialog for the six direction keys, each paired in JoystickDirections with its
 * opposite. An axis choice is written to both keys of a pair and refused when another direction
 * already holds it. Pointer steps, repeat intervals and the track bar are packed into the Param
 * and AutoRepeat of these keys: the X and Y keys hold interval times 5 plus 10000 times step in
 * Param and the other interval times 5 in AutoRepeat, while rotation keys 59 and 61 hold the
 * negated track bar and the step. LoadPointerSteps must run before LoadIntervals, which needs the
 * steps.
 */
#include "designer/joystick_dialog.h"

#include "designer/macro_editor.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>

namespace designer {

// Rows are in key order, so row key - FirstDirection describes that key; partners point at each
// other, as 58 and 62 do.
const std::array<JoystickDirection, DirectionCount> JoystickDirections = {{
    {58, "ImgJoyLeft", "X-", 62},
    {59, "ImgCCW", "Z-", 61},
    {60, "ImgJoyUp", "Y+", 63},
    {61, "ImgCW", "Z+", 59},
    {62, "ImgJoyRight", "X+", 58},
    {63, "ImgJoyDown", "Y-", 60},
}};

const char* const DualAssignmentText =
    "Error: No dual assignment of this command. This command is already assigned to another "
    "control.  Unassign it first.";
const char* const BothDirectionsText = "This selection applies to both directions";

namespace {

std::size_t at(int key, int layer) {
    return static_cast<std::size_t>(elementIndex(key, layer));
}

std::size_t direction(int key) {
    return static_cast<std::size_t>(key - FirstDirection);
}

// The code string of an axis item: the axis's code alone.
bool isAxisCode(const std::string& codes) {
    for (int axis : {step::AxisX, step::AxisY, step::AxisZ, step::AxisZRotation, step::AxisSlider})
        if (codes == SingleFunctionCodes(axis, Release::None))
            return true;
    return false;
}

// Whole numbers from an entry; a file holds nothing beyond an int, but the cut stays defined.
int truncated(double value) {
    // 1.9 gives 1 and -1.9 gives -1; values beyond int are clamped before the cast.
    return static_cast<int>(std::trunc(std::clamp(value, double{INT_MIN}, double{INT_MAX})));
}

int spinner(int position) {
    // Clamps to the interval spinner's range, 0 to MaxDelayPosition.
    return std::clamp(position, 0, MaxDelayPosition);
}

} // namespace

int PairPartner(int key) {
    // at() throws std::out_of_range for a key outside the direction table.
    return JoystickDirections.at(direction(key)).partner;
}

AxisChoice CheckAxisChoice(const KeyAssignments& keys, int key, int layer,
                           const std::string& code) {
    // The selected key is checked first, since the scan below would also find it there.
    if (keys.Codes[at(key, layer)] == code)
        return AxisChoice::AlreadyHeld;
    for (int k = FirstDirection; k <= LastDirection; ++k)
        if (keys.Codes[at(k, layer)] == code)
            return AxisChoice::HeldElsewhere;
    return AxisChoice::AskBoth;
}

KeyChange AssignAxisPair(KeyAssignments& keys, int key, int layer, const std::string& code,
                         const std::string& caption) {
    // Writes the axis to the key and its partner with no repeat, delay or Param, so a pair always
    // holds one axis.
    for (int k : {key, PairPartner(key)})
        PutEntry(keys, k, layer, {function::JoystickAxis, 0, false, 0, caption, code});
    return {true, KeyChange::Shape::Filled, std::nullopt, std::nullopt};
}

KeyChange JoystickScroll(KeyAssignments& keys, int key, int layer, const FunctionItem& item,
                         const std::string& hint) {
    const KeyChange change = AssignWithoutReset(keys, key, layer, item, hint);
    // On rotation keys 59 and 61 the scroll is set not to auto repeat.
    if (key == 59 || key == 61)
        keys.AutoRepeat[at(key, layer)] = 0;
    return change;
}

KeyEntry BeginJoystickMacro(KeyAssignments& keys, int key, int layer) {
    // Unlike BeginDialog, this leaves the other layer untouched and only marks this key as a
    // macro.
    const KeyEntry backup = EntryOf(keys, key, layer);
    ResetOwnKeyFunction(keys, key, layer);
    keys.FunctionType[at(key, layer)] = function::Macro;
    return backup;
}

KeyChange BeginJoystickPointer(KeyAssignments& keys, int key, int layer, const FunctionItem& item,
                               const std::string& hint, KeyEntry& backup) {
    backup = EntryOf(keys, key, layer);
    ResetOwnKeyFunction(keys, key, layer);
    const std::size_t i = at(key, layer);
    KeyChange change;
    // modified is set only when the caption differs from the one before.
    change.modified = backup.Caption != hint;
    change.captionBox = hint;
    keys.FunctionType[i] = function::Pointer;
    keys.Caption[i] = hint;
    keys.Codes[i] = item.codes;
    keys.AutoRepeat[i] = item.autoRepeat;
    return change;
}

KeyChange ClearDirection(KeyAssignments& keys, int key, int layer) {
    EmptyEntry(keys, key, layer);
    return {true, KeyChange::Shape::Unfilled, std::string(), std::nullopt};
}

bool ReleaseAxisPartner(KeyAssignments& keys, int key, int layer, const std::string& codesBefore) {
    const int partner = PairPartner(key);
    // The partner is emptied only when the key has given up an axis code that the partner still
    // holds, so no half pair remains; the result says whether this happened.
    if (!isAxisCode(codesBefore) || keys.Codes[at(key, layer)] == codesBefore ||
        keys.Codes[at(partner, layer)] != codesBefore)
        return false;
    EmptyEntry(keys, partner, layer);
    return true;
}

void LoadPointerSteps(const KeyAssignments& keys, int layer, PointerSteps& steps) {
    const auto l = static_cast<std::size_t>(layer);
    for (int k = FirstDirection; k <= LastDirection; ++k) {
        const std::size_t i = at(k, layer);
        // Param 50035 gives step 5; the rotation keys keep their step in AutoRepeat instead.
        steps[direction(k)][l] =
            k == 59 || k == 61 ? keys.AutoRepeat[i] : truncated(keys.Param[i] / 10000);
    }
}

JoystickIntervals LoadIntervals(const KeyAssignments& keys, int layer, const PointerSteps& steps) {
    // A row reads the key of its positive direction: the interval below the pointer step.
    auto row = [&](int key, int& atMax, int& atMin) {
        const std::size_t i = at(key, layer);
        const int step = steps[direction(key)][static_cast<std::size_t>(layer)];
        // With Param 50035 and step 5 this gives 35 / 5 = 7 before clamping.
        atMax = spinner(truncated(keys.Param[i] - 10000.0 * step) / 5);
        const int q = keys.AutoRepeat[i] / 5;
        // An AutoRepeat whose fifth truncates to 0, such as 0 or 4, reads as position 10.
        atMin = q == 0 ? 10 : spinner(q);
    };
    JoystickIntervals intervals;
    // Only the positive keys 62 and 60 are read; StoreJoystickSettings writes the same values onto
    // 58 and 63.
    row(62, intervals.xMax, intervals.xMin);
    row(60, intervals.yMax, intervals.yMin);
    return intervals;
}

std::optional<int> LoadTrackBar(const KeyAssignments& keys, int layer) {
    const double param = keys.Param[at(59, layer)];
    // A Param of zero means no track bar value is stored.
    if (param == 0)
        return std::nullopt;
    // The value is stored negated, so a Param of -3 reads as 3 before clamping to the track bar
    // range.
    return std::clamp(-truncated(param), TrackBarMin, TrackBarMax);
}

void StoreJoystickSettings(KeyAssignments& keys, int layer, const JoystickIntervals& intervals,
                           int trackBar, const PointerSteps& steps) {
    auto step = [&](int key) { return steps[direction(key)][static_cast<std::size_t>(layer)]; };
    auto axisKeys = [&](std::initializer_list<int> pair, int atMax, int atMin) {
        for (int key : pair) {
            const std::size_t i = at(key, layer);
            // Param is written only on keys that hold a code, while AutoRepeat is always written.
            if (!keys.Codes[i].empty())
                keys.Param[i] = atMax * 5 + 10000.0 * step(key);
            keys.AutoRepeat[i] = atMin * 5;
        }
    };
    axisKeys({58, 62}, intervals.xMax, intervals.xMin);
    axisKeys({60, 63}, intervals.yMax, intervals.yMin);
    for (int key : {59, 61}) {
        // A track bar of 3 is stored as -3, which LoadTrackBar reads back; the step goes into
        // AutoRepeat.
        keys.Param[at(key, layer)] = -trackBar;
        keys.AutoRepeat[at(key, layer)] = step(key);
    }
}

std::optional<int> IntervalPosition(std::string_view text) {
    const std::optional<double> seconds = readSeconds(text);
    if (!seconds)
        return std::nullopt;
    // Twenty positions per second, so 0.35 seconds gives 7.
    const double position = std::nearbyint(*seconds * 20);
    // Values outside the short range are refused before the int cast; values within it are clamped
    // by spinner.
    if (position < SHRT_MIN || position > SHRT_MAX)
        return std::nullopt;
    return spinner(static_cast<int>(position));
}

} // namespace designer

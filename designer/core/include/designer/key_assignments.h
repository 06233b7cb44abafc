#pragma once

// The layout document: for every key number 0..127 and each of the two layers one assignment,
// held as six parallel arrays; key k on layer l is element k * 2 + l.

#include "tavlo/function_types.h"

#include <array>
#include <cstdint>
#include <string>

namespace designer {

namespace function = tavlo::function;

constexpr int KeyNumbers = 128;
constexpr int Layers = 2;
constexpr int Elements = KeyNumbers * Layers;

constexpr int elementIndex(int key, int layer) {
    return key * 2 + layer;
}

struct KeyAssignments {
    std::array<std::int32_t, Elements> FunctionType{};
    std::array<std::int32_t, Elements> AutoRepeat{};
    std::array<bool, Elements> TimeDelays{};
    std::array<double, Elements> Param{};
    std::array<std::string, Elements> Caption;
    std::array<std::string, Elements> Codes;

    // Back to the state of a new document: every number 0, every text empty.
    void clear();
};

// One key's entry, kept while a function dialog is open so that its Cancel can put it back.
// AutoRepeat is kept whole: on the JoyPad's joystick keys it holds an interval or a pointer
// step, which a yes/no flag would lose.
struct KeyEntry {
    std::int32_t FunctionType = 0;
    std::int32_t AutoRepeat = 0;
    bool TimeDelays = false;
    double Param = 0;
    std::string Caption;
    std::string Codes;

    bool operator==(const KeyEntry&) const = default;
};

} // namespace designer

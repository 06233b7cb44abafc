/*
 * Supports the game controller button and pointer step dialogs. GameButtonLines gives 26 lines,
 * sixteen buttons followed by hat and axis directions, and line n stands for step code GameButton1
 * + n. GameButtonPreselection and ChooseGameButton convert between a key's code string and that
 * line. The pointer step helpers convert between the shown step and the stored value, which for
 * left and up is kept as 256 minus the step.
 */
#include "designer/function_dialogs.h"

#include "designer/code_string.h"
#include "designer/convert.h"

#include <climits>
#include <cmath>

namespace designer {

const char* const PointerStepRangeText =
    "Invalid Mickey number, please enter a number between 1 and 127";
const char* const PointerStepCaption = "Tavlo Macro Recorder";

const std::vector<std::string>& GameButtonLines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> l;
        for (int b = 1; b <= 16; ++b)
            l.push_back("Button " + std::to_string(b));
        for (const char* s :
             {"Point of View Hat Up", "Point of View Hat Right", "Point of View Hat Down",
              "Point of View Hat Left", "Joystick +X", "Joystick +Y", "Joystick +Z", "Joystick -X",
              "Joystick -Y", "Joystick -Z"})
            l.emplace_back(s);
        return l;
    }();
    return lines;
}

int GameButtonPreselection(const std::string& codes) {
    // Only code strings holding a '/' are read, from their first four characters; others are read
    // as "0".
    const std::string text = codes.find('/') != std::string::npos ? codes.substr(0, 4) : "0";
    const auto code = TryStrToInt(text);
    const int last = step::GameButton1 + static_cast<int>(GameButtonLines().size()) - 1;
    // -1 means no line is preselected: the code is not a number, falls outside the button range,
    // or its first step plays as nothing.
    if (!code || *code < step::GameButton1 || *code > last || FirstStepPlaysAsNothing(codes))
        return -1;
    return *code - step::GameButton1;
}

KeyChange ChooseGameButton(KeyAssignments& keys, int key, int layer, int line) {
    const std::string codes = SingleFunctionCodes(step::GameButton1 + line, Release::Same);
    const auto i = static_cast<std::size_t>(elementIndex(key, layer));
    // Choosing the button the key already holds returns an empty KeyChange and writes nothing.
    if (keys.Codes[i] == codes)
        return {};
    const std::string& caption = GameButtonLines().at(static_cast<std::size_t>(line));
    keys.FunctionType[i] = function::GameButton;
    keys.AutoRepeat[i] = 0;
    keys.TimeDelays[i] = false;
    keys.Param[i] = 0;
    keys.Caption[i] = caption;
    keys.Codes[i] = codes;
    return {true, KeyChange::Shape::Filled, std::nullopt, caption};
}

std::string PointerStepText(double stored) {
    // Zero means nothing is stored, so the default step 5 is shown.
    if (stored == 0)
        return "5";
    // Only whole steps are ever stored; anything beyond an int from a foreign file is cut.
    const double whole = std::trunc(std::fmax(std::fmin(stored, INT_MAX), INT_MIN));
    int v = static_cast<int>(whole);
    // Values above 127 are the stored form of left and up: 251 is shown as 5.
    if (v > 127)
        v = 256 - v;
    return std::to_string(v);
}

int StoredPointerStep(const std::string& codes, int n) {
    const bool rightOrDown = codes == SingleFunctionCodes(step::PointerRight, Release::None) ||
                             codes == SingleFunctionCodes(step::PointerDown, Release::None);
    // For a step n from 1 to 127 this round-trips with PointerStepText: left 5 is stored as 251
    // and shown as 5 again.
    return rightOrDown ? n : 256 - n;
}

} // namespace designer

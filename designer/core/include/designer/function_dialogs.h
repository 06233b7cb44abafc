#pragma once

// What the game controller button dialog and the pointer step dialog write into the selected
// key's entry, apart from their windows.

#include "designer/function_menus.h"
#include "designer/key_assignments.h"

#include <string>
#include <vector>

namespace designer {

// The game controller list: line i stands for the step code step::GameButton1 + i (buttons 1 to
// 16, the four hat directions, the two ends of the X, Y and Z axes).
const std::vector<std::string>& GameButtonLines();

// The line to preselect for a key whose code string was `codes` before the dialog opened,
// or -1 for none.
int GameButtonPreselection(const std::string& codes);

// OK with `line` chosen: a game controller key pressing that line's code, unless the key
// already holds exactly that.
KeyChange ChooseGameButton(KeyAssignments& keys, int key, int layer, int line);

// The pointer step, in mickeys per press.
constexpr int MinPointerStep = 1;
constexpr int MaxPointerStep = 127;
extern const char* const PointerStepRangeText;
extern const char* const PointerStepCaption;

// The text the step box shows for a stored step (a left or up step is kept as 256 - n; nothing
// stored shows the default 5).
std::string PointerStepText(double stored);
// The value stored for n mickeys on a pointer key whose code string is `codes`: n to the right
// and down, 256 - n (-n as a signed byte) to the left and up.
int StoredPointerStep(const std::string& codes, int n);

} // namespace designer

#pragma once

// What a key does on one layer: the `FunctionType` of its layout record, which both programs
// read and the designer writes.

namespace tavlo::function {

constexpr int Empty = 0;
constexpr int Macro = 1;
constexpr int MouseClick = 2;
constexpr int Backlight = 3;
constexpr int PovHat = 4;     // named in the key list; nothing writes it
constexpr int LayerShift = 5; // always the same function on both layers of the key
constexpr int GameButton = 6;
constexpr int JoystickAxis = 7;
constexpr int Off = 8; // drawn and offered like Empty
constexpr int Scroll = 9;
constexpr int Clipboard = 10; // a copy, clip or protected clip key
constexpr int Pointer = 11;
// No function of its own; the designer's right-click popup places its check marks for it as it
// does for Macro, GameButton and Off.
constexpr int Reserved = 12;
constexpr int Lcd = 13;

} // namespace tavlo::function

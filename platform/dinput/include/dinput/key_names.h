#pragma once

#include <string>

namespace dinput {

// The keyboard device's name for the key object at a data offset, which is the key's scan code
// (set-1 make code, plus 0x80 for the E0 keys, 0xC5 for Pause): "Enter", "Left Ctrl", "F1",
// "Num 7", "A", ... Fixed English names, whatever the keyboard layout. The empty text for an
// offset that names no key we know.
std::string keyboardObjectName(unsigned offset);

} // namespace dinput

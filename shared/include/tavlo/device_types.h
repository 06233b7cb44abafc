#pragma once

// The device types of layouts, settings and command lines, and the names both programs show
// for them.

#include <array>

namespace tavlo {

enum DeviceType : int {
    NoDevice = 0,
    Pad20 = 1,
    Bank58 = 2,
    JoyPad = 3,
    JogPad = 4,
    Treadle = 5,
    ContactBox = 6,
    Grid128 = 7,
    Row16 = 8,
    // 9 is no device.
    // The manager's Treadle of the other product id, which plays Treadle layouts; the designer
    // knows no type 10.
    TreadlePedals = 10,
    Lcd = 11,
    // 12 is known to files only.
};

// Types 0 to 12, as a layout file's header may name them.
constexpr int DeviceTypeCount = 13;

constexpr bool isDeviceType(int type) {
    return type >= 0 && type < DeviceTypeCount;
}

// The keypads with a backlight.
constexpr bool hasBacklight(int type) {
    return type == JoyPad || type == JogPad || type == Row16 || type == Lcd;
}

// The name of each type, as the designer shows it.
inline constexpr std::array<const char*, DeviceTypeCount> DeviceNames = {
    "No Device Connected", "Pad20",   "Bank58", "JoyPad",         "JogPad",         "Treadle",
    "ContactBox",          "Grid128", "Row16",  "Unknown Device", "Unknown Device", "LCD",
    "Unknown Device"};

// The filter of the dialogs that open and save layouts: one entry per device type with layouts
// of its own (the Pad20 first), then all files.
inline constexpr const char* LayoutFileFilter =
    "Tavlo Pad20 (*.qz1)|*.qz1|Tavlo Bank58 (*.qz2)|*.qz2|Tavlo JoyPad (*.qz3)|*.qz3|"
    "Tavlo JogPad (*.qz4)|*.qz4|Tavlo Treadle (*.qz5)|*.qz5|Tavlo ContactBox (*.qz6)|*.qz6|"
    "Tavlo Grid128 (*.qz7)|*.qz7|Tavlo Row16 (*.qz8)|*.qz8|Tavlo LCD (*.q11)|*.q11|"
    "All files (*.*)|*.*";

} // namespace tavlo

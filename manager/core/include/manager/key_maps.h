#pragma once

// The constant tables of the manager: device types and names, product ids, where each report
// bit, the unit ID and the programming switch lie, and the keys of the pseudo controls.

#include "tavlo/device_types.h"
#include "tavlo/runwright_ini.h"

#include <array>
#include <string>

namespace manager {

using enum tavlo::DeviceType;

constexpr int TableTypeCount = 12; // types 0..11 index the tables; 12 is known to files only
constexpr int MaxUnitId = 127;
constexpr int KeyCountMax = 128;
constexpr int KeyBytes = 17; // report bytes 0..16 carry keys and controls

// DeviceNames as the manager shows them, types 0..12: its type 10, the Treadle of the other
// product id, is a Treadle too.
inline constexpr std::array<const char*, tavlo::DeviceTypeCount> DeviceNames = [] {
    auto names = tavlo::DeviceNames;
    names[TreadlePedals] = names[Treadle];
    return names;
}();

// The device type of a product id, or -1 when the manager does not take it.
int deviceTypeForProduct(int productId);
// 0x302 and 0x303 are recorded as 0x301; other ids unchanged.
int recordedProductId(int productId);
// The input report byte with the unit ID, and the one whose bit 4 is the programming switch
// (0: none), by recorded product id; -1 when unknown.
int unitIdByte(int productId);
int switchByte(int productId);

using tavlo::DeviceKey;

using KeyMapTable = std::array<std::array<std::array<int, KeyBytes>, 8>, TableTypeCount>;

// KeyMap[type][bit][byte]: the key number of a report bit, -1 for none.
extern const KeyMapTable KeyMap;
// By shuttle position + 7: the key pressed when the ring moves out to / back from a position.
extern const std::array<int, 17> ShuttleEnterKeys;
extern const std::array<int, 17> ShuttleReturnKeys;
// By direction * 3 + byte - 1 (direction 0 positive, 1 negative; byte 1 X, 2 Y, 3 twist).
extern const std::array<int, 6> JoystickDirectionKeys;
// By device type: the report byte whose bit 4 is the programming switch; 0 for none.
extern const std::array<int, TableTypeCount> ProgSwitchByte;

// Lookups that answer "none" (-1, or byte 0) for an index outside the tables.
inline int KeyMapAt(int type, int bit, int byte) {
    if (type < 0 || type >= TableTypeCount || bit < 0 || bit >= 8 || byte < 0 || byte >= KeyBytes)
        return -1;
    return KeyMap[type][bit][byte];
}
inline int ProgSwitchByteOf(int type) {
    return type >= 0 && type < TableTypeCount ? ProgSwitchByte[type] : 0;
}
inline int ShuttleEnterKeyAt(int index) {
    return index >= 0 && index < 17 ? ShuttleEnterKeys[index] : -1;
}
inline int ShuttleReturnKeyAt(int index) {
    return index >= 0 && index < 17 ? ShuttleReturnKeys[index] : -1;
}
inline int JoystickDirectionKeyAt(int index) {
    return index >= 0 && index < 6 ? JoystickDirectionKeys[index] : -1;
}

} // namespace manager

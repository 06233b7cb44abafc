#pragma once

// The designer's text tables and its device catalogue: for every device type the page that
// shows it, its key numbers and where they sit, its names, file extension and product id.

#include "tavlo/device_types.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace designer {

using tavlo::DeviceNames;
using tavlo::DeviceTypeCount;
using tavlo::isDeviceType;
using tavlo::LayoutFileFilter;
using enum tavlo::DeviceType;

extern const std::array<const char*, 14> KeyTypeNames;
extern const std::array<const char*, 2> LayerNames;
// The product id that names a type's units in the manager's settings; 0 for none.
extern const std::array<int, DeviceTypeCount> DevicePids;
// The entry of LayoutFileFilter that the open and save dialogs start with.
extern const std::array<int, DeviceTypeCount> DeviceFilterIndex;

// The nine device types that have a page of their own: 1..8 and 11.
bool hasOwnPage(int type);
// Page 0..8 (TabSheet1..TabSheet9) that shows a device type; types without a page of their
// own use the Pad20 page.
int pageOfDevice(int type);
// The device type whose page is `page`.
int deviceOfPage(int page);
// ".qz1".. ".qz8", ".q11"; other types follow the same rule as their untitled names.
std::string layoutExtension(int type);
// "Untitled.qz" + type for every type but 11, whose name is "Untitled.q11".
std::string untitledName(int type);
// The key selected when the page is set up for an empty layout.
int firstKey(int type);
// Keys present on the page of a type: the shapes plus the JoyPad's and JogPad's placeholders.
int KeyCount(int type);

enum class KeyForm { RoundRect, Circle, Pedal };

// One key shape on a page: its key number and its place in pixels on the page.
struct KeyPlace {
    int key;
    int x, y, w, h;
    KeyForm form = KeyForm::RoundRect;
};

// The key shapes of a page in the page's order of controls.
const std::vector<KeyPlace>& pageKeys(int page);

// Key numbers present on the page of a type (shapes and placeholders).
std::array<bool, 128> presentKeys(int type);

// Shapes of the square-key pages and of the small-key pages (Grid128, Row16).
constexpr int KeySize = 40;
constexpr int KeyPitch = 48;
constexpr int SmallKeySize = 25;
constexpr int SmallKeyPitch = 32;
constexpr int GridRowPitch = 40;

} // namespace designer

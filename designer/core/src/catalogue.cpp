#include "designer/catalogue.h"

namespace designer {

const std::array<const char*, 14> KeyTypeNames = {"Empty",
                                                  "Macro",
                                                  "Mouse Click",
                                                  "Backlight Shift Key",
                                                  "Point of View Hat",
                                                  "Layer Shift Key",
                                                  "Game Controller Button",
                                                  "Standard Joystick",
                                                  "Off",
                                                  "",
                                                  "",
                                                  "",
                                                  "",
                                                  "LCD Function"};

const std::array<const char*, 2> LayerNames = {"Green", "Red"};

const std::array<const char*, DeviceTypeCount> DeviceNames = {
    "No Device Connected", "Pad20",   "Bank58", "JoyPad",         "JogPad",         "Treadle",
    "ContactBox",          "Grid128", "Row16",  "Unknown Device", "Unknown Device", "LCD",
    "Unknown Device"};

const std::array<int, DeviceTypeCount> DevicePids = {0,   641, 657, 593, 577, 616, 617,
                                                     618, 625, 0,   0,   769, 0};

const std::array<int, DeviceTypeCount> DeviceFilterIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, 0};

const char* const LayoutFileFilter =
    "Tavlo Pad20 (*.qz1)|*.qz1|Tavlo Bank58 (*.qz2)|*.qz2|Tavlo JoyPad (*.qz3)|*.qz3|"
    "Tavlo JogPad (*.qz4)|*.qz4|Tavlo Treadle (*.qz5)|*.qz5|Tavlo ContactBox (*.qz6)|*.qz6|"
    "Tavlo Grid128 (*.qz7)|*.qz7|Tavlo Row16 (*.qz8)|*.qz8|Tavlo LCD (*.q11)|*.q11|"
    "All files (*.*)|*.*";

bool isDeviceType(int type) {
    return type >= 0 && type < DeviceTypeCount;
}

bool hasOwnPage(int type) {
    return (type >= 1 && type <= 8) || type == 11;
}

int pageOfDevice(int type) {
    if (type == 11)
        return 8;
    if (type >= 1 && type <= 8)
        return type - 1;
    return 0;
}

int deviceOfPage(int page) {
    return page == 8 ? 11 : page + 1;
}

std::string layoutExtension(int type) {
    return type == 11 ? std::string(".q11") : ".qz" + std::to_string(type);
}

std::string untitledName(int type) {
    return "Untitled" + layoutExtension(type);
}

int firstKey(int type) {
    switch (type) {
    case 2:
    case 3:
    case 4:
        return 20;
    case 5:
        return 16;
    case 6:
        return 11;
    default:
        return 0;
    }
}

namespace {

// The square-key pages share one grid: nine columns across, the centre block of four keys
// set half a column in from the left pair.
constexpr int GridLeft = 61;
constexpr int TopRowY = 8;
constexpr int BlockTopY = 112;

int columnX(double column) {
    return GridLeft + static_cast<int>(column * KeyPitch);
}

void addKey(std::vector<KeyPlace>& keys, int key, int x, int y, KeyForm form = KeyForm::RoundRect,
            int size = KeySize) {
    keys.push_back({key, x, y, size, size, form});
}

// Bank58 and its two relatives: the two top rows, then five rows of side pairs around the
// centre block. `blockRowPresent` says which rows of the centre block hold keys.
std::vector<KeyPlace> bankPage(const std::array<bool, 5>& blockRowPresent) {
    std::vector<KeyPlace> keys;
    for (int i = 0; i < 9; ++i)
        addKey(keys, 20 + i, columnX(i), TopRowY);
    for (int i = 0; i < 9; ++i)
        addKey(keys, 29 + i, columnX(i), TopRowY + KeyPitch);
    for (int row = 0; row < 5; ++row) {
        const int y = BlockTopY + row * KeyPitch;
        addKey(keys, 38 + row * 2, columnX(0), y);
        addKey(keys, 39 + row * 2, columnX(1), y);
        if (blockRowPresent[static_cast<std::size_t>(row)])
            for (int c = 0; c < 4; ++c)
                addKey(keys, row * 4 + c, columnX(2.5 + c), y);
        addKey(keys, 48 + row * 2, columnX(7), y);
        addKey(keys, 49 + row * 2, columnX(8), y);
    }
    return keys;
}

std::vector<KeyPlace> pad20Page() {
    std::vector<KeyPlace> keys;
    for (int row = 0; row < 5; ++row)
        for (int c = 0; c < 4; ++c)
            addKey(keys, row * 4 + c, columnX(2.5 + c), 40 + row * KeyPitch);
    return keys;
}

std::vector<KeyPlace> treadlePage() {
    std::vector<KeyPlace> keys;
    const int pedals[] = {16, 32, 48};
    for (int i = 0; i < 3; ++i)
        keys.push_back({pedals[i], 73 + i * 150, 60, 100, 180, KeyForm::Pedal});
    return keys;
}

std::vector<KeyPlace> contactBoxPage() {
    std::vector<KeyPlace> keys;
    for (int i = 0; i < 6; ++i)
        addKey(keys, 11 - i, 133 + i * KeyPitch, 80, KeyForm::Circle);
    for (int i = 0; i < 6; ++i)
        addKey(keys, 5 - i, 133 + i * KeyPitch, 200, KeyForm::Circle);
    return keys;
}

std::vector<KeyPlace> grid128Page() {
    std::vector<KeyPlace> keys;
    for (int row = 0; row < 8; ++row)
        for (int c = 0; c < 16; ++c)
            addKey(keys, row * 16 + c, 20 + c * SmallKeyPitch, 28 + row * GridRowPitch,
                   KeyForm::RoundRect, SmallKeySize);
    return keys;
}

std::vector<KeyPlace> row16Page() {
    std::vector<KeyPlace> keys;
    for (int c = 0; c < 16; ++c)
        addKey(keys, c, 20 + c * SmallKeyPitch, 150, KeyForm::RoundRect, SmallKeySize);
    return keys;
}

std::vector<KeyPlace> lcdPage() {
    std::vector<KeyPlace> keys;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            addKey(keys, row * 4 + c, columnX(2.5 + c), 96 + row * KeyPitch);
    return keys;
}

} // namespace

const std::vector<KeyPlace>& pageKeys(int page) {
    static const std::array<std::vector<KeyPlace>, 9> pages = {
        pad20Page(),
        bankPage({true, true, true, true, true}),
        bankPage({false, false, false, true, true}),
        bankPage({true, true, false, false, false}),
        treadlePage(),
        contactBoxPage(),
        grid128Page(),
        row16Page(),
        lcdPage(),
    };
    return pages.at(static_cast<std::size_t>(page));
}

std::array<bool, 128> presentKeys(int type) {
    std::array<bool, 128> present{};
    for (const KeyPlace& k : pageKeys(pageOfDevice(type)))
        present[static_cast<std::size_t>(k.key)] = true;
    if (type == 3)
        for (int k = 58; k <= 63; ++k)
            present[static_cast<std::size_t>(k)] = true;
    if (type == 4)
        for (int k = 58; k <= 89; ++k)
            present[static_cast<std::size_t>(k)] = true;
    return present;
}

int KeyCount(int type) {
    if (type == 3)
        return 64;
    if (type == 4)
        return 90;
    return static_cast<int>(pageKeys(pageOfDevice(type)).size());
}

} // namespace designer

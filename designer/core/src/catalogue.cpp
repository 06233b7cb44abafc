/*
 * Holds the fixed catalogue of device types: the names of key types and layers, each type's
 * product id and file-filter index, and where each key sits on the designer's pages. The nine
 * pages' key places are built once from the page builders below and then shared. pageOfDevice and
 * deviceOfPage map between device types and page indexes. presentKeys and KeyCount derive their
 * key sets from the same page tables, and layoutExtension gives a type's file name extension.
 */
#include "designer/catalogue.h"

#include "qvbus/public.h"

namespace designer {

// Indexed by key type; types 9 to 12 have an empty name.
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

// The designer's Treadle names the Treadle of the manager's type 10.
const std::array<int, DeviceTypeCount> DevicePids = {0,
                                                     qvbus::Pad20ProductId,
                                                     qvbus::Bank58ProductId,
                                                     qvbus::JoyPadProductId,
                                                     qvbus::JogPadProductId,
                                                     qvbus::TreadlePedalsProductId,
                                                     qvbus::ContactBoxProductId,
                                                     qvbus::Grid128ProductId,
                                                     qvbus::Row16ProductId,
                                                     0,
                                                     0,
                                                     qvbus::LcdProductId,
                                                     0};

// The type's position in the file-type filter; types 0, 9, 10 and 12 map to 0.
const std::array<int, DeviceTypeCount> DeviceFilterIndex = {0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, 0};

// Only the types from Pad20 to Row16 and the LCD pad have a page; pageOfDevice sends every other
// type to page 0.
bool hasOwnPage(int type) {
    return (type >= Pad20 && type <= Row16) || type == Lcd;
}

// The pages follow the types from the Pad20 on; the LCD pad's comes after the Row16's.
constexpr int LcdPage = Row16 - Pad20 + 1;

int pageOfDevice(int type) {
    if (type == Lcd)
        return LcdPage;
    if (type >= Pad20 && type <= Row16)
        return type - Pad20;
    return 0;
}

// Any page other than LcdPage is taken as an offset from Pad20.
int deviceOfPage(int page) {
    return page == LcdPage ? Lcd : page + Pad20;
}

// The extension carries the type's number, so type 2 gives ".qz2"; only the LCD pad has the fixed
// ".q11".
std::string layoutExtension(int type) {
    return type == Lcd ? std::string(".q11") : ".qz" + std::to_string(type);
}

std::string untitledName(int type) {
    return "Untitled" + layoutExtension(type);
}

// The key placed first on the type's page: top-row key 20 on the bank-style pages, pedal 16 on the
// Treadle, key 11 on the ContactBox, and 0 elsewhere.
int firstKey(int type) {
    switch (type) {
    case Bank58:
    case JoyPad:
    case JogPad:
        return 20;
    case Treadle:
        return 16;
    case ContactBox:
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

// Columns may be fractional (the centre block starts at 2.5), and the product with KeyPitch is
// truncated to whole pixels.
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
    // Block row r holds side keys 38+2r and 39+2r in columns 0 and 1, and 48+2r and 49+2r in
    // columns 7 and 8. For r = 4 these are 46, 47, 56 and 57. Its block keys are 4r to 4r+3, so a
    // full page numbers keys 0 to 57.
    for (int row = 0; row < 5; ++row) {
        const int y = BlockTopY + row * KeyPitch;
        addKey(keys, 38 + row * 2, columnX(0), y);
        addKey(keys, 39 + row * 2, columnX(1), y);
        // A missing block row drops its four keys but keeps the side pairs and the row's height.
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
    // Uses the bank pages' four centre columns, with five rows from y 40: keys 0 to 19.
    for (int row = 0; row < 5; ++row)
        for (int c = 0; c < 4; ++c)
            addKey(keys, row * 4 + c, columnX(2.5 + c), 40 + row * KeyPitch);
    return keys;
}

std::vector<KeyPlace> treadlePage() {
    std::vector<KeyPlace> keys;
    const int pedals[] = {16, 32, 48};
    // Pedals 16, 32 and 48 stand 150 apart from x 73, each 100 by 180.
    for (int i = 0; i < 3; ++i)
        keys.push_back({pedals[i], 73 + i * 150, 60, 100, 180, KeyForm::Pedal});
    return keys;
}

std::vector<KeyPlace> contactBoxPage() {
    std::vector<KeyPlace> keys;
    // The top row runs from key 11 down to 6, left to right, and the bottom row from 5 down to 0
    // beneath it.
    for (int i = 0; i < 6; ++i)
        addKey(keys, 11 - i, 133 + i * KeyPitch, 80, KeyForm::Circle);
    for (int i = 0; i < 6; ++i)
        addKey(keys, 5 - i, 133 + i * KeyPitch, 200, KeyForm::Circle);
    return keys;
}

std::vector<KeyPlace> grid128Page() {
    std::vector<KeyPlace> keys;
    // Eight rows of sixteen small keys are numbered row × 16 + column, giving keys 0 to 127 and
    // filling all of presentKeys' 128 flags.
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
    // Built on the first call and kept. The order is Pad20, three bank-style pages (full block,
    // block rows 3 and 4 only, rows 0 and 1 only), Treadle, ContactBox, Grid128, Row16 and LCD.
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
    // at() throws std::out_of_range for a page outside 0 to 8.
    return pages.at(static_cast<std::size_t>(page));
}

std::array<bool, 128> presentKeys(int type) {
    std::array<bool, 128> present{};
    for (const KeyPlace& k : pageKeys(pageOfDevice(type)))
        present[static_cast<std::size_t>(k.key)] = true;
    // The JoyPad's keys 58 to 63 have no place on its page but still count as present.
    if (type == JoyPad)
        for (int k = 58; k <= 63; ++k)
            present[static_cast<std::size_t>(k)] = true;
    // On the JogPad, keys 58 to 89 are added, which takes in the shuttle keys 60 to 89.
    if (type == JogPad)
        for (int k = 58; k <= 89; ++k)
            present[static_cast<std::size_t>(k)] = true;
    return present;
}

// For the JoyPad and JogPad the result is one past the highest key number (63 and 89), not the
// number of keys drawn; other types count their page's keys.
int KeyCount(int type) {
    if (type == JoyPad)
        return 64;
    if (type == JogPad)
        return 90;
    return static_cast<int>(pageKeys(pageOfDevice(type)).size());
}

} // namespace designer

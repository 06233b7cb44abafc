/*
 * Translates product ids into device types and into the report byte offsets that hold the unit id
 * and the switch bit, and builds a table from a type and two report indexes to a key number. Every
 * product lookup returns -1 for an unknown id. The three LCD product ids share one type, and
 * recordedProductId collapses them to the first so they also share offsets. KeyMap and the shuttle
 * and joystick key arrays are built once at static initialisation and are const afterwards.
 */
#include "manager/key_maps.h"

#include "qvbus/public.h"

namespace manager {

int deviceTypeForProduct(int productId) {
    switch (productId) {
    case qvbus::JogPadProductId:
        return JogPad;
    case qvbus::JoyPadProductId:
        return JoyPad;
    case qvbus::TreadleProductId:
        return Treadle;
    case qvbus::TreadlePedalsProductId:
        return TreadlePedals;
    case qvbus::ContactBoxProductId:
        return ContactBox;
    case qvbus::Grid128ProductId:
        return Grid128;
    case qvbus::Row16ProductId:
        return Row16;
    case qvbus::Pad20ProductId:
        return Pad20;
    case qvbus::Bank58ProductId:
        return Bank58;
    case qvbus::LcdProductId:
    case qvbus::LcdProductId2:
    case qvbus::LcdProductId3:
        return Lcd;
    default:
        return -1;
    }
}

int recordedProductId(int productId) {
    return productId == qvbus::LcdProductId2 || productId == qvbus::LcdProductId3
               ? qvbus::LcdProductId
               : productId;
}

int unitIdByte(int productId) {
    switch (productId) {
    case qvbus::JogPadProductId:
    case qvbus::JoyPadProductId:
        return 13;
    case qvbus::TreadleProductId:
    case qvbus::TreadlePedalsProductId:
    case qvbus::ContactBoxProductId:
    case qvbus::Grid128ProductId:
        return 17;
    case qvbus::Row16ProductId:
    case qvbus::Pad20ProductId:
    case qvbus::Bank58ProductId:
        return 10;
    case qvbus::LcdProductId:
        return 31;
    default:
        return -1;
    }
}

int switchByte(int productId) {
    switch (productId) {
    case qvbus::JogPadProductId:
    case qvbus::JoyPadProductId:
        return 14;
    case qvbus::TreadleProductId:
    case qvbus::TreadlePedalsProductId:
    case qvbus::ContactBoxProductId:
    case qvbus::Grid128ProductId:
        return 18;
    case qvbus::Row16ProductId:
    case qvbus::Pad20ProductId:
    case qvbus::Bank58ProductId:
        return 11;
    case qvbus::LcdProductId:
        // The LCD has no switch byte; zero makes the enumeration read no switch bit, since it only
        // reads offsets above zero.
        return 0;
    default:
        return -1;
    }
}

namespace {

KeyMapTable buildKeyMap() {
    // -1 marks a position with no key; every entry not set below stays so.
    KeyMapTable m;
    for (auto& type : m)
        for (auto& bit : type)
            bit.fill(-1);

    // Five by four positions: m[Pad20][2][3] = 4 * 2 + 2 = 10, keys 0..19.
    for (int b = 0; b <= 4; ++b)
        for (int B = 1; B <= 4; ++B)
            m[Pad20][b][B] = 4 * b + (B - 1);

    // The Bank58's numbering; the JoyPad and JogPad carry it three bytes further on.
    auto bank58 = [&m](int type, int shift) {
        // Four blocks of consecutive keys: first index 2..6 with second 3..6 gives 0..19, first
        // 0..1 with second 1..9 gives 20..37, first 2..6 with second 1..2 gives 38..47 and with
        // 7..8 gives 48..57.
        for (int b = 2; b <= 6; ++b)
            for (int B = 3; B <= 6; ++B)
                m[type][b][B + shift] = 4 * (b - 2) + (B - 3);
        for (int b = 0; b <= 1; ++b)
            for (int B = 1; B <= 9; ++B)
                m[type][b][B + shift] = 20 + 9 * b + (B - 1);
        for (int b = 2; b <= 6; ++b)
            for (int B = 1; B <= 2; ++B)
                m[type][b][B + shift] = 38 + 2 * (b - 2) + (B - 1);
        for (int b = 2; b <= 6; ++b)
            for (int B = 7; B <= 8; ++B)
                m[type][b][B + shift] = 48 + 2 * (b - 2) + (B - 7);
    };
    bank58(Bank58, 0);
    bank58(JoyPad, 3);
    bank58(JogPad, 3);
    // The jog pad's own two keys sit at second index 2, below the shifted range that starts at 4,
    // so they overlap nothing.
    m[JogPad][0][2] = 59;
    m[JogPad][1][2] = 58;

    // Eight by sixteen positions, keys 0..127.
    for (int type : {Treadle, Grid128})
        for (int b = 0; b <= 7; ++b)
            for (int B = 1; B <= 16; ++B)
                m[type][b][B] = 16 * b + (B - 1);

    for (int B = 1; B <= 12; ++B)
        m[ContactBox][0][B] = B - 1;

    for (int b = 0; b <= 3; ++b)
        for (int B = 1; B <= 4; ++B)
            m[Row16][b][B] = 4 * b + (B - 1);

    // No product id gives type 9; its map is kept as it always was.
    for (int b = 0; b <= 7; ++b)
        for (int B = 8; B <= 12; ++B)
            m[9][b][B] = 8 * (B - 8) + b;
    for (int b = 0; b <= 3; ++b)
        m[9][b][13] = 40 + b;

    m[TreadlePedals][1][1] = 16;
    m[TreadlePedals][2][1] = 32;
    m[TreadlePedals][3][1] = 48;

    // Keys 0..15 with the first index varying fastest: m[Lcd][5][2] = 5 + 8 = 13.
    for (int b = 0; b <= 7; ++b)
        for (int B = 1; B <= 2; ++B)
            m[Lcd][b][B] = b + 8 * (B - 1);
    return m;
}

// Fills 15 consecutive key numbers and leaves the last two entries zero.
std::array<int, 17> shuttleKeys(int first) {
    std::array<int, 17> keys{};
    for (int i = 0; i < 15; ++i)
        keys[i] = first + i;
    return keys;
}

} // namespace

const KeyMapTable KeyMap = buildKeyMap();
// Enter keys are 60..74 and Return keys 75..89; DecodeShuttle indexes them by position + 7.
const std::array<int, 17> ShuttleEnterKeys = shuttleKeys(60);
const std::array<int, 17> ShuttleReturnKeys = shuttleKeys(75);
const std::array<int, 6> JoystickDirectionKeys = {62, 63, 61, 58, 60, 59};
const std::array<int, TableTypeCount> ProgSwitchByte = {0,  11, 11, 14, 14, 18,
                                                        18, 18, 11, 0,  18, 0};

} // namespace manager

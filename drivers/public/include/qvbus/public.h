#pragma once

// The contract between the keypads, the bus driver QvBus with its virtual devices, and the
// programs of user mode: the vendor and product ids, the bus's device interface and bus type,
// its report I/O controls and the three reports they carry. The drivers and the bus library, the
// device library, the keypad simulator, the kernel host, the manager and the designer all
// include this one header, so a number here is the number everywhere. Plain C++ only: user mode
// has no kernel types.

#include <array>
#include <cstddef>
#include <cstdint>

namespace qvbus {

// ---------------------------------------------------------------- vendor and products

// The keypads' vendor, which the virtual devices share.
constexpr std::uint16_t VendorId = 0x0D9A;

// The bus's children, the virtual HID devices (hardware ID "QVBUS\VID_0D9A&PID_0021", ...).
constexpr std::uint16_t KeyboardProductId = 0x0021;
constexpr std::uint16_t MouseProductId = 0x0022;
constexpr std::uint16_t JoystickProductId = 0x0024;

// The keypads, as the device library lists them.
constexpr std::uint16_t JogPadProductId = 0x0241;
constexpr std::uint16_t JoyPadProductId = 0x0251;
constexpr std::uint16_t TreadleProductId = 0x0261;
constexpr std::uint16_t TreadlePedalsProductId = 0x0268; // the Treadle of device type 10
constexpr std::uint16_t ContactBoxProductId = 0x0269;
constexpr std::uint16_t Grid128ProductId = 0x026A;
constexpr std::uint16_t Row16ProductId = 0x0271;
constexpr std::uint16_t Pad20ProductId = 0x0281;
constexpr std::uint16_t Bank58ProductId = 0x0291;
// The LCD pad comes with three ids; the manager records the other two as the first.
constexpr std::uint16_t LcdProductId = 0x0301;
constexpr std::uint16_t LcdProductId2 = 0x0302;
constexpr std::uint16_t LcdProductId3 = 0x0303;

// Keypads still in the older configuration, reached with vendor requests; switched over, each
// comes back as the keypad its name says.
constexpr std::uint16_t LegacyRow16ProductId = 0x0273;
constexpr std::uint16_t LegacyJogPadProductId = 0x0243;
constexpr std::uint16_t LegacyJoyPadProductId = 0x0254;
constexpr std::uint16_t LegacyTreadleProductId = 0x0264;
inline constexpr std::uint16_t LegacyProductIds[] = {LegacyRow16ProductId, LegacyJogPadProductId,
                                                     LegacyJoyPadProductId, LegacyTreadleProductId};

// ---------------------------------------------------------------- the bus device

// A GUID by its four fields, the layout every GUID type has.
struct Guid {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

// {8D62EF06-591F-47D8-94C0-7B3CE03E4FA7}: user mode opens the bus device through it.
inline constexpr Guid VirtualBusInterfaceGuid = {
    0x8D62EF06, 0x591F, 0x47D8, {0x94, 0xC0, 0x7B, 0x3C, 0xE0, 0x3E, 0x4F, 0xA7}};
// {EB4D6E90-7860-11D4-9E10-000102652A23}: the bus type its children report.
inline constexpr Guid VirtualBusTypeGuid = {
    0xEB4D6E90, 0x7860, 0x11D4, {0x9E, 0x10, 0x00, 0x01, 0x02, 0x65, 0x2A, 0x23}};

// The bus device's type in its I/O control codes.
constexpr std::uint32_t FILE_DEVICE_VIRTUAL_BUS = 0x8000;

// An I/O control of the bus device, buffered, open to any access, as CTL_CODE builds it.
constexpr std::uint32_t BusIoControl(std::uint32_t function) {
    return (FILE_DEVICE_VIRTUAL_BUS << 16) | (function << 2);
}

// Each hands one whole report, its input buffer exactly the report's size, to the child.
constexpr std::uint32_t IOCTL_SET_KEYBOARD_REPORT = BusIoControl(0x807);
constexpr std::uint32_t IOCTL_SET_MOUSE_REPORT = BusIoControl(0x808);
constexpr std::uint32_t IOCTL_SET_JOYSTICK_REPORT = BusIoControl(0x809);
static_assert(IOCTL_SET_KEYBOARD_REPORT == 0x8000201C);
static_assert(IOCTL_SET_MOUSE_REPORT == 0x80002020);
static_assert(IOCTL_SET_JOYSTICK_REPORT == 0x80002024);

// ---------------------------------------------------------------- the reports

// The keyboard input report of the HID boot protocol, without a report ID.
struct KeyboardReport {
    std::uint8_t modifiers; // bit n: the modifier of usage FirstModifierUsage + n
    std::uint8_t reserved;
    std::uint8_t keys[6]; // usages of the keys down, 0 for none
};
static_assert(sizeof(KeyboardReport) == 8);
static_assert(offsetof(KeyboardReport, keys) == 2);
// The keyboard usages that are modifier bits rather than keys: Left Control to Right GUI.
constexpr int FirstModifierUsage = 0xE0;
constexpr int LastModifierUsage = 0xE7;

// The mouse report: buttons, then relative steps of -127..127.
struct MouseReport {
    std::uint8_t buttons;
    std::int8_t x;
    std::int8_t y;
    std::int8_t wheel;
};
static_assert(sizeof(MouseReport) == 4);
constexpr std::uint8_t LeftButton = 0x01;
constexpr std::uint8_t RightButton = 0x02;
constexpr std::uint8_t MiddleButton = 0x04;

// The joystick report: five axes of 0..255, the hat, and 16 buttons.
struct JoystickReport {
    std::uint8_t axes[5];       // X, Y, Z, Z rotation, slider
    std::uint8_t hatAndButtons; // low nibble the hat (0 up, clockwise by 45 degrees to 7;
                                // HatCentred), high nibble buttons 1-4
    std::uint8_t buttons5To12;
    std::uint8_t buttons13To16; // low nibble
};
static_assert(sizeof(JoystickReport) == 8);
static_assert(offsetof(JoystickReport, hatAndButtons) == 5);
constexpr std::uint8_t AxisCentred = 0x80;
constexpr std::uint8_t HatCentred = 0x08;

constexpr std::size_t KeyboardReportSize = sizeof(KeyboardReport);
constexpr std::size_t MouseReportSize = sizeof(MouseReport);
constexpr std::size_t JoystickReportSize = sizeof(JoystickReport);

// The joystick at rest: every axis centred, the hat centred, no button down. The bus driver's
// joystick starts with it, and the manager sends it when it starts.
inline constexpr std::array<std::uint8_t, JoystickReportSize> NeutralJoystickReport = {
    AxisCentred, AxisCentred, AxisCentred, AxisCentred, AxisCentred, HatCentred, 0x00, 0x00};

} // namespace qvbus

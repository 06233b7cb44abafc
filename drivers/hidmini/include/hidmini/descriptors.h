#pragma once

// The report descriptors of the three virtual HID devices. The minidriver serves one of them
// per build; the kernel host hands the same bytes to /dev/uhid, so applications see exactly
// what the HID class stand-in parsed.

#include "qvbus/public.h"

#include <array>
#include <cstdint>

namespace hidmini {

// The devices' vendor and product ids are qvbus/public.h's; their version is the minidriver's.
constexpr std::uint16_t VersionNumber = 0x0100;

// clang-format off

// QvJoy: eight bytes of input, no report ID, the layout of the joystick report.
inline constexpr std::array<std::uint8_t, 70> JoystickReportDescriptor = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x04,        // Usage (Joystick)
    0xA1, 0x01,        // Collection (Application)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x05,        //   Report Count (5)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x35, 0x00,        //   Physical Minimum (0)
    0x46, 0xFF, 0x00,  //   Physical Maximum (255)
    0x09, 0x30,        //   Usage (X)
    0x09, 0x31,        //   Usage (Y)
    0x09, 0x32,        //   Usage (Z)
    0x09, 0x35,        //   Usage (Rz)
    0x09, 0x36,        //   Usage (Slider)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)       bytes 0-4
    0x75, 0x04,        //   Report Size (4)
    0x95, 0x01,        //   Report Count (1)
    0x25, 0x07,        //   Logical Maximum (7)
    0x46, 0x3B, 0x01,  //   Physical Maximum (315)
    0x65, 0x14,        //   Unit (English Rotation: degrees)
    0x09, 0x39,        //   Usage (Hat Switch)
    0x81, 0x42,        //   Input (Data, Variable, Absolute, Null) low nibble of byte 5
    0x65, 0x00,        //   Unit (None)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x10,        //   Report Count (16)
    0x25, 0x01,        //   Logical Maximum (1)
    0x45, 0x01,        //   Physical Maximum (1)
    0x05, 0x09,        //   Usage Page (Button)
    0x19, 0x01,        //   Usage Minimum (Button 1)
    0x29, 0x10,        //   Usage Maximum (Button 16)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)       buttons 1-16
    0x95, 0x04,        //   Report Count (4)
    0x81, 0x01,        //   Input (Constant)                       padding
    0xC0,              // End Collection
};

// QvMou: four bytes of input, no report ID, the layout of the mouse report.
inline constexpr std::array<std::uint8_t, 52> MouseReportDescriptor = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x02,        // Usage (Mouse)
    0xA1, 0x01,        // Collection (Application)
    0x09, 0x01,        //   Usage (Pointer)
    0xA1, 0x00,        //   Collection (Physical)
    0x05, 0x09,        //     Usage Page (Button)
    0x19, 0x01,        //     Usage Minimum (Button 1)
    0x29, 0x05,        //     Usage Maximum (Button 5)
    0x15, 0x00,        //     Logical Minimum (0)
    0x25, 0x01,        //     Logical Maximum (1)
    0x95, 0x05,        //     Report Count (5)
    0x75, 0x01,        //     Report Size (1)
    0x81, 0x02,        //     Input (Data, Variable, Absolute)     buttons, byte 0
    0x95, 0x01,        //     Report Count (1)
    0x75, 0x03,        //     Report Size (3)
    0x81, 0x01,        //     Input (Constant)                     padding
    0x05, 0x01,        //     Usage Page (Generic Desktop)
    0x09, 0x30,        //     Usage (X)
    0x09, 0x31,        //     Usage (Y)
    0x09, 0x38,        //     Usage (Wheel)
    0x15, 0x81,        //     Logical Minimum (-127)
    0x25, 0x7F,        //     Logical Maximum (127)
    0x75, 0x08,        //     Report Size (8)
    0x95, 0x03,        //     Report Count (3)
    0x81, 0x06,        //     Input (Data, Variable, Relative)     bytes 1-3
    0xC0,              //   End Collection
    0xC0,              // End Collection
};

// Our keyboard minidriver: the boot keyboard's eight-byte input report without a report ID.
// The key array takes every keyboard usage up to the modifiers, so any usage a macro holds
// reaches the applications. No LED output: nothing would show it.
inline constexpr std::array<std::uint8_t, 46> KeyboardReportDescriptor = {
    0x05, 0x01,        // Usage Page (Generic Desktop)
    0x09, 0x06,        // Usage (Keyboard)
    0xA1, 0x01,        // Collection (Application)
    0x05, 0x07,        //   Usage Page (Keyboard)
    0x19, 0xE0,        //   Usage Minimum (Left Control)
    0x29, 0xE7,        //   Usage Maximum (Right GUI)
    0x15, 0x00,        //   Logical Minimum (0)
    0x25, 0x01,        //   Logical Maximum (1)
    0x75, 0x01,        //   Report Size (1)
    0x95, 0x08,        //   Report Count (8)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)       modifier bits, byte 0
    0x95, 0x01,        //   Report Count (1)
    0x75, 0x08,        //   Report Size (8)
    0x81, 0x01,        //   Input (Constant)                       byte 1
    0x95, 0x06,        //   Report Count (6)
    0x75, 0x08,        //   Report Size (8)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xE7, 0x00,  //   Logical Maximum (231)
    0x05, 0x07,        //   Usage Page (Keyboard)
    0x19, 0x00,        //   Usage Minimum (0)
    0x29, 0xE7,        //   Usage Maximum (Right GUI)
    0x81, 0x00,        //   Input (Data, Array)                    six key usages, bytes 2-7
    0xC0,              // End Collection
};

// clang-format on

// The HID descriptor the minidriver answers: length 9, type HID, version 1.00, country 0, one
// report descriptor of the given length.
template <std::size_t N>
constexpr std::array<std::uint8_t, 9> HidDescriptorFor(const std::array<std::uint8_t, N>&) {
    static_assert(N <= 0xFFFF);
    return {0x09, 0x21, 0x00, 0x01, 0x00, 0x01, 0x22, std::uint8_t(N & 0xFF), std::uint8_t(N >> 8)};
}

} // namespace hidmini

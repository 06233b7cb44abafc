#pragma once

// What the HID class needs to know of a report descriptor before it reads from a device: the
// length of each input report and what kind of device the top-level collection names.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace hidclass {

struct ReportDescriptorInfo {
    // Top-level application collection, e.g. Generic Desktop (1) / Keyboard (6).
    std::uint16_t topUsagePage = 0;
    std::uint16_t topUsage = 0;
    // True when any main item is preceded by a Report ID; every report then starts with its ID.
    bool usesReportIds = false;
    // Input bits per report ID (ID 0 when the descriptor uses none).
    std::map<std::uint8_t, std::uint32_t> inputBits;

    // Bytes a read buffer needs for the input report with this ID, the ID byte included when
    // the device uses IDs; 0 for a report the descriptor does not declare.
    std::uint32_t inputReportLength(std::uint8_t reportId = 0) const;
    // The longest input report: the size of the class's read buffer.
    std::uint32_t maxInputReportLength() const;
};

// Parses short and long items. Returns nothing for a descriptor the class cannot trust:
// a truncated item, an unbalanced collection, Pop without Push, a Report ID of 0, a report
// longer than a read buffer may be, an input report of no bits, or no input at all. `error`
// (when given) says why.
std::optional<ReportDescriptorInfo> ParseReportDescriptor(std::span<const std::uint8_t> bytes,
                                                          std::string* error = nullptr);

// "keyboard", "mouse", "joystick" (also gamepads) or "hid" for any other top-level collection.
const char* DeviceKindName(const ReportDescriptorInfo& info);

} // namespace hidclass

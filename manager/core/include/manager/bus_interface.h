#pragma once

// The bus library as the manager's core reaches it: the three reports it hands to the bus
// driver, and the library's entry points.

#include "qvbus/public.h"

#include <array>
#include <cstdint>

namespace manager {

using KeyboardReportBytes = std::array<std::uint8_t, qvbus::KeyboardReportSize>;
using MouseReportBytes = std::array<std::uint8_t, qvbus::MouseReportSize>;
using JoystickReportBytes = std::array<std::uint8_t, qvbus::JoystickReportSize>;

// The bus library's four entry points. Each Set call hands one whole report over and reads it
// only during the call.
class BusLibrary {
public:
    virtual ~BusLibrary() = default;
    virtual std::int32_t SetHIDKeystateQVE(const std::uint8_t* report) = 0; // KeyboardReportBytes
    virtual std::int32_t SetHIDMouseQVE(const std::uint8_t* report) = 0;    // MouseReportBytes
    // 0 means the report did not reach the bus driver.
    virtual std::int32_t SetHIDJoystickQVE(const std::uint8_t* report) = 0; // JoystickReportBytes
    // Copies the text of the last failure, NUL-terminated, into at most `size` bytes.
    virtual void GetLastErrorMessage(char* buffer, std::int32_t size) = 0;
};

} // namespace manager

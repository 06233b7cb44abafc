#pragma once

// The bus library's exports (libQvBusDLL.so), looked up by name. Each Set call hands one
// report to the bus device and returns nonzero when the device took it, 0 on any failure,
// which leaves a text for GetLastErrorMessage. The report is read only during the call.

#include <cstdint>

extern "C" {
std::int32_t SetHIDKeystateQVE(const std::uint8_t* report); // 8-byte keyboard report
std::int32_t SetHIDMouseQVE(const std::uint8_t* report);    // 4-byte mouse report
std::int32_t SetHIDJoystickQVE(const std::uint8_t* report); // 8-byte joystick report
// Copies the text of the last failure, zero-terminated, into `buffer` of `size` bytes;
// returns the number of characters copied.
std::int32_t GetLastErrorMessage(char* buffer, std::int32_t size);
}

namespace qvbus {
using SetReportFunction = std::int32_t (*)(const std::uint8_t*);
using GetLastErrorMessageFunction = std::int32_t (*)(char*, std::int32_t);
constexpr const char* LibraryFileName = "libQvBusDLL.so";
} // namespace qvbus

#pragma once

// The bus library's exports (libQvBusDLL.so), looked up by name. Each Set call hands one
// report to the bus device and returns nonzero when the device took it, 0 on any failure,
// which leaves a text for GetLastErrorMessage. The report is read only during the call.
// A bus device that leaves a request unanswered within the limit is taken as not answering:
// later calls fail at once until it answers again.

#include <cstdint>

extern "C" {
std::int32_t SetHIDKeystateQVE(const std::uint8_t* report); // 8-byte keyboard report
std::int32_t SetHIDMouseQVE(const std::uint8_t* report);    // 4-byte mouse report
std::int32_t SetHIDJoystickQVE(const std::uint8_t* report); // 8-byte joystick report
// Copies the text of the last failure, zero-terminated, into `buffer` of `size` bytes;
// returns the number of characters copied.
std::int32_t GetLastErrorMessage(char* buffer, std::int32_t size);
// Whether the reports reach applications through /dev/uhid: a qvbus::UhidStatus as the kernel
// host tells it, or 0 when it tells none (an older host, or none reached; a hung one is waited
// for as long as for a report, and not again until it answers). Not one of the maker's entries:
// callers look it up optionally.
std::int32_t GetUhidStatusQVE();
}

namespace qvbus {
using SetReportFunction = std::int32_t (*)(const std::uint8_t*);
using GetLastErrorMessageFunction = std::int32_t (*)(char*, std::int32_t);
using GetUhidStatusFunction = std::int32_t (*)();
constexpr const char* LibraryFileName = "libQvBusDLL.so";
} // namespace qvbus

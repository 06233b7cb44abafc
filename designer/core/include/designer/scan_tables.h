#pragma once

// Conversion between keyboard scan codes and USB HID keyboard usages (usage page 0x07).
// Scan codes are in the keyboard device's numbering: the set-1 make code, plus 0x80 for the
// keys sent with the E0 prefix, and 0xC5 for Pause.

#include <array>
#include <cstdint>

namespace designer {

// Indexed by scan code 0 to 221; the key's usage, or 0 where the key has none.
extern const std::array<std::uint16_t, 222> ScanToHid;
// Indexed by usage 0 to 231; the usage's scan code, or 0.
extern const std::array<std::uint16_t, 232> HidToScan;

// The tables read from outside input (a code string, a captured key): anything beyond a table
// reads as no key.
std::uint16_t UsageOfScan(unsigned scan);
std::uint16_t ScanOfUsage(unsigned usage);

// The keys of the main block's rows of digits, letters and punctuation, which show the
// character the keyboard layout gives them; every other key shows its name.
bool IsPrintableScan(unsigned scan);

} // namespace designer

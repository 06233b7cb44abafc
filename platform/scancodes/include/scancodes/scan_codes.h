#pragma once

// The keyboard device numbers its keys by scan code: the set-1 make code, plus 0x80 for the keys
// sent with the E0 prefix, and 0xC5 for Pause. Linux numbers them by input key code (evdev), and
// X11 by key code, which is the Linux code + 8. The one table between the two numberings lives
// in scan_codes.cpp.

#include <cstdint>

namespace scancodes {

// The Linux input key code of a scan code; 0 for a scan code no key of ours sends.
unsigned linuxKeyOfScan(unsigned scan);
// The scan code of a Linux input key code; 0 for a key with no scan code.
std::uint8_t scanOfLinuxKey(unsigned code);
// The scan code of an X11 key code (Linux code + 8); 0 for a key with no scan code.
std::uint8_t scanOfX11Keycode(unsigned keycode);

} // namespace scancodes

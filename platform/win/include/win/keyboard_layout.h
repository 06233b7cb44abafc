#pragma once

// The keyboard layout: which character a key gives. Keys are named by their scan code in the
// keyboard device's numbering (the set-1 make code, plus 0x80 for the keys sent with the E0
// prefix, 0xC5 for Pause); the layout itself is compiled by libxkbcommon.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace win {

// The names that select a layout (the usual rules, model, layout, variant and options).
struct KeyboardLayoutNames {
    std::string rules;
    std::string model;
    std::string layout;
    std::string variant;
    std::string options;

    bool operator==(const KeyboardLayoutNames&) const = default;
};

// The layout of the desktop's settings: the XKB_DEFAULT_* variables when XKB_DEFAULT_LAYOUT is
// set, else the system's keyboard configuration file (XKBLAYOUT and friends), else "us".
KeyboardLayoutNames
desktopKeyboardLayout(const std::filesystem::path& keyboardDefaults = "/etc/default/keyboard");

// The evdev key code of a scan code, or 0 for a scan code no key of a PC keyboard sends.
unsigned scanCodeToEvdev(unsigned scan);

class KeyboardLayout {
public:
    // Compiles the layout; nothing when the names give no keymap.
    static std::unique_ptr<KeyboardLayout> load(const KeyboardLayoutNames& names);
    ~KeyboardLayout();
    KeyboardLayout(const KeyboardLayout&) = delete;
    KeyboardLayout& operator=(const KeyboardLayout&) = delete;

    // The character the key gives with no modifier down, as a Latin-1 byte; a dead key gives
    // its spacing accent. 0 when the key gives no character or one outside Latin-1.
    unsigned char charOf(unsigned scan) const;

private:
    KeyboardLayout(xkb_context* context, xkb_keymap* keymap, xkb_state* state);
    xkb_context* context_;
    xkb_keymap* keymap_;
    xkb_state* state_;
};

// charOf in the current layout (desktopKeyboardLayout(), read again at each call so that a
// change of the settings takes effect; an unknown layout falls back to "us").
unsigned char scanCodeToChar(unsigned scan);

} // namespace win

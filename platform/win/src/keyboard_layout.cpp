/*
 * Resolves the desktop's xkb layout names and maps PC scan codes to the character the unshifted
 * key produces. The names come from the XKB_DEFAULT_* environment variables when a layout is set
 * there, else from a shell-style defaults file, else the us layout. KeyboardLayout owns an xkb
 * context, keymap and state built from those names. scanCodeToChar keeps one loaded layout and
 * reloads it whenever the resolved names change, falling back to us when a load fails.
 */
#include "win/keyboard_layout.h"

#include "scancodes/scan_codes.h"

#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

namespace win {
namespace {

// evdev numbers xkb's keycodes from 8 up.
constexpr unsigned EvdevToXkbOffset = 8;

// An unset variable and an empty one both give an empty string.
std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// One VAR="value" line of a shell-style settings file; quotes are optional.
std::optional<std::string> settingValue(const std::string& line, const std::string& var) {
    // Leading blanks are allowed, but '=' must follow the name directly. For example, `
    // XKBLAYOUT="de"` gives de, while `XKBLAYOUT = de` and `XKBLAYOUTS=de` give nullopt.
    std::size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line.compare(i, var.size(), var) != 0)
        return std::nullopt;
    i += var.size();
    if (i >= line.size() || line[i] != '=')
        return std::nullopt;
    std::string value = line.substr(i + 1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.pop_back();
    // Quotes are removed only when the same quote character ends the value too.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

// The spacing form of a dead key, as a layout shows it on the key cap.
unsigned char deadKeyChar(xkb_keysym_t sym) {
    // Returns a Latin-1 byte, or 0 for any other dead key.
    switch (sym) {
    case XKB_KEY_dead_grave:
        return '`';
    case XKB_KEY_dead_acute:
        return 0xB4;
    case XKB_KEY_dead_circumflex:
        return '^';
    case XKB_KEY_dead_tilde:
        return '~';
    case XKB_KEY_dead_diaeresis:
        return 0xA8;
    case XKB_KEY_dead_cedilla:
        return 0xB8;
    case XKB_KEY_dead_abovering:
        return 0xB0;
    case XKB_KEY_dead_macron:
        return 0xAF;
    default:
        return 0;
    }
}

} // namespace

// The rules always come from the environment, even when the file supplies the rest. A layout in
// the environment wins outright.
KeyboardLayoutNames desktopKeyboardLayout(const std::filesystem::path& keyboardDefaults) {
    KeyboardLayoutNames names;
    names.rules = envOr("XKB_DEFAULT_RULES");
    if (!envOr("XKB_DEFAULT_LAYOUT").empty()) {
        names.model = envOr("XKB_DEFAULT_MODEL");
        names.layout = envOr("XKB_DEFAULT_LAYOUT");
        names.variant = envOr("XKB_DEFAULT_VARIANT");
        names.options = envOr("XKB_DEFAULT_OPTIONS");
        return names;
    }
    if (std::ifstream in(keyboardDefaults); in) {
        KeyboardLayoutNames file;
        // When a variable appears on more than one line, the last line wins.
        for (std::string line; std::getline(in, line);) {
            if (auto v = settingValue(line, "XKBMODEL"))
                file.model = *v;
            else if (auto v = settingValue(line, "XKBLAYOUT"))
                file.layout = *v;
            else if (auto v = settingValue(line, "XKBVARIANT"))
                file.variant = *v;
            else if (auto v = settingValue(line, "XKBOPTIONS"))
                file.options = *v;
        }
        // The file is used only if it names a layout.
        if (!file.layout.empty()) {
            file.rules = names.rules;
            return file;
        }
    }
    // The fallback keeps only the rules from the environment.
    names.layout = "us";
    return names;
}

unsigned scanCodeToEvdev(unsigned scan) {
    return scancodes::linuxKeyOfScan(scan);
}

KeyboardLayout::KeyboardLayout(xkb_context* context, xkb_keymap* keymap, xkb_state* state)
    : context_(context), keymap_(keymap), state_(state) {}

// Released in the reverse order of creation.
KeyboardLayout::~KeyboardLayout() {
    xkb_state_unref(state_);
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

// Each failure releases whatever was already created and returns nullptr.
std::unique_ptr<KeyboardLayout> KeyboardLayout::load(const KeyboardLayoutNames& names) {
    // The names are already resolved from the settings: keep libxkbcommon from reading the
    // environment a second time.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    // Empty strings become null, so libxkbcommon uses its defaults for those fields.
    const auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    const xkb_rule_names rmlvo{orNull(names.rules), orNull(names.model), orNull(names.layout),
                               orNull(names.variant), orNull(names.options)};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &rmlvo, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        xkb_context_unref(context);
        return nullptr;
    }
    // The object takes ownership of all three references.
    return std::unique_ptr<KeyboardLayout>(new KeyboardLayout(context, keymap, state));
}

unsigned char KeyboardLayout::charOf(unsigned scan) const {
    const unsigned evdev = scanCodeToEvdev(scan);
    // 0 means the scan code has no evdev key.
    if (evdev == 0)
        return 0;
    // A fresh state has no modifier and no lock active: the unshifted level of the first group.
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, evdev + EvdevToXkbOffset);
    if (sym == XKB_KEY_NoSymbol)
        return 0;
    // xkb_keysym_to_utf32 gives 0 for keysyms with no character, such as dead keys, which are then
    // looked up in deadKeyChar.
    const std::uint32_t ch = xkb_keysym_to_utf32(sym);
    if (ch == 0)
        return deadKeyChar(sym);
    // Only code points up to 0xFF fit in the returned byte; any larger one gives 0.
    return ch <= 0xFF ? static_cast<unsigned char>(ch) : 0;
}

// The names are resolved on every call, reading the environment and the file, before the mutex is
// taken.
unsigned char scanCodeToChar(unsigned scan) {
    static std::mutex mutex;
    static std::optional<KeyboardLayoutNames> loadedNames;
    static std::unique_ptr<KeyboardLayout> layout;

    const KeyboardLayoutNames names = desktopKeyboardLayout();
    std::lock_guard lock(mutex);
    // The first call always loads, because loadedNames starts empty.
    if (names != loadedNames) {
        layout = KeyboardLayout::load(names);
        // The fallback keeps the resolved rules but drops model, variant and options.
        if (!layout)
            layout = KeyboardLayout::load(KeyboardLayoutNames{names.rules, "", "us", "", ""});
        loadedNames = names;
    }
    // If both loads fail, every scan code gives 0 until the names change.
    return layout ? layout->charOf(scan) : 0;
}

} // namespace win

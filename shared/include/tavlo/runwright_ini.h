#pragma once

// Runwright.ini, the manager's settings file, as both programs reach it: its sections live in
// the registry through the profile-file mapping, and every writer maps a section before it
// writes there. The manager saves all its sections; the designer writes single [Devices] and
// [Layouts] entries when it assigns a layout.

#include "win/registry.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavlo {

constexpr const char* SettingsFileName = "Runwright.ini";
constexpr const char* IniMappingKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\Runwright.ini";
constexpr const char* RunwrightKey = "Software\\Corvany\\Runwright";
// Errors about the manager's settings carry the manager's title, whichever program shows them.
constexpr const char* SettingsCaption = "Tavlo Runwright";

// The registry calls the settings make, so that a test can make one of them fail.
class SettingsRegistry {
public:
    virtual ~SettingsRegistry() = default;
    virtual win::RegStatus openKey(win::RegKey& key, win::Hive hive, std::string_view path,
                                   bool create) {
        return key.open(hive, path, create);
    }
    virtual win::RegStatus setString(win::RegKey& key, std::string_view name, std::string_view text,
                                     std::uint32_t byteCount) {
        return key.setString(name, text, byteCount);
    }
    virtual win::RegStatus setDword(win::RegKey& key, std::string_view name, std::uint32_t value) {
        return key.setDword(name, value);
    }
};

// The process's registry, as it is.
SettingsRegistry& plainSettingsRegistry();

// Maps `section` of Runwright.ini into the registry: the mapping value under the IniFileMapping
// key (created when missing), the Runwright key, the profile cache flushed. A failing step
// shows its message and gives false.
bool MapSettingsSection(const std::string& section,
                        SettingsRegistry& registry = plainSettingsRegistry());

// The name of one physical device in every setting: "PID" + product id + "ID" + unit ID, both
// in decimal.
std::string DeviceKey(int productId, int unitId);

} // namespace tavlo

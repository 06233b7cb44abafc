/*
 * Maps a settings section into the registry through the given registry interface and builds the
 * per-device setting name. Each step stops at its first failure with a message box.
 */
#include "tavlo/runwright_ini.h"

#include "vcl/services.h"
#include "win/profile.h"

namespace tavlo {

namespace {

void box(const std::string& text) {
    vcl::messageBox(text, SettingsCaption, vcl::Buttons::OK);
}

} // namespace

SettingsRegistry& plainSettingsRegistry() {
    // One shared instance whose calls go straight to the key methods.
    static SettingsRegistry registry;
    return registry;
}

bool MapSettingsSection(const std::string& section, SettingsRegistry& registry) {
    win::RegKey mapping;
    // Steps run in order: mapping key, mapping value, settings key, then the cache flush. A
    // failure after the first step leaves the keys already created in place.
    if (registry.openKey(mapping, win::Hive::LocalMachine, IniMappingKey, true) !=
        win::RegStatus::Ok) {
        box("Error in creating Runwright.ini key");
        return false;
    }
    const std::string text = "SYS:Corvany\\Runwright\\" + section;
    // The byte count follows the text: its length and the terminating zero.
    if (registry.setString(mapping, section, text, static_cast<std::uint32_t>(text.size() + 1)) !=
        win::RegStatus::Ok) {
        box("Error in setting " + section + " value");
        return false;
    }
    win::RegKey runwright;
    if (registry.openKey(runwright, win::Hive::LocalMachine, RunwrightKey, true) !=
        win::RegStatus::Ok) {
        box("Error in creating Runwright key");
        return false;
    }
    // Runs only after every registry step succeeded, so the profile calls for this file see the
    // new mapping.
    win::flushProfileCache(SettingsFileName);
    return true;
}

std::string DeviceKey(int productId, int unitId) {
    // For example, product 12 and unit 3 give "PID12ID3".
    return "PID" + std::to_string(productId) + "ID" + std::to_string(unitId);
}

} // namespace tavlo

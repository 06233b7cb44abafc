#pragma once

// The manager's persistent settings: Runwright.ini ([Applications], [Devices], [Layouts]),
// which the profile-file mapping keeps in the registry, and the three integer values per device
// under HKLM "Software\Corvany\Runwright". Also the removal of the older product's Run value.

#include "manager/runwright_core.h"

#include "win/registry.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace manager {

constexpr const char* SettingsFileName = "Runwright.ini";
constexpr const char* IniMappingKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\Runwright.ini";
constexpr const char* RunwrightKey = "Software\\Corvany\\Runwright";
constexpr const char* RunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* LegacyRunValue = "Tavlo Gearloft";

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

// The controls the settings read and set besides the core's own.
class SettingsView {
public:
    virtual ~SettingsView() = default;
    virtual void setStatusText(const std::string& text) = 0;
    virtual int selectedDevice() const = 0;
    // "Backlighting On" (BacklightingOn1): check mark and visibility.
    virtual void setBacklightChecked(bool checked) = 0;
    virtual void setBacklightVisible(bool visible) = 0;
    // "Disable Programming Switch" (DisableProgrammingSwitch1).
    virtual void setSwitchDisabledChecked(bool checked) = 0;
};

// Maps `section` of Runwright.ini into the registry: the mapping value under the IniFileMapping
// key (created when missing), the Runwright key, the profile cache flushed. A failing step
// shows its message and gives false.
bool MapSettingsSection(const std::string& section,
                        SettingsRegistry& registry = plainSettingsRegistry());

class RunwrightSettings {
public:
    RunwrightSettings(Runwright& core, SettingsView& view,
                      SettingsRegistry& registry = plainSettingsRegistry())
        : core_(core), view_(view), registry_(registry) {}

    // Per slot: 1 = the device's programming switch is disabled.
    std::array<int, SlotTables> SwitchDisabled{};
    // Cleared for a second instance: the devices belong to the running one, so no LED or LCD
    // report is written to them.
    bool DrivesDevices = true;

    void SaveSettings();
    void LoadDeviceSettings();
    static void RemoveLegacyRunEntry();

private:
    bool setMapping(win::RegKey& mapping, const char* section, const char* message);
    bool openRunwrightKey();

    Runwright& core_;
    SettingsView& view_;
    SettingsRegistry& registry_;
};

} // namespace manager

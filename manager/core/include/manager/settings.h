#pragma once

// The manager's persistent settings: Runwright.ini ([Applications], [Devices], [Layouts]),
// which the profile-file mapping keeps in the registry, and the three integer values per device
// under HKLM "Software\Corvany\Runwright". Also the removal of the older product's Run value.

#include "manager/runwright_core.h"
#include "tavlo/runwright_ini.h"

#include "win/registry.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace manager {

using tavlo::IniMappingKey;
using tavlo::MapSettingsSection;
using tavlo::plainSettingsRegistry;
using tavlo::RunwrightKey;
using tavlo::SettingsFileName;
using tavlo::SettingsRegistry;
constexpr const char* RunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* LegacyRunValue = "Tavlo Gearloft";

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

/*
 * Saves and loads the manager's settings. SaveSettings writes each profile section in turn: first
 * a mapping value naming the section, then a check that the Runwright key opens, then the
 * applications, devices and per-application layout paths. Last it stores each device's backlight,
 * start layer and switch flag as registry values. LoadDeviceSettings reads those three values back
 * with defaults, updates the view for the selected device and, when DrivesDevices is set, sends
 * LED states and LCD setup to the hardware. Failures end in a message box or the status line.
 */
#include "manager/settings.h"

#include "tavlo/device_types.h"
#include "vcl/services.h"
#include "win/profile.h"

namespace manager {

namespace {

void box(const char* text) {
    vcl::messageBox(text, Title, vcl::Buttons::OK);
}

std::string mappingText(const char* section) {
    // For the section "Devices" this gives SYS:Corvany\Runwright\Devices, stored under the
    // section's own name in the mapping key.
    return std::string("SYS:Corvany\\Runwright\\") + section;
}

} // namespace

// Shows the given message on failure; a false result makes SaveSettings stop before that section
// is written.
bool RunwrightSettings::setMapping(win::RegKey& mapping, const char* section, const char* message) {
    const std::string text = mappingText(section);
    // The byte count follows the text: its length and the terminating zero.
    if (registry_.setString(mapping, section, text, static_cast<std::uint32_t>(text.size() + 1)) !=
        win::RegStatus::Ok) {
        box(message);
        return false;
    }
    return true;
}

bool RunwrightSettings::openRunwrightKey() {
    win::RegKey key;
    if (registry_.openKey(key, win::Hive::LocalMachine, RunwrightKey, true) != win::RegStatus::Ok) {
        box("Error in creating Runwright key");
        return false;
    }
    // Make the new mapping take effect before the profile writes.
    win::writeProfileString(std::nullopt, std::nullopt, std::nullopt, SettingsFileName);
    return true;
}

void RunwrightSettings::SaveSettings() {
    win::RegKey mapping;
    if (registry_.openKey(mapping, win::Hive::LocalMachine, IniMappingKey, true) !=
        win::RegStatus::Ok) {
        box("Error in creating Runwright.ini key");
        return;
    }

    // A failure at any stage abandons the rest of the save, so later sections and all the registry
    // values stay unwritten.
    if (!setMapping(mapping, "Applications", "Error in setting Applications value") ||
        !openRunwrightKey())
        return;
    // The section is written once with no key and no value before its Application0, Application1
    // and later entries.
    win::writeProfileString("Applications", std::nullopt, std::nullopt, SettingsFileName);
    for (std::size_t n = 0; n < core_.Applications.size(); ++n)
        win::writeProfileString("Applications", "Application" + std::to_string(n),
                                core_.Applications[n], SettingsFileName);

    if (!setMapping(mapping, "Devices", "Error in setting Devices value") || !openRunwrightKey())
        return;
    const int count = core_.DeviceCount;
    for (int s = 0; s < count; ++s)
        win::writeProfileString("Devices",
                                DeviceKey(core_.DeviceProductIds[s], core_.DeviceUnitIds[s]),
                                DeviceNames[core_.DeviceTypes[s]], SettingsFileName);

    if (!setMapping(mapping, "Layouts", "Error in setting Layouts value") || !openRunwrightKey())
        return;
    for (int s = 0; s < count; ++s)
        for (int m = 0; m < static_cast<int>(core_.Applications.size()) && m < ApplicationCount;
             ++m) {
            const std::string key = DeviceKey(core_.DeviceProductIds[s], core_.DeviceUnitIds[s]) +
                                    "Application" + std::to_string(m);
            const std::string& path =
                core_.LayoutPath(core_.DeviceTypes[s], core_.DeviceUnitIds[s], m);
            // An empty path is written with no value rather than as an empty string.
            if (path.empty())
                win::writeProfileString("Layouts", key, std::nullopt, SettingsFileName);
            else
                win::writeProfileString("Layouts", key, path, SettingsFileName);
        }

    // Set when any device's key cannot be opened or one of its writes fails; the other devices are
    // still written and a single status line reports the error.
    bool skipped = false;
    for (int s = 0; s < count; ++s) {
        win::RegKey key;
        if (registry_.openKey(key, win::Hive::LocalMachine, RunwrightKey, true) !=
            win::RegStatus::Ok) {
            skipped = true;
            continue;
        }
        const std::string name = DeviceKey(core_.DeviceProductIds[s], core_.DeviceUnitIds[s]);
        // The writes run in order and stop at the first failure, so a failed BackLight write
        // leaves StartLayer and Switch unwritten for that device.
        const bool written =
            registry_.setDword(key, name + "BackLight",
                               static_cast<std::uint32_t>(core_.BackLightOn[s])) ==
                win::RegStatus::Ok &&
            registry_.setDword(key, name + "StartLayer",
                               static_cast<std::uint32_t>(core_.CurrentLayer[s])) ==
                win::RegStatus::Ok &&
            registry_.setDword(key, name + "Switch", SwitchDisabled[s] ? 1u : 0u) ==
                win::RegStatus::Ok;
        key.close();
        if (!written)
            skipped = true;
    }
    if (skipped)
        view_.setStatusText("Error saving settings");
}

// All devices get defaults first (backlight on, layer 0, switch enabled), then each is read from
// the registry.
void RunwrightSettings::LoadDeviceSettings() {
    const int count = core_.DeviceCount;
    for (int s = 0; s < count; ++s) {
        core_.BackLightOn[s] = 1;
        core_.CurrentLayer[s] = 0;
        SwitchDisabled[s] = 0;
    }
    for (int s = 0; s < count; ++s) {
        win::RegKey key;
        // Starts marked when the key cannot be opened, which keeps the defaults for that device.
        bool marked = registry_.openKey(key, win::Hive::LocalMachine, RunwrightKey, false) !=
                      win::RegStatus::Ok;
        if (!marked) {
            const std::string name = DeviceKey(core_.DeviceProductIds[s], core_.DeviceUnitIds[s]);
            if (auto v = key.queryDword(name + "BackLight"))
                core_.BackLightOn[s] = v.value != 0 ? 1 : 0;
            else
                marked = true;
            if (auto v = key.queryDword(name + "Switch"))
                SwitchDisabled[s] = v.value != 0 ? 1 : 0;
            else
                marked = true;
            // A device has the layers 0 and 1; any other stored number is taken as layer 1,
            // as its LEDs show it.
            if (auto v = key.queryDword(name + "StartLayer"))
                core_.CurrentLayer[s] = v.value != 0 ? 1 : 0;
            else
                marked = true;
            key.close();
        }
        // Any missing value resets all three, so a stored BackLight of 0 with no Switch value
        // still comes back as backlight on.
        if (marked) {
            core_.BackLightOn[s] = 1;
            core_.CurrentLayer[s] = 0;
            SwitchDisabled[s] = 0;
        }
    }

    const int selected = view_.selectedDevice();
    if (selected >= 0 && selected < count) {
        view_.setBacklightChecked(core_.BackLightOn[selected] != 0);
        // Visibility is only switched on here, never off.
        if (tavlo::hasBacklight(core_.DeviceTypes[selected]))
            view_.setBacklightVisible(true);
        view_.setSwitchDisabledChecked(SwitchDisabled[selected] != 0);
    }

    // Without DrivesDevices only the stored values and the view change; no LED or LCD command is
    // sent.
    if (!DrivesDevices)
        return;
    for (int s = 0; s < count; ++s) {
        core_.SendLedState(s, core_.CurrentLayer[s] != 0 ? 1 : 0);
        if (core_.DeviceTypes[s] == Lcd)
            core_.LcdPads.InitLcd(static_cast<std::uint32_t>(core_.DeviceIndexes[s]));
    }
}

// When the Run key cannot be opened nothing is deleted and nothing is reported.
void RunwrightSettings::RemoveLegacyRunEntry() {
    win::RegKey run;
    if (run.open(win::Hive::LocalMachine, RunKey, false) == win::RegStatus::Ok)
        run.deleteValue(LegacyRunValue);
}

} // namespace manager

#pragma once

// Helpers for tests of Runwright.ini: its sections as they lie in the registry, and its
// registry calls with one of them made to fail. Needs tavlo::runwright_ini.

#include "tavlo/runwright_ini.h"
#include "win/profile.h"

#include <map>
#include <string>
#include <vector>

namespace tavlo::testing {

// The entries of a mapped section of Runwright.ini ("Devices", "Layouts", ...).
inline std::map<std::string, std::string> settingsSection(const std::string& name) {
    std::map<std::string, std::string> out;
    win::RegKey key;
    if (key.open(win::Hive::LocalMachine, "SOFTWARE\\Corvany\\Runwright\\" + name, false) !=
        win::RegStatus::Ok)
        return out;
    for (const auto& v : key.values().value)
        out[v.name] = std::string(v.data.c_str());
    return out;
}

// Writes entries into a section of Runwright.ini as the programs do, the section mapped first;
// false when the mapping failed.
inline bool storeSettings(const std::string& section,
                          const std::map<std::string, std::string>& entries) {
    if (!tavlo::MapSettingsSection(section))
        return false;
    for (const auto& [key, value] : entries)
        win::writeProfileString(section, key, value, tavlo::SettingsFileName);
    return true;
}

// Fails the one registry call a test names: opening a key by path, or setting a value by name.
class FailingRegistry final : public tavlo::SettingsRegistry {
public:
    std::string failOpen;  // key path
    std::string failValue; // value name (string or integer)
    std::vector<std::string> calls;

    win::RegStatus openKey(win::RegKey& key, win::Hive hive, std::string_view path,
                           bool create) override {
        calls.push_back("open " + std::string(path));
        if (path == failOpen)
            return win::RegStatus::Failed;
        return SettingsRegistry::openKey(key, hive, path, create);
    }
    win::RegStatus setString(win::RegKey& key, std::string_view name, std::string_view text,
                             std::uint32_t byteCount) override {
        if (name == failValue)
            return win::RegStatus::Failed;
        return SettingsRegistry::setString(key, name, text, byteCount);
    }
    win::RegStatus setDword(win::RegKey& key, std::string_view name, std::uint32_t value) override {
        if (name == failValue)
            return win::RegStatus::Failed;
        return SettingsRegistry::setDword(key, name, value);
    }
};

} // namespace tavlo::testing

#include "designer/recent_files.h"

#include "win/registry.h"

namespace designer {

namespace {
constexpr const char* RecentFilesKey = "Software\\Corvany\\Plotwell";

std::string valueName(int index) {
    return "file" + std::to_string(index + 1);
}
} // namespace

std::optional<std::array<std::string, MaxRecentFiles>> RegistryRecentFilesStore::read() {
    win::RegKey key;
    if (key.open(win::Hive::LocalMachine, RecentFilesKey, false) != win::RegStatus::Ok)
        return std::nullopt;
    std::array<std::string, MaxRecentFiles> names;
    for (int i = 0; i < MaxRecentFiles; ++i) {
        // A missing value, or one of another type, leaves its entry empty.
        auto value = key.queryString(valueName(i));
        if (value)
            names[static_cast<std::size_t>(i)] = std::move(value.value);
    }
    return names;
}

bool RegistryRecentFilesStore::write(const std::array<std::string, MaxRecentFiles>& names,
                                     int count) {
    win::RegKey key;
    if (key.open(win::Hive::LocalMachine, RecentFilesKey, true) != win::RegStatus::Ok)
        return false;
    for (int i = 0; i < count; ++i)
        if (key.setString(valueName(i), names[static_cast<std::size_t>(i)]) != win::RegStatus::Ok)
            return false;
    return true;
}

} // namespace designer

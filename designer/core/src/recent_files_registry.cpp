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
    // All values in one read of the store rather than one per entry: the list is read while
    // the window is being made.
    const auto values = key.values();
    std::array<std::string, MaxRecentFiles> names;
    if (!values)
        return names;
    for (int i = 0; i < MaxRecentFiles; ++i) {
        // A missing value, or one of another type, leaves its entry empty.
        for (const win::RegValue& value : values.value) {
            if (value.type != win::RegType::String || win::foldName(value.name) != valueName(i))
                continue;
            names[static_cast<std::size_t>(i)] = value.data.substr(0, value.data.find('\0'));
            break;
        }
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

#include "win/user_folders.h"

#include <cstdlib>

namespace win {

namespace {

// An XDG base folder: the variable's value, else the given folder under the home folder.
std::filesystem::path xdgBase(const char* variable, const char* underHome) {
    if (const char* xdg = std::getenv(variable); xdg && *xdg)
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / underHome;
    return "/tmp";
}

} // namespace

std::filesystem::path configDir() {
    const auto dir = xdgBase("XDG_CONFIG_HOME", ".config") / "tavlo";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::filesystem::path userDataDir() {
    return xdgBase("XDG_DATA_HOME", ".local/share") / "tavlo";
}

} // namespace win

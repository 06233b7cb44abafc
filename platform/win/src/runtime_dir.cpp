/*
 * Finds per-user folders from the XDG variables. runtimeDir takes XDG_RUNTIME_DIR/tavlo, else
 * /tmp/tavlo-<uid>, and makes it private. configDir creates its folder and ignores any error.
 * userDataDir only computes a path and creates nothing.
 */
#include "win/runtime_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

std::filesystem::path privateFolder(const std::filesystem::path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    struct stat st {};
    // lstat does not follow links, so a symbolic link at `p` fails the directory test even when it
    // points to a folder.
    if (::lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::runtime_error("cannot create the runtime folder " + p.string());
    if (st.st_uid != ::getuid())
        throw std::runtime_error("the runtime folder " + p.string() + " belongs to another user");
    // A folder found with mode 0755, for example, is narrowed to 0700. The owner check above runs
    // first, so another user's folder is never changed.
    if ((st.st_mode & 0777) != 0700)
        ::chmod(p.c_str(), 0700);
    return p;
}

// An XDG base folder: the variable's value, else the given folder under the home folder.
std::filesystem::path xdgBase(const char* variable, const char* underHome) {
    if (const char* xdg = std::getenv(variable); xdg && *xdg)
        return xdg;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / underHome;
    // With neither the variable nor HOME set, every base becomes /tmp, so configDir gives
    // /tmp/tavlo.
    return "/tmp";
}

} // namespace

std::filesystem::path runtimeDir() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg)
        return privateFolder(std::filesystem::path(xdg) / "tavlo");
    return privateFolder(std::filesystem::path("/tmp") / ("tavlo-" + std::to_string(::getuid())));
}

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

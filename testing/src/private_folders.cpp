#include "tavlo/testing/private_folders.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavlo::testing {
namespace {

// Removed at the end of the program that made it; a forked child that ends leaves it.
class PrivateRoot {
public:
    PrivateRoot() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tavlo-test-home-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create the test's private folder");
        path_ = pattern;
    }
    ~PrivateRoot() {
        std::error_code ec;
        if (getpid() == owner_)
            std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    pid_t owner_ = getpid();
};

void setFolder(const char* name, const std::filesystem::path& path, mode_t mode) {
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), mode);
    setenv(name, path.c_str(), 1);
}

} // namespace

void usePrivateFolders() {
    static const PrivateRoot root;
    setFolder("XDG_CONFIG_HOME", root.path() / "config", 0755);
    setFolder("XDG_DATA_HOME", root.path() / "data", 0755);
    // Running windows and sockets; the folder must be the user's own alone.
    setFolder("XDG_RUNTIME_DIR", root.path() / "run", 0700);
    for (const char* name : {"TAVLO_REGISTRY", "TAVLO_BUS_SOCKET", "TAVLO_SIM_SOCKET"})
        unsetenv(name);
    // Programs a test starts show no window on the desktop of whoever runs it.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

} // namespace tavlo::testing

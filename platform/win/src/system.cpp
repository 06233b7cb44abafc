#include "win/system.h"

#include "tavlo/clock.h"
#include "win/user_folders.h"

#include <atomic>
#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace win {

std::filesystem::path programPath() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::filesystem::path programFolder() {
    return programPath().parent_path();
}

namespace {

// Copies what `from` holds and `to` lacks, folder by folder; our own folders get the user's
// usual permissions and every copied file is the user's to change.
void seedMissing(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        fs::create_directories(to, ec);
        for (const auto& entry : fs::directory_iterator(from, ec))
            seedMissing(entry.path(), to / entry.path().filename());
    } else if (fs::is_regular_file(from, ec) && !fs::exists(fs::symlink_status(to, ec))) {
        if (fs::copy_file(from, to, fs::copy_options::skip_existing, ec))
            fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::add, ec);
    }
}

bool isInstalledProgramFolder(const std::filesystem::path& programFolder) {
    std::error_code ec;
    return std::filesystem::is_regular_file(programFolder / InstalledMarker, ec);
}

} // namespace

std::filesystem::path besideProgram(const std::filesystem::path& programFolder,
                                    std::string_view name, bool programFolderWritable) {
    if (programFolderWritable)
        return programFolder / name;
    const auto mine = userDataDir() / name;
    seedMissing(programFolder / name, mine);
    return mine;
}

std::filesystem::path besideProgram(const std::filesystem::path& programFolder,
                                    std::string_view name) {
    // What the programs wrote into an installed folder would outlive the package, so it is
    // never written, whoever may write it (root). Any other folder is, unless the system
    // refuses to let us write it.
    const bool refused = ::access(programFolder.c_str(), W_OK) != 0 &&
                         (errno == EACCES || errno == EROFS || errno == EPERM);
    return besideProgram(programFolder, name, !refused && !isInstalledProgramFolder(programFolder));
}

std::uint32_t tickCount() {
    return static_cast<std::uint32_t>(tavlo::nowMs());
}

namespace {
std::atomic<void (*)()> beepSound{nullptr};
}

void messageBeep() {
    if (const auto beep = beepSound.load())
        beep();
}

void setMessageBeep(void (*beep)()) {
    beepSound.store(beep);
}

} // namespace win

#include "tavlo/replace_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <variant>

namespace tavlo {

namespace {

// As many links as the system itself follows in one path before it gives up.
constexpr int MaxLinks = 40;
constexpr std::string_view TempSuffix = ".XXXXXX";

// The file that `path` stands for: a link is followed to the file it names, its own folder
// being the base of a relative name, through a chain of links too. A link to nothing yields the
// name it points to, so that writing creates it.
std::variant<std::filesystem::path, int> finalTarget(const std::filesystem::path& path) {
    std::filesystem::path target = path;
    for (int links = 0;; ++links) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return target; // a plain file, or none yet: what cannot be written says so later
        if (links == MaxLinks)
            return ELOOP;
        std::error_code ec;
        const std::filesystem::path next = std::filesystem::read_symlink(target, ec);
        if (ec)
            return ec.value();
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
}

} // namespace

std::optional<std::string> replaceFile(const std::filesystem::path& path,
                                       const std::string& bytes) {
    const auto resolved = finalTarget(path);
    if (const int* error = std::get_if<int>(&resolved))
        return std::string(std::strerror(*error));
    // Replacing the link itself would cut it loose from the file that others read.
    const std::filesystem::path& target = std::get<std::filesystem::path>(resolved);
    // The temporary is named after the file, cut so that it too fits in a folder entry.
    const std::string name = target.filename().string();
    std::string temp =
        (target.parent_path() / name.substr(0, NAME_MAX - TempSuffix.size())).string() +
        std::string(TempSuffix);
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return std::string(std::strerror(errno));
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.c_str());
        return std::optional<std::string>(std::strerror(error));
    };
    // The replacement keeps the old file's permissions; a new file gets what creating it
    // directly would give (mkstemp makes it private).
    struct stat old {};
    mode_t mode = 0;
    if (::stat(target.c_str(), &old) == 0) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        return fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::string(std::strerror(error));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        return std::string(std::strerror(error));
    }
    // The new name lives in the folder: until the folder is on disk, a power cut can bring back
    // the old file or none. A folder we may not read, or a file system that cannot sync one
    // (EINVAL), leaves the file as safe as it can be made; a failing disk is said.
    const std::filesystem::path folder =
        target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        const int synced = ::fsync(dir);
        const int error = errno;
        ::close(dir);
        if (synced != 0 && error != EINVAL)
            return std::string(std::strerror(error));
    }
    return std::nullopt;
}

} // namespace tavlo

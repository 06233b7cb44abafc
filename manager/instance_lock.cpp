#include "instance_lock.h"

#include "localsocket/localsocket.h"
#include "tavlo/clock.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace manager {

namespace {

constexpr int PollMs = 20;

// A window's name as the window list makes it: the process and a number.
bool windowName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
}

} // namespace

InstanceLock::InstanceLock(const win::WindowHandle& own) {
    const std::string path = (localsocket::runtimeDir() / FileName).string();
    // Close-on-exec: the designer this manager starts must not hold the lock on after it.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
        // Nothing to decide by: this manager runs, as one started alone would.
        release();
        running_ = true;
        return;
    }
    const std::int64_t deadline = tavlo::nowMs() + WindowWaitMs;
    for (;;) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            running_ = true;
            nameWindow(own);
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            release();
            running_ = true;
            return;
        }
        runningWindow_ = namedWindow();
        if (runningWindow_ || tavlo::nowMs() >= deadline)
            break;
        // The holder has just taken the lock, or is letting go of it as it ends.
        tavlo::sleepMs(PollMs);
    }
    release();
}

InstanceLock::~InstanceLock() {
    release();
}

void InstanceLock::release() {
    if (fd_ < 0)
        return;
    if (running_) {
        // A start that finds no name waits for the lock instead of asking this manager.
        [[maybe_unused]] const int cleared = ::ftruncate(fd_, 0);
    }
    ::close(fd_);
    fd_ = -1;
}

void InstanceLock::nameWindow(const win::WindowHandle& own) {
    const std::string text = own.id + "\n";
    // Unnamed, the window is not raised by second starts, which then end all the same.
    [[maybe_unused]] const bool named =
        ::ftruncate(fd_, 0) == 0 &&
        ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

win::WindowHandle InstanceLock::namedWindow() const {
    char buffer[128];
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, 0);
    if (n <= 0)
        return {};
    const std::string text(buffer, static_cast<std::size_t>(n));
    // Only a name written whole counts.
    const std::size_t end = text.find('\n');
    if (end == std::string::npos || !windowName(text.substr(0, end)))
        return {};
    const win::WindowHandle window{text.substr(0, end)};
    return win::isWindow(window) ? window : win::WindowHandle{};
}

} // namespace manager

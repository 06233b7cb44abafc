#pragma once

// Which manager is the running one. Managers started together must agree on exactly one,
// whatever the timing, which a look for another manager's window cannot do: each may see only
// the windows of the others, which may be second starts that are ending, or none yet. The
// running manager holds an exclusive lock on a file in this user's private runtime folder for as
// long as it runs; the kernel lets go of it when the process ends, however it ends, so a manager
// that crashed never stops the next start. The holder names its window in the file, so that a
// second start reaches the running manager's own window and never another second start's.

#include "win/window.h"

namespace manager {

class InstanceLock {
public:
    static constexpr const char* FileName = "runwright.lock";
    // How long a second start waits for the running manager to name its window.
    static constexpr int WindowWaitMs = 10000;

    // Decides for the manager whose window is `own`: it takes the lock and so is the running
    // manager, or it learns the running manager's window (the holder names it just after
    // taking the lock: a second start waits at most WindowWaitMs for that).
    explicit InstanceLock(const win::WindowHandle& own);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Whether this manager is the running one.
    bool running() const { return running_; }
    // For a second start: the running manager's window; empty when it named none in time.
    const win::WindowHandle& runningWindow() const { return runningWindow_; }
    // The running manager lets go as it ends, so that a start from then on runs instead of
    // asking a manager that is going for its window.
    void release();

private:
    void nameWindow(const win::WindowHandle& own);
    win::WindowHandle namedWindow() const;

    int fd_ = -1;
    bool running_ = false;
    win::WindowHandle runningWindow_;
};

} // namespace manager

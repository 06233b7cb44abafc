#pragma once

// Waiting for the processes a test starts, never without a limit.

#include <chrono>
#include <optional>
#include <sys/types.h>
#include <utility>

namespace tavlo::testing {

// The status (as waitpid gives it) of the child `pid` once it has ended, waiting at most
// `limit`; nothing when it is still running then, and it is then killed and reaped.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit);

// Asks the child `pid` to end (SIGTERM) and waits for it as waitForExit does.
std::optional<int> stopChild(pid_t pid, std::chrono::milliseconds limit);

// A child process of the test: killed and reaped when the scope is left while it is still
// owned, so that a test that stops early leaves no process behind.
class OwnedChild {
public:
    explicit OwnedChild(pid_t pid) : pid_(pid) {}
    ~OwnedChild();
    OwnedChild(const OwnedChild&) = delete;
    OwnedChild& operator=(const OwnedChild&) = delete;
    OwnedChild(OwnedChild&& other) noexcept : pid_(other.release()) {}

    pid_t pid() const { return pid_; }
    // Hands the child over to the caller, who waits for it.
    pid_t release() { return std::exchange(pid_, -1); }

private:
    pid_t pid_;
};

} // namespace tavlo::testing

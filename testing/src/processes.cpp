#include "tavlo/testing/processes.h"

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace tavlo::testing {

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 && errno != EINTR)
            return std::nullopt; // not our child, or reaped already
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

std::optional<int> stopChild(pid_t pid, std::chrono::milliseconds limit) {
    ::kill(pid, SIGTERM);
    return waitForExit(pid, limit);
}

OwnedChild::~OwnedChild() {
    if (pid_ > 0)
        waitForExit(pid_, std::chrono::milliseconds(0));
}

} // namespace tavlo::testing

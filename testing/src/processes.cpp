/*
 * Test helpers for child processes. waitForExit polls waitpid every 10 ms until the limit, then
 * kills the child with SIGKILL and reaps it. stopChild asks first with SIGTERM. ChildProgram
 * spawns a program with stdin from /dev/null and its output appended to files.
 */
#include "tavlo/testing/processes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace tavlo::testing {

// Gives the raw wait status if the child exits in time; otherwise it gives nothing, both after the
// kill and when waitpid fails.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        // An interrupted waitpid is simply tried again.
        if (done < 0 && errno != EINTR)
            return std::nullopt; // not our child, or reaped already
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    // Reaps the killed child so no zombie is left, retrying on EINTR.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::nullopt;
}

std::optional<int> stopChild(pid_t pid, std::chrono::milliseconds limit) {
    ::kill(pid, SIGTERM);
    return waitForExit(pid, limit);
}

OwnedChild::~OwnedChild() {
    // With a zero limit a child still running is killed at once and reaped.
    if (pid_ > 0)
        waitForExit(pid_, std::chrono::milliseconds(0));
}

ChildProgram::ChildProgram(const std::filesystem::path& program,
                           const std::vector<std::string>& args, const std::filesystem::path& out,
                           const std::filesystem::path& err)
    : name_(program.filename().string()) {
    const std::string path = program.string();
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    constexpr int append = O_WRONLY | O_CREAT | O_APPEND;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), append, 0600);
    // With no error file, stderr goes to the same file as stdout.
    if (err.empty())
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
    else
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), append, 0600);
    // A failed spawn leaves pid_ at -1, so exitStatus returns -1 and stop does nothing.
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_TRUE(started()) << "cannot start " << path;
}

int ChildProgram::exitStatus(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) != pid_) {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ <= 0)
        return -1;
    // Cleared so the reaped child is not waited for again; a child ended by a signal also yields
    // -1.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ChildProgram::stop() {
    if (pid_ <= 0)
        return;
    // pid_ is cleared before the stop, so a second call returns at once.
    if (!stopChild(std::exchange(pid_, -1), std::chrono::seconds(10)))
        ADD_FAILURE() << name_ << " did not end within 10 s of SIGTERM and was killed";
}

} // namespace tavlo::testing

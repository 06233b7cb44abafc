#pragma once

// Waiting for the processes a test starts, never without a limit.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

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

// A process stopped (SIGSTOP) for a test, as one that has stopped answering; it goes on
// (SIGCONT) when resumed or when the scope is left, so that it can be asked to end.
class Paused {
public:
    explicit Paused(pid_t pid) : pid_(pid > 0 && ::kill(pid, SIGSTOP) == 0 ? pid : -1) {}
    ~Paused() { resume(); }
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

    bool paused() const { return pid_ > 0; }
    void resume() {
        if (pid_ > 0)
            ::kill(std::exchange(pid_, -1), SIGCONT);
    }

private:
    pid_t pid_;
};

// A program running for a test, with its standard input from /dev/null and its output appended to
// `out` (its errors to `err`, or to `out` too). It is asked to end (SIGTERM) when the test is done
// with it, and must end within 10 s: one that does not fails the test and is killed.
class ChildProgram {
public:
    ChildProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& out, const std::filesystem::path& err = {});
    ~ChildProgram() { stop(); }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit status once the program has ended by itself within `seconds`; -1 when it runs
    // on (it is left running) or did not exit normally.
    int exitStatus(int seconds);
    void stop();

private:
    std::string name_;
    pid_t pid_ = -1;
};

} // namespace tavlo::testing

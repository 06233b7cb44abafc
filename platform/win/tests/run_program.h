/*
 * Starts a helper program from the build's bin folder without a shell and captures its standard
 * output, so that tests can check the exit status and the printed text. runProgram builds a
 * null-terminated argv whose strings point into `path` and `args`. It spawns the program with
 * standard input on /dev/null and standard output on a pipe. It reads the pipe until end of file
 * or a 30 s deadline, then waits for the exit with whatever time is left. ProgramResult carries
 * the exit status and the bytes read.
 */
#pragma once

#include "tavlo/testing/locations.h"
#include "tavlo/testing/processes.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace wintest {

struct ProgramResult {
    int status = -1; // exit status, or -1 when it did not exit normally
    std::string out;
};

// Runs a program of bin/ with `args` and no shell; its standard output is captured. A program
// that has not ended (and closed its output) within 30 s fails the test and is killed.
inline ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args) {
    EXPECT_TRUE(tavlo::testing::builtInBin(program));
    const std::string path = (tavlo::testing::binDir() / program).string();
    // The argv entries point into `path` and `args`, which outlive posix_spawn; the const_cast
    // only fits posix_spawn's char* const[] parameter.
    std::vector<char*> argv{const_cast<char*>(path.c_str())};
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    // The child closes both pipe ends after dup2, so only its descriptor 1 keeps the write side
    // open and the reader can see end of file.
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, out[1]);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    ProgramResult r;
    if (rc != 0) {
        ::close(out[0]);
        return r;
    }
    using namespace std::chrono;
    // One deadline covers both reading and waiting; if output ends after 29.5 s, waitForExit gets
    // the remaining 500 ms.
    const auto deadline = steady_clock::now() + seconds(30);
    for (;;) {
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        pollfd p{out[0], POLLIN, 0};
        // Once the deadline has passed, poll is skipped and ready is 0, which takes the timeout
        // path.
        const int ready = left > 0 ? ::poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            ADD_FAILURE() << program << " did not end within 30 s";
            break;
        }
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        r.out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
    const auto status = tavlo::testing::waitForExit(pid, std::max(left, milliseconds(0)));
    // A program ended by a signal, or one that was not seen to exit, gives -1.
    r.status = status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
    return r;
}

} // namespace wintest

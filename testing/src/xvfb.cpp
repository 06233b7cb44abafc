#include "tavlo/testing/xvfb.h"

#include "tavlo/testing/processes.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <utility>

namespace tavlo::testing {

bool Xvfb::installed() {
    return access(Path, X_OK) == 0;
}

Xvfb::Xvfb() {
    int fds[2];
    if (!installed() || pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // Servers started at once print their race for display numbers.
        const int log = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (log >= 0 && log != 2) {
            dup2(log, 2);
            close(log);
        }
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execl(Path, "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
              "640x480x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // The server writes its number and then a newline, maybe apart; it must not find the pipe
    // closed before it has written both.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (number.size() < 8 && poll(&p, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    if (c == '\n' && !number.empty())
        display_ = ":" + number;
    close(fds[0]);
}

void Xvfb::stop() {
    if (pid_ > 0)
        stopChild(std::exchange(pid_, -1), std::chrono::seconds(10));
}

std::string Xvfb::log() const {
    return readFile(log_);
}

} // namespace tavlo::testing

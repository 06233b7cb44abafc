// tavlo-kernel tells its clients whether the reports reach applications through uhid, as it
// found the uhid device when it started.

#include "qvbusdll/bus_protocol.h"
#include "tavlo/testing/locations.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tavlo::testing::TempDir;

// Connects to the kernel's socket as soon as it serves it, for at most 10 s.
int connectWhenServed(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    for (int tries = 0; tries < 200; ++tries) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            return fd;
        close(fd);
        usleep(50000);
    }
    return -1;
}

std::optional<qvbus::Reply> askUhidStatus(int fd) {
    const auto request = qvbus::encodeRequest(qvbus::QueryUhidStatus, nullptr, 0);
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1)
        return std::nullopt;
    std::uint8_t reply[qvbus::HeaderSize];
    if (recv(fd, reply, sizeof reply, MSG_WAITALL) != ssize_t(sizeof reply))
        return std::nullopt;
    return qvbus::decodeReply(reply);
}

TEST(UhidStatus, TavloKernelTellsWhatBecameOfItsUhidDevice) {
    ASSERT_TRUE(tavlo::testing::builtInBin("tavlo-kernel"));
    TempDir dir;
    // A named pipe opens as uhid does, and takes what is written to it.
    const std::string pipe = (dir / "uhid").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        qvbus::UhidStatus status;
    } cases[] = {
        {"not wanted", {"--no-uhid"}, qvbus::UhidStatus::Off},
        {"missing", {"--uhid", (dir / "no-uhid").string()}, qvbus::UhidStatus::Missing},
        {"not a device", {"--uhid", dir.str()}, qvbus::UhidStatus::Failed},
        {"opened", {"--uhid", pipe}, qvbus::UhidStatus::Open},
    };
    const std::string program = (tavlo::testing::binDir() / "tavlo-kernel").string();
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string socketPath = (dir / ("bus" + std::to_string(index++) + ".sock")).string();
        std::vector<std::string> arguments{program, "--socket", socketPath};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::vector<char*> argv;
            for (auto& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        tavlo::testing::OwnedChild running(child);
        const int fd = connectWhenServed(socketPath);
        EXPECT_GE(fd, 0) << "the kernel did not serve its socket";
        if (fd >= 0) {
            const auto reply = askUhidStatus(fd);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, qvbus::StatusSuccess);
            EXPECT_EQ(reply->information, std::uint32_t(c.status));
            close(fd);
        }
        const auto status = tavlo::testing::stopChild(running.release(), std::chrono::seconds(10));
        ASSERT_TRUE(status) << "tavlo-kernel did not end within 10 s of SIGTERM";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
}

} // namespace

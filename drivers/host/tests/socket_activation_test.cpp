#include "kernel_host/socket_activation.h"

#include "qvbus/qvbus.h"
#include "qvbusdll/bus_protocol.h"
#include "tavlo/testing/locations.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

int listeningSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = addressOf(path);
    EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(fd, 4), 0);
    return fd;
}

// What the service manager may hand, and whether it is taken. The descriptor is placed at a
// free number standing in for 3.
TEST(SocketActivation, OnlyAListeningLocalStreamSocketHandedToThisProcessIsTaken) {
    TempDir dir;
    const std::string self = std::to_string(getpid());
    enum class Fd { Listening, Connected, Pipe };
    struct Case {
        const char* name;
        std::optional<std::string> pid, count;
        Fd fd;
        bool handed, taken;
    } cases[] = {
        {"ours", self, "1", Fd::Listening, true, true},
        {"more than one, the first is ours", self, "2", Fd::Listening, true, true},
        {"another process's", std::to_string(getpid() + 1), "1", Fd::Listening, false, false},
        {"no pid", std::nullopt, "1", Fd::Listening, false, false},
        {"none counted", self, "0", Fd::Listening, false, false},
        {"count not a number", self, "1x", Fd::Listening, false, false},
        {"not listening", self, "1", Fd::Connected, true, false},
        {"not a socket", self, "1", Fd::Pipe, true, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / ("s" + std::to_string(index++))).string();
        int fd = -1, other = -1;
        if (c.fd == Fd::Pipe) {
            int p[2];
            ASSERT_EQ(pipe(p), 0);
            fd = p[0];
            other = p[1];
        } else {
            fd = listeningSocket(path);
            if (c.fd == Fd::Connected) {
                other = fd;
                fd = socket(AF_UNIX, SOCK_STREAM, 0);
                const sockaddr_un addr = addressOf(path);
                ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
            }
        }
        // A second descriptor handed along is not ours to keep.
        int extra = -1;
        if (std::string(*c.count) == "2") {
            extra = fcntl(fd, F_DUPFD_CLOEXEC, fd + 1);
            ASSERT_EQ(extra, fd + 1) << "the descriptor after the handed one is taken";
        }
        if (c.pid)
            setenv("LISTEN_PID", c.pid->c_str(), 1);
        else
            unsetenv("LISTEN_PID");
        setenv("LISTEN_FDS", c.count->c_str(), 1);
        setenv("LISTEN_FDNAMES", "bus", 1);

        const auto got = kernel_host::takeHandedSocket(fd);
        EXPECT_EQ(got.handed, c.handed);
        EXPECT_EQ(got.fd, c.taken ? fd : -1);
        EXPECT_EQ(got.error.empty(), !c.handed || c.taken) << got.error;
        if (extra >= 0) {
            EXPECT_EQ(fcntl(extra, F_GETFD), -1) << "the second descriptor was kept";
        }
        for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"})
            EXPECT_EQ(std::getenv(name), nullptr) << name;
        close(fd);
        if (other >= 0)
            close(other);
    }
}

// The installed program as the session's service manager starts it: its listening socket as
// descriptor 3, and the variables naming it.
TEST(SocketActivation, TavloKernelServesTheSocketItIsHandedAndLeavesItToItsOwner) {
    ASSERT_TRUE(tavlo::testing::builtInBin("tavlo-kernel"));
    TempDir dir;
    const std::string handedPath = (dir / "bus.sock").string();
    const std::string ownPath = (dir / "own.sock").string();
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.str());
    ScopedEnv own("TAVLO_BUS_SOCKET", ownPath);
    const int listening = listeningSocket(handedPath);

    const std::string program = (tavlo::testing::binDir() / "tavlo-kernel").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A copy made by dup2 is kept across exec; a socket that is descriptor 3 already must
        // be told so itself.
        if (listening == 3)
            fcntl(3, F_SETFD, 0);
        else
            dup2(listening, 3);
        setenv("LISTEN_FDS", "1", 1);
        setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
        execl(program.c_str(), program.c_str(), "--no-uhid", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(listening);
    tavlo::testing::OwnedChild running(child);

    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = addressOf(handedPath);
    ASSERT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const timeval limit{10, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    const std::uint8_t key[8] = {0, 0, 0x04, 0, 0, 0, 0, 0};
    const auto request = qvbus::encodeRequest(qvbus::IOCTL_SET_KEYBOARD_REPORT, key, 8);
    ASSERT_EQ(send(client, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::uint8_t reply[qvbus::HeaderSize];
    ASSERT_EQ(recv(client, reply, sizeof reply, MSG_WAITALL), ssize_t(sizeof reply));
    const auto decoded = qvbus::decodeReply(reply);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->status, 0u);
    close(client);

    EXPECT_FALSE(std::filesystem::exists(ownPath)) << "it made a socket of its own";
    const auto status = tavlo::testing::stopChild(running.release(), std::chrono::seconds(10));
    ASSERT_TRUE(status) << "tavlo-kernel did not end within 10 s of SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_TRUE(std::filesystem::exists(handedPath)) << "the owner's socket file was removed";
}

} // namespace

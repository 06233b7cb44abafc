#include "localsocket/localsocket.h"

#include "tavlo/testing/processes.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace localsocket {
namespace {

using namespace std::chrono_literals;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using tavlo::testing::writeFile;

// A descriptor closed at the end of the test.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            ::close(fd);
    }
};

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

TEST(RuntimeDirTest, PrivateFolderUnderXdgRuntimeDir) {
    TempDir tmp;
    ScopedEnv env("XDG_RUNTIME_DIR", tmp.str());
    const auto dir = runtimeDir();
    EXPECT_EQ(dir, tmp.path() / "tavlo");
    EXPECT_EQ(modeOf(dir) & 0777, 0700u);
}

TEST(LocalSocketTest, ServesItsOwnUserOnAnOwnerOnlySocket) {
    TempDir tmp;
    const std::string path = tmp / "server.sock";
    const Result server = listen(path);
    ASSERT_TRUE(server) << int(server.failure);
    Fd closeServer{server.fd};
    EXPECT_TRUE(S_ISSOCK(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 0777, 0600u);

    // Nobody waits yet: the listening socket does not block.
    EXPECT_EQ(acceptSameUser(server.fd, true), -1);
    const Result client = connect(path, 1000);
    ASSERT_TRUE(client);
    Fd closeClient{client.fd};
    Fd peer{acceptSameUser(server.fd, true)};
    ASSERT_GE(peer.fd, 0);
    EXPECT_TRUE(sameUser(peer.fd));
    EXPECT_TRUE(sameUser(client.fd));

    const std::string hello = "hello";
    ASSERT_TRUE(sendAll(client.fd, hello.data(), hello.size()));
    char got[8] = {};
    EXPECT_EQ(::recv(peer.fd, got, sizeof got, 0), ssize_t(hello.size()));
    EXPECT_EQ(std::string(got), hello);
}

// What listen() finds at its path, and what it makes of it.
TEST(LocalSocketTest, ListenReplacesOnlyWhatItMay) {
    enum class Found { Nothing, DeadServer, LiveServer, PlainFile };
    struct Case {
        const char* name;
        Found found;
        ListenOptions options;
        Failure failure;
    };
    const Case cases[] = {
        {"nothing there", Found::Nothing, {}, Failure::None},
        {"a dead server's socket", Found::DeadServer, {}, Failure::None},
        {"a live server", Found::LiveServer, {}, Failure::Taken},
        {"a live server, taken over", Found::LiveServer, {.keepLive = false}, Failure::None},
        {"a plain file, replaced", Found::PlainFile, {}, Failure::None},
        {"a plain file, kept", Found::PlainFile, {.keepOtherFiles = true}, Failure::NotASocket},
        {"a dead server, other files kept",
         Found::DeadServer,
         {.keepOtherFiles = true},
         Failure::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const std::string path = tmp / "s.sock";
        Fd first;
        if (c.found == Found::DeadServer || c.found == Found::LiveServer) {
            first.fd = listen(path).fd;
            ASSERT_GE(first.fd, 0);
            if (c.found == Found::DeadServer) {
                ::close(first.fd);
                first.fd = -1;
            }
        } else if (c.found == Found::PlainFile) {
            writeFile(path, "mine");
        }
        const Result second = listen(path, c.options);
        Fd closeSecond{second.fd};
        EXPECT_EQ(second.failure, c.failure);
        EXPECT_EQ(bool(second), c.failure == Failure::None);
        if (c.found == Found::PlainFile && !second) {
            EXPECT_EQ(tavlo::testing::readFile(path), "mine");
        }
        if (second) {
            // The socket at the path is the new server's.
            const Result client = connect(path, 1000);
            Fd closeClient{client.fd};
            ASSERT_TRUE(client);
            Fd peer{acceptSameUser(second.fd, true)};
            EXPECT_GE(peer.fd, 0);
        }
    }
}

TEST(LocalSocketTest, PathsTooLongAndMissingServers) {
    const std::string tooLong = "/tmp/" + std::string(200, 'x');
    EXPECT_EQ(listen(tooLong).failure, Failure::PathTooLong);
    EXPECT_EQ(connect(tooLong, 100).failure, Failure::PathTooLong);

    TempDir tmp;
    const Result none = connect(tmp / "none.sock", 100);
    EXPECT_FALSE(none);
    EXPECT_EQ(none.failure, Failure::Connect);
    EXPECT_EQ(none.error, ENOENT);
}

// A server that takes no connection (stopped, or its queue full) must not hold a client up
// for good: connecting gives up after the limit.
TEST(LocalSocketTest, ConnectGivesUpOnAServerThatTakesNoConnection) {
    TempDir tmp;
    const std::string path = tmp / "stuck.sock";
    const Result server = listen(path);
    ASSERT_TRUE(server);
    Fd closeServer{server.fd};

    // In a child, so that a connect that waits for good fails the test instead of hanging it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<int> queued;
        for (int i = 0; i < 256; ++i) {
            const Result client = connect(path, 200);
            if (!client)
                ::_exit(client.failure == Failure::Connect && client.error == EAGAIN ? 0 : 1);
            queued.push_back(client.fd);
        }
        ::_exit(2); // the queue never filled
    }
    const auto status = tavlo::testing::waitForExit(child, 30s);
    ASSERT_TRUE(status) << "connect waited for good";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

TEST(LocalSocketTest, SendAllGivesUpOnAPeerThatReadsNothing) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    Fd a{pair[0]}, b{pair[1]};
    const std::vector<char> block(1 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sendAll(a.fd, block.data(), block.size(), 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    // Without a stall allowed it gives up at once.
    EXPECT_FALSE(sendAll(a.fd, block.data(), block.size()));
}

} // namespace
} // namespace localsocket

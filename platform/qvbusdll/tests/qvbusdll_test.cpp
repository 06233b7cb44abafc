// libQvBusDLL.so loaded as the manager loads it, against a small fake bus device.

#include "qvbusdll/bus_protocol.h"
#include "qvbusdll/qvbusdll.h"
#include "tavlo/testing/locations.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// One request as the fake device decoded it: the I/O control code and exactly the input bytes that
// followed the header.
struct Received {
    std::uint32_t code;
    std::vector<std::uint8_t> input;
};

// Serves the bus socket like the kernel stand-in: records each request and answers with the
// next scripted status and information (success and 0 when none is left).
class FakeBusDevice {
public:
    // The path is unlinked before bind so that a socket file left at the same path does not make
    // bind fail; strncpy copies at most one byte less than sun_path, and the zeroed addr keeps the
    // path terminated.
    explicit FakeBusDevice(const std::filesystem::path& path) : path_(path) {
        listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ::unlink(path.c_str());
        EXPECT_EQ(::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::listen(listenFd_, 4), 0);
        // The stop pipe is polled next to every socket wait, so the destructor can wake the
        // serving thread whatever it is blocked on.
        EXPECT_EQ(::pipe(stopFds_), 0);
        // The thread starts only after listen, so serve never polls a socket that is not yet
        // listening.
        thread_ = std::thread([this] { serve(); });
    }
    // The byte written is never read, so every later poll in serve or readAll also sees the pipe
    // readable and returns; join comes before the closes so the thread never polls a closed
    // descriptor.
    ~FakeBusDevice() {
        char c = 1;
        [[maybe_unused]] ssize_t n = ::write(stopFds_[1], &c, 1);
        thread_.join();
        ::close(listenFd_);
        ::close(stopFds_[0]);
        ::close(stopFds_[1]);
        ::unlink(path_.c_str());
    }

    // Each request answered pops one scripted reply in order; when the queue is empty the answer
    // is success with information 0.
    void script(std::uint32_t status, std::uint32_t information = 0) {
        std::lock_guard lock(mutex_);
        statuses_.push_back({status, information});
    }
    // Returns a copy taken under the lock, so the test can inspect requests while the thread is
    // still serving.
    std::vector<Received> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    int connections() const { return connections_; }

private:
    // Fills exactly n bytes, looping over short reads; false when the stop pipe fires (checked
    // before any data is read), the peer closes (recv 0) or recv fails.
    bool readAll(int fd, std::uint8_t* p, std::size_t n) {
        while (n) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents)
                return false;
            ssize_t got = ::recv(fd, p, n, 0);
            if (got <= 0)
                return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Serves one connection at a time: further clients wait in the listen queue of 4 until the
    // current one closes or sends a header that does not decode.
    void serve() {
        for (;;) {
            pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[1].revents)
                return;
            int fd = ::accept(listenFd_, nullptr, nullptr);
            ++connections_;
            std::uint8_t header[qvbus::HeaderSize];
            while (readAll(fd, header, sizeof header)) {
                auto h = qvbus::decodeRequestHeader(header);
                if (!h)
                    break;
                // The input vector is sized from the header's length, which decodeRequestHeader
                // has already bounded (see the protocol test at the end).
                Received r{h->ioControlCode, std::vector<std::uint8_t>(h->inputLength)};
                if (h->inputLength && !readAll(fd, r.input.data(), r.input.size()))
                    break;
                qvbus::Reply answer{qvbus::StatusSuccess, 0};
                {
                    std::lock_guard lock(mutex_);
                    received_.push_back(r);
                    if (!statuses_.empty()) {
                        answer = statuses_.front();
                        statuses_.pop_front();
                    }
                }
                // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE in the
                // test process; the send result is not checked.
                auto reply = qvbus::encodeReply(answer);
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            ::close(fd);
        }
    }

    std::filesystem::path path_;
    int listenFd_ = -1;
    int stopFds_[2] = {-1, -1};
    std::thread thread_;
    std::mutex mutex_;
    std::deque<qvbus::Reply> statuses_;
    std::vector<Received> received_;
    // Atomic because serve increments it on its own thread while the test reads it.
    std::atomic<int> connections_{0};
};

// The library as the manager binds it: by file name, entries by name.
class BusLibrary {
public:
    // RTLD_NOW resolves every symbol at load time, so an unresolved dependency fails here rather
    // than at the first call; each entry is looked up by its exported name, and entry returns
    // nullptr when either the load or the lookup failed.
    BusLibrary() {
        EXPECT_TRUE(tavlo::testing::builtInBin(qvbus::LibraryFileName));
        const std::string file = (tavlo::testing::binDir() / qvbus::LibraryFileName).string();
        handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handle_, nullptr) << ::dlerror();
        keyboard = entry<qvbus::SetReportFunction>("SetHIDKeystateQVE");
        mouse = entry<qvbus::SetReportFunction>("SetHIDMouseQVE");
        joystick = entry<qvbus::SetReportFunction>("SetHIDJoystickQVE");
        lastError = entry<qvbus::GetLastErrorMessageFunction>("GetLastErrorMessage");
        uhidStatus = entry<qvbus::GetUhidStatusFunction>("GetUhidStatusQVE");
    }
    ~BusLibrary() {
        if (handle_)
            ::dlclose(handle_);
    }
    // uhidStatus is left out of loaded and is checked on its own by the uhid test.
    bool loaded() const { return keyboard && mouse && joystick && lastError; }

    // The 'x' fill makes any byte the library did not write stand apart from its text; it is given
    // 255 as the size of the 256-byte buffer.
    std::string errorText() {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        lastError(buffer, 255);
        return buffer;
    }

    qvbus::SetReportFunction keyboard = nullptr;
    qvbus::SetReportFunction mouse = nullptr;
    qvbus::SetReportFunction joystick = nullptr;
    qvbus::GetLastErrorMessageFunction lastError = nullptr;
    qvbus::GetUhidStatusFunction uhidStatus = nullptr;

private:
    template <class F> F entry(const char* name) {
        return handle_ ? reinterpret_cast<F>(::dlsym(handle_, name)) : nullptr;
    }
    void* handle_ = nullptr;
};

// Members initialize in declaration order: the temporary folder, then the socket path inside it,
// then TAVLO_BUS_SOCKET set to that path, which the library uses to find the bus device.
class BusLibraryTest : public ::testing::Test {
protected:
    tavlo::testing::TempDir dir;
    std::filesystem::path socket = dir / "bus.sock";
    tavlo::testing::ScopedEnv env{"TAVLO_BUS_SOCKET", socket.string()};
};

// length is how many leading bytes of the shared report the call is expected to send.
struct SetCase {
    const char* name;
    std::uint32_t code;
    std::size_t length;
};

// The same 8-byte buffer goes to all three setters, so the mouse case checks that only its first 4
// bytes are sent; a nonzero result means the call succeeded.
TEST_F(BusLibraryTest, EachSetCallSendsExactlyItsReportAsOneIoControl) {
    FakeBusDevice device(socket);
    BusLibrary lib;
    ASSERT_TRUE(lib.loaded());
    const std::uint8_t report[8] = {0x02, 0x00, 0x04, 0x05, 0x00, 0x00, 0x00, 0x1D};
    const SetCase cases[] = {{"keyboard", qvbus::IOCTL_SET_KEYBOARD_REPORT, 8},
                             {"mouse", qvbus::IOCTL_SET_MOUSE_REPORT, 4},
                             {"joystick", qvbus::IOCTL_SET_JOYSTICK_REPORT, 8}};
    qvbus::SetReportFunction fns[] = {lib.keyboard, lib.mouse, lib.joystick};
    for (std::size_t k = 0; k < 3; ++k)
        EXPECT_NE(fns[k](report), 0) << cases[k].name;
    auto got = device.received();
    ASSERT_EQ(got.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(got[k].code, cases[k].code) << cases[k].name;
        EXPECT_EQ(got[k].input, std::vector<std::uint8_t>(report, report + cases[k].length))
            << cases[k].name;
    }
    // The library keeps one connection open across calls; the fake device counts each accept.
    EXPECT_EQ(device.connections(), 1) << "one open handle for all calls";
}

// The second page is made inaccessible, so a report placed at its edge has its last byte on the
// last readable byte; any read beyond the report length faults the test.
TEST_F(BusLibraryTest, NeverReadsPastTheReport) {
    FakeBusDevice device(socket);
    BusLibrary lib;
    ASSERT_TRUE(lib.loaded());
    // Each report ends where readable memory ends: a read past it faults.
    const long page = ::sysconf(_SC_PAGESIZE);
    auto* mem = static_cast<std::uint8_t*>(
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mem, MAP_FAILED);
    ASSERT_EQ(::mprotect(mem + page, page, PROT_NONE), 0);
    std::uint8_t* end = mem + page;
    // Copies 8 bytes of the literal, leaving out its terminating zero.
    std::memcpy(end - 8, "\x80\x80\x80\x80\x80\x08\x00\x00", 8);
    EXPECT_NE(lib.joystick(end - 8), 0);
    EXPECT_NE(lib.keyboard(end - 8), 0);
    std::memcpy(end - 4, "\x01\x05\xFB\x00", 4);
    EXPECT_NE(lib.mouse(end - 4), 0);
    auto got = device.received();
    ASSERT_EQ(got.size(), 3u);
    // Only the joystick and mouse payloads are compared; got[1] is the keyboard call on the same 8
    // bytes.
    EXPECT_EQ(got[0].input, (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0x80, 0x80, 8, 0, 0}));
    EXPECT_EQ(got[2].input, (std::vector<std::uint8_t>{0x01, 0x05, 0xFB, 0x00}));
    ::munmap(mem, 2 * page);
}

// No fake device is created, so nothing listens at the socket path and every call fails to
// connect.
TEST_F(BusLibraryTest, NoBusDeviceFailsWithAText) {
    BusLibrary lib;
    ASSERT_TRUE(lib.loaded());
    const std::uint8_t report[8] = {};
    EXPECT_EQ(lib.joystick(report), 0);
    std::string text = lib.errorText();
    EXPECT_NE(text.find("QvBus device not found"), std::string::npos) << text;
    EXPECT_NE(text.find(socket.string()), std::string::npos) << text;
    EXPECT_EQ(lib.keyboard(report), 0);
    EXPECT_EQ(lib.mouse(report), 0);
    // A null report fails before anything is sent, and its text replaces the earlier connect
    // error.
    EXPECT_EQ(lib.joystick(nullptr), 0);
    EXPECT_EQ(lib.errorText(), "No joystick report to send");

    // The text is cut to the buffer and always terminated.
    char small[8];
    std::memset(small, 'x', sizeof small);
    // With a size of 8 the library copies 7 characters and a terminator and returns 7, the count
    // copied; a size of 0 or a null buffer returns 0.
    EXPECT_EQ(lib.lastError(small, 8), 7);
    EXPECT_STREQ(small, "No joys");
    EXPECT_EQ(lib.lastError(small, 0), 0);
    EXPECT_EQ(lib.lastError(nullptr, 8), 0);
}

// Each scripted status is taken by exactly one call: known statuses are named with their hex
// value, an unknown one is shown as hex alone.
TEST_F(BusLibraryTest, ARefusedStatusFailsAndNamesTheStatus) {
    FakeBusDevice device(socket);
    BusLibrary lib;
    ASSERT_TRUE(lib.loaded());
    const std::uint8_t report[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0, 0};
    const struct {
        std::uint32_t status;
        const char* text;
    } refusals[] = {
        {qvbus::StatusDeviceBusy,
         "QvBus refused the joystick report: STATUS_DEVICE_BUSY (0x80000011)"},
        {qvbus::StatusDeviceNotReady,
         "QvBus refused the joystick report: STATUS_DEVICE_NOT_READY (0xC00000A3)"},
        {qvbus::StatusInvalidDeviceRequest,
         "QvBus refused the joystick report: STATUS_INVALID_DEVICE_REQUEST (0xC0000010)"},
        {0xC0001234, "QvBus refused the joystick report: 0xC0001234"},
    };
    for (const auto& r : refusals) {
        device.script(r.status);
        EXPECT_EQ(lib.joystick(report), 0);
        EXPECT_EQ(lib.errorText(), r.text);
    }
    device.script(qvbus::StatusDeviceBusy);
    EXPECT_EQ(lib.mouse(report), 0);
    EXPECT_EQ(lib.errorText(), "QvBus refused the mouse report: STATUS_DEVICE_BUSY (0x80000011)");
    // The script is empty by now, so this request gets the default success.
    EXPECT_NE(lib.joystick(report), 0) << "the next report goes through";
    // Four joystick refusals, one mouse refusal and the final joystick make 6, so no refused
    // report is sent a second time.
    EXPECT_EQ(device.received().size(), 6u) << "a refusal is not sent again";
}

// The kernel host's answer, or 0 when there is none: no bus device, or an older host whose bus
// device does not know the request.
TEST_F(BusLibraryTest, TheUhidStatusIsAskedWithoutInputAndZeroWhenUntold) {
    BusLibrary lib;
    ASSERT_TRUE(lib.uhidStatus);
    // Before any fake device exists the query returns 0 and leaves the not-found text.
    EXPECT_EQ(lib.uhidStatus(), 0);
    EXPECT_NE(lib.errorText().find("QvBus device not found"), std::string::npos);

    // The device appears after the library loaded; the next query connects to it.
    FakeBusDevice device(socket);
    device.script(qvbus::StatusSuccess, std::uint32_t(qvbus::UhidStatus::Missing));
    // The uhid status comes back in the reply's information field.
    EXPECT_EQ(lib.uhidStatus(), std::int32_t(qvbus::UhidStatus::Missing));
    device.script(qvbus::StatusNotImplemented, 7);
    // A failing status returns 0 and the information value 7 is ignored.
    EXPECT_EQ(lib.uhidStatus(), 0);
    EXPECT_EQ(lib.errorText(),
              "The kernel host tells no uhid status: STATUS_NOT_IMPLEMENTED (0xC0000002)");
    const std::uint8_t report[4] = {};
    EXPECT_NE(lib.mouse(report), 0) << "reports go on as before";
    const auto got = device.received();
    // Two uhid queries plus the mouse report, all over one connection; the queries carry no input.
    ASSERT_EQ(got.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].code, qvbus::QueryUhidStatus);
        EXPECT_TRUE(got[i].input.empty());
    }
    EXPECT_EQ(device.connections(), 1);
}

TEST_F(BusLibraryTest, ReconnectsAfterTheKernelRestarts) {
    BusLibrary lib;
    ASSERT_TRUE(lib.loaded());
    const std::uint8_t report[8] = {0, 0, 4, 0, 0, 0, 0, 0};
    {
        // Leaving this scope stops the fake device's thread and unlinks its socket, as a kernel
        // shutdown would.
        FakeBusDevice device(socket);
        EXPECT_NE(lib.keyboard(report), 0);
    }
    EXPECT_EQ(lib.keyboard(report), 0) << "no bus device while the kernel is down";
    // A new device at the same path is found by the next call, which carries only that one
    // request.
    FakeBusDevice restarted(socket);
    EXPECT_NE(lib.keyboard(report), 0);
    EXPECT_EQ(restarted.received().size(), 1u);
}

// A kernel host that takes no connection (stopped, its queue full) must not freeze the
// caller's UI thread for good: the call fails after the reply time limit.
TEST_F(BusLibraryTest, ABusDeviceThatTakesNoConnectionFailsTheCallInTime) {
    const int stuck = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(stuck, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 0 and non-blocking connects fill the accept queue until connect fails with
    // EAGAIN, after which a further connect cannot complete.
    ASSERT_EQ(::listen(stuck, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        queued.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            break;
    }
    ASSERT_EQ(errno, EAGAIN) << "the queue is full";

    // In a child, so that a call that waits for good fails the test instead of hanging it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        BusLibrary lib;
        const std::uint8_t report[8] = {};
        const bool failed = lib.loaded() && lib.keyboard(report) == 0 &&
                            lib.errorText().find("QvBus device not found") != std::string::npos;
        ::_exit(failed ? 0 : 1);
    }
    // waitForExit gives no status when the child has not exited within 30 s, which the assertion
    // below reports as a call that waited for good.
    const auto status = tavlo::testing::waitForExit(child, std::chrono::seconds(30));
    // The queued connections and the stuck socket are closed only after the child ended, so the
    // queue stays full for the whole call.
    for (int fd : queued)
        ::close(fd);
    ::close(stuck);
    ASSERT_TRUE(status) << "the call waited for good";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
}

// The real kernel host, stopped as by SIGSTOP: its listen queue still takes connections, but
// nothing is answered until it goes on.
class StoppedKernelTest : public BusLibraryTest {
protected:
    // The real kernel host runs with --no-uhid at the fixture's socket; the test starts only once
    // its error log says it is serving.
    void SetUp() override {
        ASSERT_TRUE(tavlo::testing::builtInBin("tavlo-kernel"));
        kernel = std::make_unique<tavlo::testing::ChildProgram>(
            tavlo::testing::binDir() / "tavlo-kernel",
            std::vector<std::string>{"--log", "--no-uhid", "--socket", socket.string()},
            dir / "kernel.log", dir / "kernel.err");
        ASSERT_TRUE(waitFor([&] {
            return tavlo::testing::readFile(dir / "kernel.err").find("serving the bus device") !=
                   std::string::npos;
        })) << tavlo::testing::readFile(dir / "kernel.err");
    }
    // Resuming in TearDown keeps a failing test from leaving the kernel host stopped.
    void TearDown() override { resume(); }

    // paused is declared after kernel, so on destruction it is released before the kernel host is.
    void stop() { paused.emplace(kernel->pid()); }
    void resume() { paused.reset(); }
    // The reports the kernel host logged for `device` ("keyboard", "joystick"), oldest first.
    std::vector<std::string> logged(const std::string& device) {
        std::vector<std::string> lines;
        std::istringstream log(tavlo::testing::readFile(dir / "kernel.log"));
        // Blanks on both sides keep a device name from matching inside a longer word; each result
        // is the rest of the line after the tag.
        const std::string tag = " " + device + " ";
        for (std::string line; std::getline(log, line);)
            if (const auto at = line.find(tag); at != std::string::npos)
                lines.push_back(line.substr(at + tag.size()));
        return lines;
    }
    // Waits up to 20 s, for a loaded machine, checking every 20 ms.
    static bool waitFor(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // done is checked before the deadline, so a condition already true returns at once.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    static double secondsOf(const std::function<void()>& f) {
        const auto began = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }

    std::unique_ptr<tavlo::testing::ChildProgram> kernel;
    std::optional<tavlo::testing::Paused> paused;
};

TEST_F(StoppedKernelTest, OneReportWaitsTheRestFailAtOnceAndTheDevicesEndAsLastMeant) {
    BusLibrary lib;
    ASSERT_TRUE(lib.loaded());
    // The joystick reports differ only in byte 5: 0x18 with button 1 down, 0x08 released.
    const std::uint8_t button1[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x18, 0, 0};
    const std::uint8_t neutral[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0, 0};
    const std::uint8_t keyB[8] = {0, 0, 0, 0, 0, 0, 0, 0x05};
    const std::uint8_t keysUp[8] = {};
    ASSERT_NE(lib.joystick(button1), 0);
    auto lastJoystick = [&] {
        const auto lines = logged("joystick");
        return lines.empty() ? std::string() : lines.back();
    };
    // The joystick's pressed state must reach the kernel host before it is stopped, so the final
    // check sees a change to neutral.
    ASSERT_TRUE(waitFor([&] { return lastJoystick() == "80 80 80 80 80 18 00 00"; }));

    stop();
    // The first report waits out its limit once, not once more on a new connection.
    const double first = secondsOf([&] { EXPECT_EQ(lib.keyboard(keyB), 0); });
    // One 2 s limit, with margin for a loaded machine; a second wait on a new connection would
    // pass 3 s.
    EXPECT_GE(first, 1.9);
    EXPECT_LT(first, 3.0);
    EXPECT_EQ(lib.errorText(), "The QvBus device did not answer the keyboard report within 2 s");

    // Then every call fails at once, a 6-step tap's worth and more.
    const double rest = secondsOf([&] {
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(lib.keyboard(keysUp), 0);
            EXPECT_EQ(lib.keyboard(keyB), 0);
        }
        EXPECT_EQ(lib.joystick(neutral), 0);
        EXPECT_EQ(lib.uhidStatus(), 0);
        EXPECT_EQ(lib.keyboard(keysUp), 0);
    });
    EXPECT_LT(rest, 0.5);
    EXPECT_EQ(lib.errorText(),
              "The QvBus device does not answer: the keyboard report was not sent");

    // Once it goes on, it is answered again.
    resume();
    const std::uint8_t still[4] = {};
    // Mouse reports are retried until one is answered, which shows the library sends again after
    // the host resumes.
    EXPECT_TRUE(waitFor([&] { return lib.mouse(still) != 0; })) << lib.errorText();
    // The joystick, which no timer releases, gets the report last meant for it; the key that
    // went unanswered is never pressed late.
    EXPECT_TRUE(waitFor([&] { return lastJoystick() == "80 80 80 80 80 08 00 00"; }))
        << tavlo::testing::readFile(dir / "kernel.log");
    // keyB was never answered, so it must not appear in the log late; only released keys may.
    for (const auto& report : logged("keyboard"))
        EXPECT_EQ(report, "00 00 00 00 00 00 00 00");
    EXPECT_NE(lib.keyboard(keyB), 0);
}

// Three load and unload cycles against one device, each sending one mouse report.
TEST_F(BusLibraryTest, SurvivesUnloadAndReload) {
    FakeBusDevice device(socket);
    const std::uint8_t report[4] = {1, 0, 0, 0};
    for (int round = 0; round < 3; ++round) {
        BusLibrary lib;
        ASSERT_TRUE(lib.loaded());
        EXPECT_NE(lib.mouse(report), 0) << "round " << round;
    }
    EXPECT_EQ(device.received().size(), 3u);
}

TEST(BusProtocol, RequestHeaderIsCheckedBeforeTheInputIsRead) {
    const std::uint8_t input[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The request is the header followed by the 8 input bytes.
    auto bytes = qvbus::encodeRequest(qvbus::IOCTL_SET_JOYSTICK_REPORT, input, 8);
    ASSERT_EQ(bytes.size(), qvbus::HeaderSize + 8);
    auto h = qvbus::decodeRequestHeader(bytes.data());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->ioControlCode, qvbus::IOCTL_SET_JOYSTICK_REPORT);
    EXPECT_EQ(h->inputLength, 8u);

    auto tooLong = qvbus::encodeRequest(qvbus::IOCTL_SET_JOYSTICK_REPORT, nullptr, 0);
    std::uint32_t huge = qvbus::MaxInputLength + 1;
    // Overwrites the 4 header bytes at offset 8, which hold the input length, with one more than
    // the maximum allowed.
    std::memcpy(tooLong.data() + 8, &huge, 4);
    EXPECT_FALSE(qvbus::decodeRequestHeader(tooLong.data()));
    // Changing byte 0 of a valid header must make it undecodable as well.
    bytes[0] ^= 0xFF;
    EXPECT_FALSE(qvbus::decodeRequestHeader(bytes.data()));

    // A reply round-trips its status and information unchanged.
    auto reply = qvbus::encodeReply({qvbus::StatusInvalidParameter, 7});
    auto back = qvbus::decodeReply(reply.data());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, qvbus::StatusInvalidParameter);
    EXPECT_EQ(back->information, 7u);
}

} // namespace

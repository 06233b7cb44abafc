// The keyboard on a real X server (Xvfb): keys sent through the test-input extension reach it
// as raw key events, and a server that goes away is a lost keyboard, whatever the keyboard was
// doing at that moment, and never a hang.
//
// Each run with a server goes on in a child process with a hard time limit, so that a hang
// fails the test in seconds and cannot take the test program down with it.

#include "dinput/keyboard.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/temp_dir.h"
#include "tavlo/testing/xvfb.h"

#include <gtest/gtest.h>
// After the test framework: the X headers define None, True and False as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace dinput {
namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned KeycodeA = 38; // Linux KEY_A + 8
constexpr unsigned KeycodeB = 56;
constexpr std::uint8_t ScanA = 0x1E;
constexpr std::uint8_t ScanB = 0x30;
// Far above what a run takes on a loaded machine (a second or two); a run still going by then
// hangs.
constexpr auto RunLimit = std::chrono::seconds(60);

// A run of `body` in a child process. The child prints its own failures and ends with status 1
// when there were any.
class ChildRun {
public:
    explicit ChildRun(const std::function<void()>& body) : child_(start(body)) {}

    // Success when the run ended well by `deadline`; a run still going then is killed.
    ::testing::AssertionResult endedBy(Clock::time_point deadline) {
        if (child_.pid() < 0)
            return ::testing::AssertionFailure() << "the run could not be started";
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        const std::optional<int> status = tavlo::testing::waitForExit(
            child_.release(), std::max(left, std::chrono::milliseconds(0)));
        if (!status)
            return ::testing::AssertionFailure() << "the run hangs: it did not end within "
                                                 << RunLimit.count() << " s and was killed";
        if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            return ::testing::AssertionSuccess();
        if (WIFSIGNALED(*status))
            return ::testing::AssertionFailure() << "the run died of signal " << WTERMSIG(*status);
        return ::testing::AssertionFailure() << "the run failed (its failures are above)";
    }

private:
    static pid_t start(const std::function<void()>& body) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            body();
            std::fflush(stdout);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        return pid;
    }

    tavlo::testing::OwnedChild child_;
};

void sendKey(Display* d, unsigned keycode, bool down) {
    XTestFakeKeyEvent(d, keycode, down ? True : False, 0);
    XFlush(d);
}

std::size_t openDescriptors() {
    const std::filesystem::directory_iterator fds("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

// The keyboard of the display in DISPLAY, with its event.
struct WatchedKeyboard {
    std::unique_ptr<DirectInput> input;
    std::unique_ptr<KeyboardDevice> device;
    NotifyEvent event;

    WatchedKeyboard() {
        const int window = 0;
        EXPECT_EQ(DirectInputCreate(instanceOfWindow(&window), Version, input), Result::Ok);
        if (input) {
            EXPECT_EQ(input->createKeyboard(device), Result::Ok);
        }
        if (device) {
            EXPECT_EQ(device->setEventNotification(&event), Result::Ok);
        }
    }
    ~WatchedKeyboard() {
        if (device)
            device->setEventNotification(nullptr);
    }
    // Reads until the keyboard answers InputLost, at most `seconds` long; the last answer.
    Result readUntilLost(int seconds) {
        KeyboardState state{};
        Result r = Result::Ok;
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        while (r != Result::InputLost && Clock::now() < until) {
            event.wait(100);
            r = device->getDeviceState(state);
        }
        return r;
    }
};

TEST(X11KeyboardTest, SeesTestInputKeysAndNoticesTheServerGoing) {
    if (!tavlo::testing::Xvfb::installed())
        GTEST_SKIP() << tavlo::testing::Xvfb::Path
                     << " is not installed (Debian package xvfb): the keyboard of "
                     << "an X server is not tested";
    ChildRun run([] {
        tavlo::testing::Xvfb server;
        ASSERT_FALSE(server.display().empty()) << "Xvfb did not start:\n" << server.log();
        tavlo::testing::ScopedEnv display("DISPLAY", server.display());
        tavlo::testing::ScopedEnv source("TAVLO_KEYBOARD", "x11");
        Display* tool = XOpenDisplay(server.display().c_str());
        ASSERT_TRUE(tool);

        WatchedKeyboard keyboard;
        ASSERT_TRUE(keyboard.device);
        KeyboardState state{};
        EXPECT_EQ(keyboard.device->getDeviceState(state), Result::NotAcquired);

        // A key held when watching starts is down in the first state.
        sendKey(tool, KeycodeB, true);
        XSync(tool, False);
        ASSERT_EQ(keyboard.device->acquire(), Result::Ok);
        EXPECT_EQ(keyboard.device->acquire(), Result::NoEffect);
        ASSERT_EQ(keyboard.device->getDeviceState(state), Result::Ok);
        EXPECT_TRUE(state[ScanB]);
        EXPECT_FALSE(state[ScanA]);

        // A key pressed and released before the next read is still seen down, then up.
        sendKey(tool, KeycodeA, true);
        sendKey(tool, KeycodeA, false);
        sendKey(tool, KeycodeB, false);
        std::vector<std::pair<bool, bool>> seen; // (A, B) at each change read
        std::pair<bool, bool> last{false, true};
        while (seen.size() < 3 && keyboard.event.wait(10000)) {
            ASSERT_EQ(keyboard.device->getDeviceState(state), Result::Ok);
            const std::pair<bool, bool> now{state[ScanA] != 0, state[ScanB] != 0};
            if (now != last)
                seen.push_back(now);
            last = now;
        }
        EXPECT_EQ(seen, (std::vector<std::pair<bool, bool>>{
                            {true, true}, {false, true}, {false, false}}));
        EXPECT_EQ(keyboard.device->objectName(ScanA), "A");

        XCloseDisplay(tool);
        server.stop();
        EXPECT_EQ(keyboard.readUntilLost(10), Result::InputLost);
    });
    EXPECT_TRUE(run.endedBy(Clock::now() + RunLimit));
}

// When the server goes: before any key, while a stream of keys arrives (the keyboard busy
// reading it), between two reads with changes still unread, or while the keyboard is let go.
enum class Moment { BeforeAnyKey, WhileKeysArrive, BetweenReads, WhileLettingGo };

void loseTheServer(Moment moment) {
    tavlo::testing::Xvfb server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start:\n" << server.log();
    tavlo::testing::ScopedEnv display("DISPLAY", server.display());
    tavlo::testing::ScopedEnv source("TAVLO_KEYBOARD", "x11");
    const std::size_t descriptors = openDescriptors();
    {
        WatchedKeyboard keyboard;
        ASSERT_TRUE(keyboard.device);
        ASSERT_EQ(keyboard.device->acquire(), Result::Ok);
        if (moment != Moment::BeforeAnyKey) {
            Display* tool = XOpenDisplay(server.display().c_str());
            ASSERT_TRUE(tool);
            const int pairs = moment == Moment::BetweenReads ? 1 : 2000;
            for (int i = 0; i < pairs; ++i)
                for (const unsigned keycode : {KeycodeA, KeycodeB}) {
                    XTestFakeKeyEvent(tool, keycode, True, 0);
                    XTestFakeKeyEvent(tool, keycode, False, 0);
                }
            // Closing waits until the server has handled every key and sent it on.
            XCloseDisplay(tool);
            if (moment == Moment::BetweenReads) {
                KeyboardState state{};
                ASSERT_TRUE(keyboard.event.wait(10000));
                ASSERT_EQ(keyboard.device->getDeviceState(state), Result::Ok);
                EXPECT_TRUE(state[ScanA]);
            }
        }
        if (moment == Moment::WhileLettingGo) {
            std::thread stopping([&] { server.stop(); });
            keyboard.device.reset();
            stopping.join();
        } else {
            server.stop();
            EXPECT_EQ(keyboard.readUntilLost(10), Result::InputLost);
        }
    }
    EXPECT_EQ(openDescriptors(), descriptors) << "the connection to the lost server is left open";
}

TEST(X11KeyboardTest, AServerGoingAtAnyMomentIsALostKeyboardAndNeverAHang) {
    if (!tavlo::testing::Xvfb::installed())
        GTEST_SKIP() << tavlo::testing::Xvfb::Path
                     << " is not installed (Debian package xvfb): the keyboard of "
                     << "an X server is not tested";
    // Several runs of each at once: the moments fall differently on a busy machine.
    constexpr int Repeats = 3;
    const struct {
        Moment moment;
        const char* name;
    } moments[] = {{Moment::BeforeAnyKey, "before any key"},
                   {Moment::WhileKeysArrive, "while keys arrive"},
                   {Moment::BetweenReads, "between reads"},
                   {Moment::WhileLettingGo, "while the keyboard was let go"}};
    std::vector<std::pair<const char*, ChildRun>> runs;
    for (int i = 0; i < Repeats; ++i)
        for (const auto& m : moments)
            runs.emplace_back(m.name, ChildRun([&m] {
                                  SCOPED_TRACE(m.name);
                                  loseTheServer(m.moment);
                              }));
    const auto deadline = Clock::now() + RunLimit;
    for (auto& [name, run] : runs)
        EXPECT_TRUE(run.endedBy(deadline)) << "the server went " << name;
}

} // namespace
} // namespace dinput

// The keyboard on a real X server (Xvfb): keys sent through the test-input extension reach it
// as raw key events, and a server that goes away is a lost keyboard.

#include "dinput/keyboard.h"
#include "tavlo/testing/temp_dir.h"
#include "tavlo/testing/xvfb.h"

#include <gtest/gtest.h>
// After the test framework: the X headers define None, True and False as macros.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace dinput {
namespace {

constexpr unsigned KeycodeA = 38; // Linux KEY_A + 8
constexpr unsigned KeycodeB = 56;
constexpr std::uint8_t ScanA = 0x1E;
constexpr std::uint8_t ScanB = 0x30;

void sendKey(Display* d, unsigned keycode, bool down) {
    XTestFakeKeyEvent(d, keycode, down ? True : False, 0);
    XFlush(d);
}

TEST(X11KeyboardTest, SeesTestInputKeysAndNoticesTheServerGoing) {
    tavlo::testing::Xvfb server;
    if (server.display().empty())
        GTEST_SKIP() << "no Xvfb";
    tavlo::testing::ScopedEnv display("DISPLAY", server.display());
    tavlo::testing::ScopedEnv source("TAVLO_KEYBOARD", "x11");
    Display* tool = XOpenDisplay(server.display().c_str());
    ASSERT_TRUE(tool);

    const int window = 0;
    std::unique_ptr<DirectInput> input;
    ASSERT_EQ(DirectInputCreate(instanceOfWindow(&window), Version, input), Result::Ok);
    std::unique_ptr<KeyboardDevice> keyboard;
    ASSERT_EQ(input->createKeyboard(keyboard), Result::Ok);
    NotifyEvent event;
    ASSERT_EQ(keyboard->setEventNotification(&event), Result::Ok);
    KeyboardState state{};
    EXPECT_EQ(keyboard->getDeviceState(state), Result::NotAcquired);

    // A key held when watching starts is down in the first state.
    sendKey(tool, KeycodeB, true);
    XSync(tool, False);
    ASSERT_EQ(keyboard->acquire(), Result::Ok);
    EXPECT_EQ(keyboard->acquire(), Result::NoEffect);
    ASSERT_EQ(keyboard->getDeviceState(state), Result::Ok);
    EXPECT_TRUE(state[ScanB]);
    EXPECT_FALSE(state[ScanA]);

    // A key pressed and released before the next read is still seen down, then up.
    sendKey(tool, KeycodeA, true);
    sendKey(tool, KeycodeA, false);
    sendKey(tool, KeycodeB, false);
    std::vector<std::pair<bool, bool>> seen; // (A, B) at each change read
    std::pair<bool, bool> last{false, true};
    while (seen.size() < 3 && event.wait(5000)) {
        ASSERT_EQ(keyboard->getDeviceState(state), Result::Ok);
        const std::pair<bool, bool> now{state[ScanA] != 0, state[ScanB] != 0};
        if (now != last)
            seen.push_back(now);
        last = now;
    }
    EXPECT_EQ(seen,
              (std::vector<std::pair<bool, bool>>{{true, true}, {false, true}, {false, false}}));
    EXPECT_EQ(keyboard->objectName(ScanA), "A");

    XCloseDisplay(tool);
    server.stop();
    Result r = Result::Ok;
    for (int i = 0; i < 50 && r == Result::Ok; ++i) {
        event.wait(100);
        r = keyboard->getDeviceState(state);
    }
    EXPECT_EQ(r, Result::InputLost);
    keyboard->setEventNotification(nullptr);
}

} // namespace
} // namespace dinput

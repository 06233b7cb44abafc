// Runwright playing into a tavlo-kernel that stopped (SIGSTOP): its listen queue still takes the
// bus library's connections, but nothing is answered. The manager must stay answerable while it
// plays a macro, and play on when the kernel host goes on.

#include "end_to_end_fixture.h"
#include "win/window.h"

namespace {

using namespace endtoend;
using tavlo::testing::writeFile;
using Clock = std::chrono::steady_clock;

using StoppedKernelEndToEndTest = RealProcesses;

TEST_F(StoppedKernelEndToEndTest, TheManagerAnswersAfterASixStepTapAndPlaysOnWhenTheKernelGoesOn) {
    ASSERT_TRUE(built({"tavlo-kernel", "tavlo-keypad-sim", "Runwright"}));
    std::unique_ptr<Child> kernel, sim;
    startKernelAndPad(kernel, sim);
    const fs::path layout = work / "six.qz1";
    writeFile(layout, pad20Layout("0004,1004,0005,1005,0006,1006,"));
    ASSERT_TRUE(assignToPad(layout));

    Child manager(bin / "Runwright", {}, work / "manager.out", work / "manager.err");
    ASSERT_TRUE(waitFor([] { return bool(win::findWindow(std::nullopt, "Tavlo Runwright")); }, 10));
    const win::WindowHandle window = win::findWindow("TFrmRunwright", "Tavlo Runwright");
    const std::string played = " keyboard 00 00 00 00 00 00 00 06";
    ASSERT_TRUE(waitFor(
        [&] {
            tapKey5();
            return logged(played) > 0;
        },
        15))
        << diagnostics();
    const int playedBefore = logged(played);

    tavlo::testing::Paused kernelStopped(kernel->pid());
    ASSERT_TRUE(kernelStopped.paused());
    // The first tap meets the silent kernel host, the second one finds it known as silent.
    for (int tap = 1; tap <= 2; ++tap) {
        tapKey5();
        const auto sent = Clock::now();
        win::sendMessage(window, win::WM_USER);
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - sent).count(), 2.0)
            << "tap " << tap << diagnostics();
    }

    // Going on, the kernel host plays the key again, and no key is left down.
    kernelStopped.resume();
    EXPECT_TRUE(waitFor(
        [&] {
            tapKey5();
            return logged(played) > playedBefore;
        },
        15))
        << diagnostics();
    const std::string allUp = " keyboard 00 00 00 00 00 00 00 00";
    EXPECT_TRUE(waitFor(
        [&] {
            const std::string log = readFile(work / "kernel.log");
            return log.rfind(" keyboard ") == log.rfind(allUp);
        },
        5))
        << diagnostics();
}

} // namespace

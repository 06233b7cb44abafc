// The programming switch with real processes: Runwright, the designer it starts, the simulator
// and tavlo-kernel. Turned off, the switch makes the manager post the designer WM_CLOSE from its
// poll tick, which goes on without waiting for it; the designer's close handling sends the
// manager the assign message, so the designer ends at once and the pad plays again as soon as
// the manager has enumerated anew.

#include "end_to_end_fixture.h"
#include "win/window.h"

#include <fstream>

namespace {

using namespace endtoend;
using tavlo::testing::writeFile;
using Clock = std::chrono::steady_clock;

using SwitchEndToEndTest = RealProcesses;

// The process behind a window, ended with the test if it is still there.
class WindowProcess {
public:
    explicit WindowProcess(const win::WindowHandle& window)
        : pid_(std::atoi(window.id.substr(0, window.id.find('-')).c_str())) {}
    ~WindowProcess() {
        if (pid_ > 0 && !ended())
            ::kill(pid_, SIGKILL);
    }
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;
    // Gone, or left for its parent to collect.
    bool ended() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto close = stat.rfind(')');
        return close == std::string::npos || stat.compare(close, 3, ") Z") == 0;
    }

private:
    pid_t pid_ = 0;
};

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST_F(SwitchEndToEndTest, SwitchedOffTheDesignerEndsAtOnceAndTheKeysPlayAgain) {
    ASSERT_TRUE(built({"tavlo-kernel", "tavlo-keypad-sim", "Runwright", "Plotwell"}));
    std::unique_ptr<Child> kernel, sim;
    startKernelAndPad(kernel, sim);
    const fs::path layout = work / "key5.qz1";
    writeFile(layout, pad20Layout("0004,1004,"));
    ASSERT_TRUE(assignToPad(layout));

    Child manager(bin / "Runwright", {}, work / "manager.out", work / "manager.err");
    ASSERT_TRUE(waitFor([] { return bool(win::findWindow(std::nullopt, "Tavlo Runwright")); }, 10));
    const std::string played = " keyboard 00 00 00 00 00 00 00 04";
    ASSERT_TRUE(waitFor(
        [&] {
            tapKey5();
            return logged(played) > 0;
        },
        15))
        << diagnostics();

    pad("switch", "on");
    win::WindowHandle designer;
    ASSERT_TRUE(waitFor(
        [&] {
            designer = win::findWindow(std::nullopt, "Tavlo Plotwell - key5.qz1");
            return bool(designer);
        },
        30))
        << diagnostics();
    WindowProcess designerProcess(designer);
    // Answered once the designer's event loop runs: the switch goes off on a designer that is up.
    win::sendMessage(designer, win::WM_USER + 77, 0, 0, 30000);
    ASSERT_TRUE(win::isWindow(designer));

    // When each side waited out the other's send, the designer ended about 20 s after the switch
    // went off and no key played for about 10 s; the bounds below leave room for a busy machine.
    const auto off = Clock::now();
    pad("switch", "off");
    EXPECT_TRUE(waitFor([&] { return !win::isWindow(designer) && designerProcess.ended(); }, 5))
        << "the designer is still there " << secondsSince(off) << " s after the switch went off"
        << diagnostics();
    const double gone = secondsSince(off);

    // Nothing is polled while the manager enumerates again for the assign message (1.5 s for
    // the pad); a key tapped after that plays.
    const int before = logged(played);
    EXPECT_TRUE(waitFor(
        [&] {
            tapKey5();
            return logged(played) > before;
        },
        std::max(0.0, 8 - secondsSince(off))))
        << "no key played " << secondsSince(off) << " s after the switch went off (designer gone "
        << gone << " s after)" << diagnostics();
}

} // namespace

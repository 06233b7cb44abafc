// Assign to Device with real processes: this test is the designer; a running Runwright plays a
// simulated Pad20 into tavlo-kernel. After the designer assigns another layout, the same key
// press must play the new layout's key, without a restart of the manager.

#include "Unit1.h"

#include "end_to_end_fixture.h"
#include "vcl/scripted_services.h"
#include "win/window.h"

namespace {

using namespace endtoend;
using tavlo::testing::writeFile;

using AssignEndToEndTest = RealProcesses;

TEST_F(AssignEndToEndTest, TheRunningManagerPlaysTheNewlyAssignedLayout) {
    ASSERT_TRUE(built({"tavlo-kernel", "tavlo-keypad-sim", "Runwright"}));
    std::unique_ptr<Child> kernel, sim;
    startKernelAndPad(kernel, sim);

    // Layout A types "a" on key 5; it is the pad's layout when the manager starts.
    const fs::path first = work / "first.qz1";
    const fs::path second = work / "second.qz1";
    writeFile(first, pad20Layout("0004,1004,"));
    writeFile(second, pad20Layout("0005,1005,"));
    ASSERT_TRUE(assignToPad(first));

    Child manager(bin / "Runwright", {}, work / "manager.out", work / "manager.err");
    ASSERT_TRUE(waitFor([] { return bool(win::findWindow(std::nullopt, "Tavlo Runwright")); }, 10));
    // Once the manager polls, key 5 types layout A's key.
    ASSERT_TRUE(waitFor(
        [&] {
            tapKey5();
            return logged(" keyboard 00 00 00 00 00 00 00 04") > 0;
        },
        15))
        << diagnostics();

    // The designer, with layout B open, assigns it to the pad: the overwrite question is
    // answered OK, and the running manager is told.
    vcl::ScriptedServices ui;
    vcl::ScopedServices scope(ui);
    TForm1 designer({second.string()});
    std::vector<std::string> started;
    designer.ShellExecute = [&](const std::string& file, const std::string&) {
        started.push_back(file);
        return std::intptr_t{42};
    };
    ui.queueAnswer(vcl::IDOK);
    designer.AssigntoDevice1Click();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"A layout has already been assigned to this "
                                                   "device.\nWould you like to overwrite it with "
                                                   "this one?"});
    EXPECT_TRUE(started.empty()) << "the manager was started instead of told";

    // Layout A would type 04: only the reloaded layout B gives 05.
    EXPECT_TRUE(waitFor(
        [&] {
            tapKey5();
            return logged(" keyboard 00 00 00 00 00 00 00 05") > 0;
        },
        10))
        << diagnostics();
}

} // namespace

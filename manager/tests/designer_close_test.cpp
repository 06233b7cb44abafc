// The programming switch turned off closes the designer it started. A designer with unsaved
// changes answers its close only once its user has answered "save changes?": the poll tick must
// not wait for that, or no keypad is read meanwhile.

#include "form_fixture.h"

#include "tavlo/testing/processes.h"
#include "win/window.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace manager;
using namespace manager::test;

namespace {

// Runs the event loop until `done` holds, in real time: another process is on the other side.
template <typename F> bool runUntil(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 15000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

TEST_F(FormTest, ADesignerThatDoesNotAnswerItsCloseKeepsNoKeypadWaiting) {
    const int pad = addPad("pad20", 0);
    start();
    keyZeroPlays("4,1004,");
    shellCalls.clear();

    // The designer the switch starts: a window of another process with the designer's title.
    const auto peer = tavlo::testing::testsDir() / "win_peer";
    ASSERT_TRUE(std::filesystem::exists(peer)) << peer << " is missing: build the target win_peer";
    const std::string title = "Tavlo Plotwell - Pad20Sample.qz1";
    tavlo::testing::ChildProgram designer(peer, {title, "nobody answers here"}, dir / "peer.out");
    ASSERT_TRUE(designer.started());
    ASSERT_TRUE(runUntil([&] { return bool(win::findWindow(std::nullopt, title)); }));

    std::string error;
    ASSERT_TRUE(sim.setSwitch(pad, true, &error)) << error;
    form->Timer1Timer();
    ASSERT_EQ(shellCalls.size(), 1u) << "the switch starts the designer";

    // Its user is still deciding whether to save: the designer answers nothing.
    tavlo::testing::Paused deciding(designer.pid());
    ASSERT_TRUE(deciding.paused());
    bus.sent.clear();
    QElapsedTimer took;
    took.start();
    ASSERT_TRUE(sim.setSwitch(pad, false, &error)) << error;
    form->Timer1Timer();
    ASSERT_TRUE(sim.setKey(pad, 0, true, &error)) << error;
    form->Timer1Timer();
    EXPECT_LT(took.elapsed(), 5000) << "the tick waited for the designer";
    EXPECT_EQ(bus.bytesOf('K'), (std::vector<Bytes>{{0, 0, 0, 0, 0, 0, 0, 4}, Bytes(8, 0)}));

    // Once its user has answered, the designer closes as it always did.
    deciding.resume();
    EXPECT_EQ(designer.exitStatus(10), 0);
}

} // namespace

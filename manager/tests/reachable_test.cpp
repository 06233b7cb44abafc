// The manager stays reachable: its icon where the desktop shows a notification area, its window
// where it shows none, a second start that brings the running window up, and the notice when
// keystrokes cannot reach applications.

#include "form_fixture.h"
#include "instance_lock.h"

#include "qvbusdll/bus_protocol.h"
#include "tavlo/testing/runwright_ini.h"
#include "win/messages.h"

#include <QCoreApplication>

using namespace manager;
using namespace manager::test;

namespace {

constexpr const char* TrayText = "Runwright is running, double click tray icon to view";

class ReachableTest : public FormTest {
protected:
    // The pad has its layout already, so no sample brings the window up.
    void SetUp() override {
        addPad("pad20", 0);
        ASSERT_TRUE(tavlo::testing::storeSettings(
            "Layouts", {{"PID641ID0Application0", sample("Pad20Sample.qz1")}}));
    }

    // Before a case of a table: no manager, no boxes, and window folders of the case's own.
    void freshRun() {
        form.reset();
        ui.clear();
        run_.reset();
        runDir_ = std::make_unique<tavlo::testing::TempDir>();
        run_ = std::make_unique<tavlo::testing::ScopedEnv>("XDG_RUNTIME_DIR", runDir_->str());
    }

    // Another start of the manager while this one runs, on the same desktop; returns whether
    // it asked the user to look for the icon.
    bool secondStart() {
        win::ScriptedNotificationArea itsTray;
        itsTray.present = tray.present;
        RunwrightEnvironment second = env;
        second.notificationArea = &itsTray;
        TFrmRunwright other(second);
        EXPECT_TRUE(other.SecondInstance);
        EXPECT_FALSE(itsTray.hasIcon());
        const auto before = ui.boxes.size();
        other.Timer3Timer();
        EXPECT_TRUE(other.Terminated);
        for (auto i = before; i < ui.boxes.size(); ++i)
            if (ui.boxes[i].text == TrayText)
                return true;
        return false;
    }

    std::unique_ptr<tavlo::testing::TempDir> runDir_;
    std::unique_ptr<tavlo::testing::ScopedEnv> run_;

public:
    // The manager goes while its window folders are still there.
    ~ReachableTest() override { form.reset(); }
};

TEST_F(ReachableTest, TheWindowStaysUpWhereNoIconCanBeFoundAndASecondStartRaisesIt) {
    struct Case {
        const char* what;
        bool trayAtStart;
        bool trayAtSecondStart;
        bool shownAtStart;
        bool trayBox; // else the running window comes up
    };
    const Case cases[] = {
        {"no notification area", false, false, true, false},
        {"a notification area", true, true, false, true},
        {"one that came after the start", false, true, true, true},
        {"one that went away", true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshRun();
        tray.present = c.trayAtStart;
        start();
        EXPECT_EQ(form->isVisible(), c.shownAtStart);
        // The icon is there for a notification area that comes later.
        EXPECT_TRUE(tray.hasIcon());
        EXPECT_EQ(tray.tip(), "Tavlo Runwright");
        EXPECT_TRUE(form->Timer1->isActive());
        EXPECT_TRUE(ui.boxes.empty());

        // The user closes the window; a second start then looks for the manager.
        form->BtnCloseClick();
        ASSERT_FALSE(form->isVisible());
        tray.present = c.trayAtSecondStart;
        EXPECT_EQ(secondStart(), c.trayBox);
        EXPECT_EQ(form->isVisible(), !c.trayBox);
        EXPECT_FALSE(form->Terminated);
        EXPECT_TRUE(form->Timer1->isActive());
        if (c.trayBox) {
            // The icon shows the window, as it always has.
            tray.doubleClick();
            EXPECT_TRUE(form->isVisible());
        }
    }
}

TEST_F(ReachableTest, ASecondStartOfAShownWindowLeavesItShown) {
    tray.present = false;
    start();
    ASSERT_TRUE(form->isVisible());
    EXPECT_FALSE(secondStart());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ui.boxes.empty());
}

// A second start asks the running manager, not another start that is ending, although that
// one's window was listed last.
TEST_F(ReachableTest, ASecondStartAsksTheRunningManagerNotAnotherStart) {
    tray.present = false;
    start();
    form->BtnCloseClick();
    std::vector<std::uint32_t> toTheOther;
    win::TopLevelWindow ending("TFrmRunwright", "Tavlo Runwright",
                               [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
                                   toTheOther.push_back(msg);
                                   return std::nullopt;
                               });
    EXPECT_FALSE(secondStart());
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(toTheOther.empty());
}

// A running manager that does not know the request, or does not answer it, is taken to show
// its icon where the desktop has a notification area; where it has none there is no icon to
// point to, and the second start ends quietly.
TEST_F(ReachableTest, ARunningManagerThatDoesNotAnswerGetsTheTrayMessageWhereThereIsATray) {
    for (const bool trayThere : {true, false}) {
        SCOPED_TRACE(trayThere ? "a notification area" : "none");
        freshRun();
        std::vector<std::uint32_t> received;
        win::TopLevelWindow older("TFrmRunwright", "Tavlo Runwright",
                                  [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) {
                                      received.push_back(msg);
                                      return std::nullopt;
                                  });
        const InstanceLock olderRuns(older.handle());
        ASSERT_TRUE(olderRuns.running());
        tray.present = trayThere;
        EXPECT_EQ(secondStart(), trayThere);
        EXPECT_EQ(received,
                  std::vector<std::uint32_t>{win::registerWindowMessage("Tavlo_Restore")});
    }
}

TEST_F(ReachableTest, TheUhidNoticeNamesTheDeviceAndTheFix) {
    using qvbus::UhidStatus;
    struct Case {
        const char* what;
        std::int32_t status;
        std::vector<std::string> parts; // empty: no notice
    };
    const Case cases[] = {
        {"missing",
         std::int32_t(UhidStatus::Missing),
         {"cannot reach applications", "no /dev/uhid", "modprobe uhid", "log out and in again"}},
        {"denied",
         std::int32_t(UhidStatus::Denied),
         {"cannot reach applications", "/dev/uhid", "udev rule", "70-tavlo-uhid.rules",
          "user at the seat", "log out and in again"}},
        {"failed",
         std::int32_t(UhidStatus::Failed),
         {"cannot reach applications", "/dev/uhid", "modprobe uhid", "70-tavlo-uhid.rules",
          "log out and in again"}},
        {"open", std::int32_t(UhidStatus::Open), {}},
        {"not wanted (tavlo-kernel --no-uhid)", std::int32_t(UhidStatus::Off), {}},
        {"untold (an older kernel, or none)", 0, {}},
        {"a status this manager does not know", 99, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshRun();
        bus = RecordingBus{RecordingBus::State::Unloaded};
        bus.uhidStatus = c.status;
        start();
        EXPECT_EQ(bus.uhidQueries, 1);
        // Shown from the event loop, once the manager polls: the start does not wait for it.
        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_TRUE(form->Timer1->isActive());
        QCoreApplication::processEvents();
        if (c.parts.empty()) {
            EXPECT_TRUE(ui.boxes.empty()) << ui.texts().front();
            continue;
        }
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, "Tavlo Runwright");
        EXPECT_EQ(ui.boxes[0].buttons, vcl::Buttons::OK);
        for (const auto& part : c.parts)
            EXPECT_NE(ui.boxes[0].text.find(part), std::string::npos) << part;
        EXPECT_FALSE(form->Terminated);
    }
}

// Asked again whenever the bus library is loaded again, told once per run.
TEST_F(ReachableTest, TheUhidNoticeComesOncePerRun) {
    bus.uhidStatus = std::int32_t(qvbus::UhidStatus::Open);
    start();
    auto resume = [this] {
        form->WndProc(win::WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0);
        form->WndProc(win::WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
        QCoreApplication::processEvents();
    };
    QCoreApplication::processEvents();
    EXPECT_TRUE(ui.boxes.empty());
    bus.uhidStatus = std::int32_t(qvbus::UhidStatus::Denied);
    resume();
    EXPECT_EQ(ui.boxes.size(), 1u);
    resume();
    EXPECT_EQ(bus.uhidQueries, 2) << "not asked once told";
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_TRUE(form->Timer1->isActive());
}

} // namespace

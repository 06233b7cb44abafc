// The manager's start-up order, its single-instance rule, the command line and the window's
// commands.

#include "form_fixture.h"
#include "instance_lock.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include "tavlo/About.h"
#include "win/profile.h"

using namespace manager;
using namespace manager::test;

namespace {

// With no simulated pad the window starts hidden, loads the bus library itself (the fixture
// creates it Unloaded) and runs Timer1 and Timer5, while Timer3, the timer the start-order test
// shows ending the program, stays off.
TEST_F(FormTest, StartsHiddenAndPollsWithoutAKeypad) {
    start();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->size(), QSize(417, 320));
    EXPECT_EQ(form->windowTitle(), "Tavlo Runwright");
    EXPECT_EQ(form->CboDevice->itemText(0), "No Device Connected");
    EXPECT_EQ(status(), "No Devices Detected");
    EXPECT_TRUE(bus.loaded);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(form->Timer5->isActive());
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_TRUE(ui.boxes.empty());
    // The window can be found by the designer.
    EXPECT_TRUE(win::findWindow("TFrmRunwright", "Tavlo Runwright"));

    // The first poll tick tells the user and centres the joystick.
    form->Timer1Timer();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{
                              "No Tavlo found.  Please plug in your Tavlo device or check Device "
                              "Configuration from Options menu."});
    ASSERT_FALSE(bus.sent.empty());
    // Only the last report sent is checked: the centred joystick report that ends the tick.
    EXPECT_EQ(bus.sent.back().bytes, (Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 8, 0, 0}));
}

// addPad returns the pad's simulator index; with no stored layout yet, the window shows itself,
// puts the sample for the device's type in the path box and launches Plotwell.exe with that path
// in quotes.
TEST_F(FormTest, AFirstStartGivesTheKeypadItsSampleAndStartsTheDesigner) {
    const int pad = addPad("pad20", 0);
    start();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(path(), sample("Pad20Sample.qz1"));
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].first, bin() + "/Plotwell.exe");
    EXPECT_EQ(shellCalls[0].second, "\"" + sample("Pad20Sample.qz1") + "\"");
    // Backlight on, layer 0, and the sample layout loaded without a complaint.
    EXPECT_EQ(ledBytes(pad), std::vector<int>{0x60});
    EXPECT_TRUE(form->core().LayoutsLoaded);
    // The streamed text is built only when the expectation fails, so front() is called only on a
    // non-empty list.
    EXPECT_TRUE(ui.boxes.empty()) << ui.texts().front();

    // OK keeps the sample as the device's layout.
    form->BtnCloseClick();
    EXPECT_FALSE(form->isVisible());
    // OK writes the path under the key the fixture's storedLayout reads, named from product id 641
    // and unit ID 0.
    EXPECT_EQ(storedLayout("PID641ID0"), sample("Pad20Sample.qz1"));
}

TEST_F(FormTest, TheLcdSampleShowsAKeysLetterAndBackspaceTakesItBack) {
    const int lcd = addPad("lcd", 0);
    start();
    EXPECT_EQ(path(), sample("LCDSample.q11"));
    // The display is cleared after the pad's LED report.
    const keypadsim::OutputReport clear{0, 0xED, 3, 0x02, 'C', 0x03, 0, 0, 0};
    EXPECT_EQ(sim.outputs(lcd).back(), clear);
    EXPECT_EQ(status(), "Write success-Green");

    // The key is released after one tick, so each press takes two ticks. An ASSERT inside the
    // lambda leaves only the lambda, so the test goes on after a failed press.
    auto press = [&](int key) {
        ASSERT_TRUE(sim.setKey(lcd, key, true, nullptr));
        form->Timer1Timer();
        ASSERT_TRUE(sim.setKey(lcd, key, false, nullptr));
        form->Timer1Timer();
    };
    press(0);
    press(1);
    EXPECT_EQ(sim.display(lcd), "ab");
    EXPECT_EQ(status(), "Write success");
    // After "ab", Backspace removes only the last letter, and Clear All also sends the clear
    // report again, which brings back the "-Green" status.
    press(14); // LCD Backspace
    EXPECT_EQ(sim.display(lcd), "a");
    press(15); // LCD Clear All
    EXPECT_EQ(sim.display(lcd), "");
    EXPECT_EQ(sim.outputs(lcd).back(), clear);
    EXPECT_EQ(status(), "Write success-Green");
    EXPECT_TRUE(ui.boxes.empty()) << ui.texts().front();
}

// Each case runs one start under its own conditions and checks the boxes shown, the path box,
// which timer runs and, for a start that ends, what Timer3 does.
TEST_F(FormTest, StartOrderEndsWithTheRightMessage) {
    struct Case {
        const char* what;
        bool otherInstance;
        bool busLoads;
        std::vector<std::string> arguments;
        std::vector<std::string> boxesAtStart;
        std::vector<std::string> boxesAtClose; // empty and no Timer3: still running
        std::string path;                      // empty: the device's stored layout
    };
    const Case cases[] = {
        {"second instance",
         true,
         true,
         {},
         {},
         {"Runwright is running, double click tray icon to view"},
         ""},
        {"missing bus library", false, false, {}, {"Problem loading QvBusDLL.dll"}, {}, ""},
        {"no matching device",
         false,
         true,
         {"4", "my", "layout.qz4"},
         {"No matching devices found"},
         {},
         "my layout.qz4 "},
        {"matching device", false, true, {"1", "/x/a.qz1"}, {}, {}, "/x/a.qz1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case points XDG_RUNTIME_DIR at a fresh directory, so nothing the previous case left
        // in the runtime folder carries over.
        tavlo::testing::TempDir runDir;
        tavlo::testing::ScopedEnv run{"XDG_RUNTIME_DIR", runDir.str()};
        // The simulator lives in the fixture, so only the first case adds the pad and every case
        // uses pad index 0.
        if (sim.count() == 0)
            addPad("pad20", 0);
        std::unique_ptr<win::TopLevelWindow> other;
        std::unique_ptr<InstanceLock> otherRuns;
        // A second instance is faked with a top-level window of the same class and title plus an
        // InstanceLock on its handle; both die at the end of the iteration, so later cases see no
        // other instance.
        if (c.otherInstance) {
            other = std::make_unique<win::TopLevelWindow>(
                "TFrmRunwright", "Tavlo Runwright",
                [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::nullopt; });
            otherRuns = std::make_unique<InstanceLock>(other->handle());
        }
        // The device already has a layout, so no designer is started.
        form.reset();
        ui.clear();
        bus = RecordingBus{RecordingBus::State::Unloaded};
        bus.loadSucceeds = c.busLoads;
        env.arguments = c.arguments;
        // Maps the Layouts section of Runwright.ini onto the registry Layouts key, so the profile
        // write gives pad 0 a stored layout and no designer is started.
        win::RegKey map;
        map.open(win::Hive::LocalMachine, IniMappingKey, true);
        map.setString("Layouts", "SYS:Corvany\\Runwright\\Layouts");
        win::writeProfileString("Layouts", "PID641ID0Application0", sample("Pad20Sample.qz1"),
                                "Runwright.ini");
        // Counting the pad's reports before start lets the check below tell whether start wrote to
        // the device at all.
        const auto ledsBefore = sim.outputs(0).size();
        start();

        EXPECT_EQ(ui.texts(), c.boxesAtStart);
        // Arguments after the device type are joined with a trailing space each: {"4", "my",
        // "layout.qz4"} yields "my layout.qz4 ".
        EXPECT_EQ(path(), c.path.empty() ? sample("Pad20Sample.qz1") : c.path);
        EXPECT_EQ(form->SecondInstance, c.otherInstance);
        // A start ends when another instance runs or the library fails to load; then Timer3 is
        // armed instead of Timer1.
        const bool ends = c.otherInstance || !c.busLoads;
        EXPECT_EQ(form->Timer3->isActive(), ends);
        EXPECT_EQ(form->Timer1->isActive(), !ends);
        // A second instance leaves the first one's devices as they are.
        EXPECT_EQ(sim.outputs(0).size() == ledsBefore, c.otherInstance);
        EXPECT_EQ(bus.loads, c.otherInstance ? 0 : 1);
        // Running cases stop here; only ending cases fire Timer3 by hand.
        if (!ends)
            continue;
        ui.clear();
        form->Timer3Timer();
        EXPECT_EQ(ui.texts(), c.boxesAtClose);
        if (!c.boxesAtClose.empty()) {
            EXPECT_TRUE(ui.boxes[0].systemModal);
            EXPECT_EQ(ui.boxes[0].caption, "Tavlo Runwright");
        }
        // Whatever the cause, Timer3 sets Terminated, unloads the layouts and makes no bus call
        // after the library is freed.
        EXPECT_TRUE(form->Terminated);
        EXPECT_FALSE(form->core().LayoutsLoaded);
        EXPECT_EQ(bus.callsWhileFreed, 0);
    }
}

TEST_F(FormTest, ADeviceTypeThatIsNoNumberEndsTheStart) {
    env.arguments = {"abc"};
    // The exception leaves start(), so form stays null.
    EXPECT_THROW(start(), std::invalid_argument);
}

TEST_F(FormTest, TheDesignerIsStartedWithThePathOrTheDeviceType) {
    struct Case {
        const char* what;
        const char* device;
        std::function<void(TFrmRunwright&)> command;
        std::string parameters;
    };
    const Case cases[] = {
        {"edit with an empty path box", "pad20",
         [](TFrmRunwright& f) {
             f.Edit1->clear();
             f.EditLayout1->trigger();
         },
         "\"\""},
        {"create for a Pad20", "pad20", [](TFrmRunwright& f) { f.CmdCreateLayout->click(); },
         "\" \" 1"},
        {"create for the pedal Treadle", "treadle268",
         [](TFrmRunwright& f) { f.CreateLayout2->trigger(); }, "\" \" 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavlo::testing::TempDir runDir;
        tavlo::testing::ScopedEnv run{"XDG_RUNTIME_DIR", runDir.str()};
        // Each case uses its own simulator so only that case's device exists. Only the qvehid
        // backend is switched; the legacy transport still uses the fixture's session.
        keypadsim::Simulator fresh;
        keypadsim::Session freshSession{fresh};
        qvehid::setBackend(&freshSession);
        std::string error;
        fresh.add(*keypadsim::parseDeviceSpec(c.device, &error));
        form.reset();
        start();
        // Cleared after start(), because a first start may already have launched the designer for
        // the sample.
        shellCalls.clear();
        c.command(*form);
        ASSERT_EQ(shellCalls.size(), 1u);
        EXPECT_EQ(shellCalls[0].second, c.parameters);
        // The window is destroyed and the backend restored before the fresh session goes out of
        // scope at the end of the iteration.
        form.reset();
        qvehid::setBackend(&session);
    }
}

TEST_F(FormTest, AFailedDesignerStartIsReported) {
    start();
    // A shell result of 2 makes the edit command name the program directory in its error; no pad
    // is needed for this.
    shellResult = 2;
    form->CmdEditLayout->click();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{
                              "Error:  Plotwell.exe not found in default directory " + bin()});
}

TEST_F(FormTest, NoLayoutDropsThePathAndStopsTheDesignerFromTheMenu) {
    addPad("pad20", 0);
    start();
    form->NoLayout1->trigger();
    EXPECT_EQ(path(), "");
    // The path is cleared both in the box and in slot 0's layout, and the menu's Edit entries are
    // disabled while the button stays enabled.
    EXPECT_EQ(form->core().SlotLayoutPath(0), "");
    EXPECT_FALSE(form->EditLayout1->isEnabled());
    EXPECT_FALSE(form->EditLayout2->isEnabled());
    EXPECT_TRUE(form->CmdEditLayout->isEnabled());
    EXPECT_TRUE(form->Timer1->isActive());

    // A re-enumeration gives the sample again, but the disabled command starts no designer.
    shellCalls.clear();
    // Enumerating again by hand refills the sample path, yet no designer starts.
    form->core().EnumerateDevices();
    EXPECT_EQ(path(), sample("Pad20Sample.qz1"));
    EXPECT_TRUE(shellCalls.empty());
}

TEST_F(FormTest, CancelDropsUnsavedChangesAndStopsTheSamples) {
    addPad("pad20", 0);
    start();
    form->NoLayout1->trigger();
    shellCalls.clear();
    form->BtnCancel->click();
    EXPECT_FALSE(form->isVisible());
    // Cancel sets SamplesDisabled and saves nothing, so the cleared path stays empty and polling
    // goes on with the window hidden.
    EXPECT_TRUE(form->core().SamplesDisabled);
    // Nothing was saved: the device has no layout and gets no sample now.
    EXPECT_EQ(path(), "");
    EXPECT_TRUE(shellCalls.empty());
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(FormTest, ExitAnsweredNoActsLikeOk) {
    addPad("pad20", 0);
    start();
    // The scripted box returns the queued answer; No hides the window and saves the layout just as
    // OK does.
    ui.queueAnswer(vcl::IDNO);
    form->Exit1->trigger();
    EXPECT_EQ(ui.texts(),
              std::vector<std::string>{
                  "Exiting will deactivate all devices, are you sure you want to exit?"});
    EXPECT_EQ(ui.boxes[0].buttons, vcl::Buttons::YesNo);
    EXPECT_FALSE(form->Terminated);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(storedLayout("PID641ID0"), sample("Pad20Sample.qz1"));
}

// The poll timer is woken as early as the platform likes: a pause step still lasts its full
// length, from the step before it to the step after.
TEST_F(FormTest, APauseStepNeverEndsBeforeItsTime) {
    const int pad = addPad("pad20", 0);
    start();
    keyZeroPlays("4,20050,5,");
    std::string error;
    ASSERT_TRUE(sim.setKey(pad, 0, true, &error)) << error;
    // Cleared so the indexes below count only reports from the ticks that follow.
    bus.sent.clear();

    // The virtual clock moves only when the test moves it, so each expire() sees exactly the time
    // set here.
    clock.advance(PollTick::TickMs);
    form->Timer1->expire(); // plays "a", waits 10 ms, meets the pause
    ASSERT_EQ(bus.sent.size(), 1u);
    // While the pause is pending the timer runs with a 500 ms interval.
    EXPECT_EQ(form->Timer1->interval(), 500);
    const std::int64_t stepBefore = tavlo::nowMs() - PollTick::TickMs;
    // Wakes from 0 to 509 ms after stepBefore send nothing; the first send may come only at 510
    // ms.
    for (std::int64_t early : {0, 250, 475, 509}) {
        clock.setNow(stepBefore + early);
        form->Timer1->expire();
        EXPECT_EQ(bus.sent.size(), 1u) << "woken " << early << " ms after the step before";
    }
    clock.setNow(stepBefore + 510);
    form->Timer1->expire();
    ASSERT_GE(bus.sent.size(), 2u);
    EXPECT_EQ(bus.sent[1].bytes, (Bytes{0, 0, 0, 0, 0, 0, 5, 4}));
    // After the pause the timer goes back to the normal tick length.
    EXPECT_EQ(form->Timer1->interval(), PollTick::TickMs);
}

TEST_F(FormTest, ExitLeavesNothingHeldAndEnds) {
    addPad("pad20", 0);
    start();
    // A held key, mouse button, game button and axis end.
    PlaybackState& s = form->core().Playback;
    // Each report is given a non-zero byte so that exit has something to release.
    s.KeyboardReport[2] = 4;
    s.MouseReport[0] = 1;
    s.JoystickReport[0] = 0xFF;
    s.JoystickReport[5] = 0x10;
    bus.sent.clear();
    ui.queueAnswer(vcl::IDYES);
    form->Exit2->trigger();
    EXPECT_TRUE(form->Terminated);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->core().LayoutsLoaded);
    // Exit sends three reports in order: eight zero keyboard bytes, four zero mouse bytes and the
    // centred joystick report.
    ASSERT_EQ(bus.sent.size(), 3u);
    EXPECT_EQ(bus.sent[0].bytes, Bytes(8, 0));
    EXPECT_EQ(bus.sent[1].bytes, Bytes(4, 0));
    EXPECT_EQ(bus.sent[2].bytes, (Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 8, 0, 0}));
    EXPECT_EQ(bus.frees, 0); // the library is never freed at exit
    EXPECT_EQ(storedLayout("PID641ID0"), sample("Pad20Sample.qz1"));
    // The device is closed: the simulator refuses further reads of this handle.
    qvehid::HidReportBuffer r{};
    // Handle 0 is the first device's handle.
    EXPECT_NE(qvehid::HidReadNew(0, &r), 0);
}

TEST_F(FormTest, HelpFailuresNameTheReason) {
    start();
    // Each shell result below 32 that is listed gets its own reason; any other failing value, such
    // as 5, gets "Unknown Error".
    const std::pair<std::intptr_t, const char*> cases[] = {
        {0, "Out of Memory or Resources"},
        {2, "File Not Found"},
        {3, "Directory Not Found"},
        {11, "File or Associated App Corrupted"},
        {31, "Windows Does Not Recognize the File Extension"},
        {5, "Unknown Error"},
    };
    for (auto [result, reason] : cases) {
        ui.clear();
        shellResult = result;
        form->HelpTopics1->trigger();
        EXPECT_EQ(ui.texts(),
                  std::vector<std::string>{std::string("Opening help file failed - ") + reason});
    }
    ui.clear();
    shellCalls.clear();
    // 42, the fixture's default, counts as success: no box is shown and the help file in the
    // program directory is opened.
    shellResult = 42;
    form->HelpTopics1->trigger();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(shellCalls.at(0).first, bin() + "/Runwright.hlp");
}

TEST_F(FormTest, DeviceListShowsTheSelectedDevicesSettings) {
    addPad("pad20", 0);
    addPad("row16", 2);
    start();
    // Settings for device 1 are set directly, and the change handler is called by hand after each
    // selection so the menu is refreshed from the selected index.
    form->settings().SwitchDisabled[1] = 1;
    form->core().BackLightOn[1] = 1;
    form->CboDevice->setCurrentIndex(1);
    form->CboDeviceChange();
    EXPECT_EQ(path(), sample("Row16Sample.qz8"));
    EXPECT_TRUE(form->DisableProgrammingSwitch1->isChecked());
    // The backlight item is shown for the Row16 but hidden for the Pad20.
    EXPECT_TRUE(form->BacklightingOn1->isVisible());
    EXPECT_TRUE(form->BacklightingOn1->isChecked());
    EXPECT_EQ(status(), "Row16");

    form->CboDevice->setCurrentIndex(0);
    form->CboDeviceChange();
    EXPECT_FALSE(form->DisableProgrammingSwitch1->isChecked());
    EXPECT_FALSE(form->BacklightingOn1->isVisible());

    // The menu item toggles the selected device's switch, and the save keeps it.
    form->DisableProgrammingSwitch1->trigger();
    EXPECT_EQ(form->settings().SwitchDisabled[0], 1);
    // Saving writes the switch as a DWORD named from the device key plus "Switch".
    form->BtnCloseClick();
    win::RegKey key;
    key.open(win::Hive::LocalMachine, RunwrightKey, false);
    EXPECT_EQ(key.queryDword("PID641ID0Switch").value, 1u);
}

TEST_F(FormTest, ThePathBoxOpensItsMenuOnlyWithADevice) {
    start();
    // With no device connected a click leaves the popup closed; after a pad is added and devices
    // are enumerated again, the same click opens it.
    form->Edit1Click();
    EXPECT_FALSE(form->PopupMenu1->isVisible());
    addPad("pad20", 0);
    form->core().EnumerateDevices();
    form->Edit1Click();
    EXPECT_TRUE(form->PopupMenu1->isVisible());
    // Hidden again so the popup does not stay open past the test.
    form->PopupMenu1->hide();
}

TEST_F(FormTest, TheWindowStaysRestoredAndItsCloseOnlyHides) {
    start();
    form->Restore1->trigger();
    ASSERT_TRUE(form->isVisible());
    form->setWindowState(Qt::WindowMinimized);
    // The window undoes minimizing, and closing it only hides it while polling goes on.
    EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);

    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Terminated);
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(FormTest, AboutShowsTheManagersTexts) {
    start();
    form->About1->trigger();
    form->About2->trigger();
    // Both menu items open the box through env.showModal, which records each dialog and returns at
    // once.
    EXPECT_EQ(modals.size(), 2u);
    EXPECT_EQ(form->AboutBox->windowTitle(), "About");
    EXPECT_EQ(form->AboutBox->ProductName->text(), "Tavlo Runwright");
    EXPECT_EQ(form->AboutBox->Version->text(), "Version 1.0.3.9");
}

} // namespace

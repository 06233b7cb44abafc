// The window procedure: close, end of session, device changes, power events, the assign
// message, the notification icon's message and the clipboard viewer chain.

#include "form_fixture.h"

#include "win/messages.h"
#include "win/profile.h"
#include "win/start_entries.h"
#include "win/system.h"

#include <QCoreApplication>
#include <QMenu>

using namespace manager;
using namespace manager::test;

namespace {

std::intptr_t broadcast(const DeviceBroadcast& b) {
    return reinterpret_cast<std::intptr_t>(&b);
}

class MessagesTest : public FormTest {
protected:
    void SetUp() override {
        addPad("pad20", 0);
        start();
        form->BtnCloseClick(); // the sample becomes the device's layout
        shellCalls.clear();
        ui.clear();
    }

    void deviceChange(std::uintptr_t event, const std::string& name) {
        DeviceBroadcast b{DBT_DEVTYP_DEVICEINTERFACE, name};
        form->WndProc(win::WM_DEVICECHANGE, event, broadcast(b));
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            form->Timer4Timer();
    }
};

TEST_F(MessagesTest, ACloseRequestHidesAndSaves) {
    form->Restore1Click();
    form->core().LayoutPath(1, 0) = "/elsewhere/b.qz1";
    form->WndProc(win::WM_CLOSE, 0, 0);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->Terminated);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(storedLayout("PID641ID0"), "/elsewhere/b.qz1");
}

TEST_F(MessagesTest, TheEndOfTheSessionLeavesARunOnceValueThatTheNextSessionStarts) {
    form->WndProc(win::WM_ENDSESSION, 0, 0);
    win::RegKey key;
    ASSERT_EQ(key.open(win::Hive::CurrentUser,
                       "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", false),
              win::RegStatus::Ok);
    EXPECT_EQ(key.queryString("Tavlo Runwright").value, "\"" + win::programPath().string() + "\"");
    EXPECT_TRUE(std::filesystem::exists(dir / "config" / "autostart" /
                                        win::startEntryFileName("Tavlo Runwright")));
}

TEST_F(MessagesTest, OnlyOurVendorsInterfacesStartTheReEnumeration) {
    struct Case {
        std::uintptr_t event;
        std::uint32_t deviceType;
        const char* name;
        bool reEnumerates;
    };
    const Case cases[] = {
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, "\\\\?\\HID#Vid_0d9a&Pid_0281#7", true},
        {DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, "\\\\?\\HID#Vid_0d9a&Pid_0291#1",
         true},
        {DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE, "Vid_0d9a", true},
        {DBT_DEVICEREMOVEPENDING, DBT_DEVTYP_DEVICEINTERFACE, "Vid_0d9a", true},
        // No "Vid_" at all, letter case counted: also ours, perhaps.
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, "\\\\?\\HID#VID_0d9a&PID_0281#7", true},
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, "\\\\?\\HID#Vid_0D9A&Pid_0281#7", false},
        {DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, "\\\\?\\HID#Vid_046d&Pid_c52b#7", false},
        {0x0007, DBT_DEVTYP_DEVICEINTERFACE, "Vid_0d9a", false}, // nodes changed
        {DBT_DEVICEARRIVAL, 2, "Vid_0d9a", false},               // a volume
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->Timer4->stop();
        form->Timer1->start();
        ui.clear();
        DeviceBroadcast b{c.deviceType, c.name};
        EXPECT_EQ(form->WndProc(win::WM_DEVICECHANGE, c.event, broadcast(b)), 0);
        EXPECT_EQ(form->Timer4->isActive(), c.reEnumerates);
        EXPECT_EQ(form->Timer1->isActive(), !c.reEnumerates);
        EXPECT_EQ(ui.cursor() == vcl::Cursor::HourGlass, c.reEnumerates);
        ui.setCursor(vcl::Cursor::Default);
    }
}

TEST_F(MessagesTest, ABurstOfChangesGivesOneReEnumerationAfterTheLast) {
    addPad("pad20", 1); // arrives now
    deviceChange(DBT_DEVICEARRIVAL, "\\\\?\\HID#Vid_0d9a&Pid_0281#a");
    ticks(40);
    deviceChange(DBT_DEVICEARRIVAL, "\\\\?\\HID#Vid_0d9a&Pid_0281#b");
    ticks(60);
    EXPECT_EQ(form->core().DeviceCount, 1);
    EXPECT_TRUE(form->Timer4->isActive());
    ticks(1);
    EXPECT_EQ(form->core().DeviceCount, 2);
    EXPECT_FALSE(form->Timer4->isActive());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(form->Timer5->isActive());
    EXPECT_EQ(ui.cursor(), vcl::Cursor::Arrow);
    EXPECT_EQ(form->core().Playback.DeviceChangeTicks, 0);
    // The new pad got its sample and the designer.
    EXPECT_EQ(form->core().LayoutPath(1, 1), sample("Pad20Sample.qz1"));
    EXPECT_EQ(shellCalls.size(), 1u);
}

TEST_F(MessagesTest, DeviceChangesAreIgnoredWhileTheFormCloses) {
    form->WindowClosing = true;
    deviceChange(DBT_DEVICEARRIVAL, "Vid_0d9a");
    EXPECT_FALSE(form->Timer4->isActive());
}

TEST_F(MessagesTest, SuspendLeavesNothingHeldAndLetsGoOfTheBusLibrary) {
    form->core().Playback.KeyboardReport[0] = 0x02; // Shift held
    form->core().Playback.JoystickReport[6] = 0x01; // button 5 held
    bus.events.clear();
    form->RegisterDeviceNotification();
    form->WndProc(win::WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0);
    EXPECT_EQ(bus.events, (std::vector<std::string>{"K", "M", "J", "free"}));
    EXPECT_EQ(bus.sent[0].bytes, Bytes(8, 0));
    EXPECT_EQ(bus.sent[2].bytes, (Bytes{0x80, 0x80, 0x80, 0x80, 0x80, 8, 0, 0}));
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_FALSE(form->DeviceNotification);
    EXPECT_TRUE(form->core().Playback.FirstTickAfterResume);
    qvehid::HidReportBuffer r{};
    EXPECT_NE(qvehid::HidReadNew(0, &r), 0); // closed

    // A second suspend (or one that was refused) does not reach into the freed library.
    form->WndProc(win::WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0);
    // Nor does a re-enumeration before the resume that starts polling again.
    deviceChange(DBT_DEVICEREMOVECOMPLETE, "\\\\?\\HID#Vid_0d9a&Pid_0281#a");
    ticks(61);
    ASSERT_TRUE(form->Timer1->isActive());
    form->Timer1Timer();
    EXPECT_EQ(bus.callsWhileFreed, 0);
    EXPECT_TRUE(ui.boxes.empty());

    form->WndProc(win::WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    EXPECT_TRUE(bus.loaded);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_TRUE(form->Timer5->isActive());
    EXPECT_EQ(form->core().DeviceCount, 1);
    EXPECT_TRUE(form->core().LayoutsLoaded);
    EXPECT_EQ(qvehid::HidReadNew(0, &r) == qvehid::DeviceError, false); // open again
    // The first tick after the resume runs the first-tick tasks again.
    form->Timer1Timer();
    EXPECT_TRUE(form->DeviceNotification);
}

// The shell call that starts the designer stands for a message loop of the tick: the power
// events it delivers arrive while the tick is running.
class PowerEventsInATickTest : public FormTest {
protected:
    std::function<void()> duringShell;
    int pad = 0;

    void SetUp() override {
        pad = addPad("pad20", 0);
        env.shellOpen = [this](const std::string&, const std::string&) -> std::intptr_t {
            if (duringShell)
                duringShell();
            return 42;
        };
        start();
        // Key 0 types "a"; the programming switch in the same report starts the designer.
        keyZeroPlays("4,1004,");
        std::string error;
        ASSERT_TRUE(sim.setKey(pad, 0, true, &error)) << error;
        ASSERT_TRUE(sim.setSwitch(pad, true, &error)) << error;
        bus.events.clear();
    }
    void power(std::uintptr_t event) { form->WndProc(win::WM_POWERBROADCAST, event, 0); }
};

TEST_F(PowerEventsInATickTest, TheSuspendWaitsForTheTickToEnd) {
    std::vector<std::string> inside;
    duringShell = [&] {
        power(PBT_APMQUERYSUSPEND);
        inside = bus.events;
    };
    form->Timer1Timer();
    EXPECT_TRUE(inside.empty());
    EXPECT_EQ(bus.callsWhileFreed, 0) << "the tick played into the freed library";
    EXPECT_EQ(bus.events, (std::vector<std::string>{"K", "K", "K", "M", "J", "free"}));
    EXPECT_FALSE(form->Timer1->isActive());
    power(PBT_APMRESUMESUSPEND);
    EXPECT_TRUE(bus.loaded);
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(PowerEventsInATickTest, AResumeInsideTheSameTickFollowsItsSuspend) {
    duringShell = [&] {
        power(PBT_APMQUERYSUSPEND);
        power(PBT_APMRESUMESUSPEND);
    };
    form->Timer1Timer();
    // Polling starts again with nothing held.
    EXPECT_EQ(bus.events,
              (std::vector<std::string>{"K", "K", "K", "M", "J", "free", "load", "K", "M", "J"}));
    EXPECT_TRUE(bus.loaded);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(form->core().DeviceCount, 1);
}

TEST_F(MessagesTest, AResumeWithoutTheBusLibraryEndsTheProgram) {
    form->WndProc(win::WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0);
    bus.loadSucceeds = false;
    form->WndProc(win::WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Problem loading QvBusDLL.dll"});
    EXPECT_TRUE(form->Timer3->isActive());
    EXPECT_FALSE(form->Timer1->isActive());
    form->Timer3Timer();
    EXPECT_TRUE(form->Terminated);
    EXPECT_EQ(bus.callsWhileFreed, 0);
    EXPECT_EQ(ui.texts().size(), 1u); // not the second instance's message
}

TEST_F(MessagesTest, TheAssignMessageReloadsWithoutShowingTheWindow) {
    ASSERT_FALSE(form->isVisible());
    // The designer assigned another layout in the settings.
    const auto other = dir / "other.qz1";
    tavlo::testing::writeFile(other, "1\r\n0,0,1,\"x\",0,0,0,\"0027,/,1027,\"\r\n");
    win::writeProfileString("Layouts", "PID641ID0Application0", other.string(), "Runwright.ini");
    addPad("pad20", 1); // without a layout: no sample any more
    const auto assign = win::registerWindowMessage("GearloftAssign");
    EXPECT_EQ(assign, form->AssignMessage);
    win::sendMessage(win::findWindow(std::nullopt, "Tavlo Runwright"), assign, 0, 0);
    QCoreApplication::processEvents(); // the reload follows from the event loop
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->core().SamplesDisabled);
    EXPECT_EQ(form->core().DeviceCount, 2);
    EXPECT_EQ(form->core().SlotLayoutPath(0), other.string());
    EXPECT_EQ(form->core().SlotLayoutPath(1), "");
    EXPECT_TRUE(shellCalls.empty());
    EXPECT_TRUE(form->Timer1->isActive());
}

// Two designers close together: each has written its pad's layout into the settings and then
// sent the assign message. One reload, begun after both came in, takes both in; the keypads are
// not read while it enumerates, so a reload per message would keep them deaf twice as long.
TEST_F(MessagesTest, AssignMessagesThatComeTogetherCauseOneReload) {
    addPad("pad20", 1);
    std::vector<std::string> layouts;
    for (int unit : {0, 1}) {
        const auto file = dir / ("unit" + std::to_string(unit) + ".qz1");
        tavlo::testing::writeFile(file, "1\r\n0,0,1,\"x\",0,0,0,\"0027,/,1027,\"\r\n");
        win::writeProfileString("Layouts", "PID641ID" + std::to_string(unit) + "Application0",
                                file.string(), "Runwright.ini");
        layouts.push_back(file.string());
    }
    const std::int64_t before = clock.sleptMs();
    const auto manager = win::findWindow(std::nullopt, "Tavlo Runwright");
    win::sendMessage(manager, form->AssignMessage, 0, 0);
    win::sendMessage(manager, form->AssignMessage, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.sleptMs() - before, 2 * 1500) << "one enumeration of the two pads";
    EXPECT_EQ(form->core().DeviceCount, 2);
    EXPECT_EQ(form->core().SlotLayoutPath(0), layouts[0]);
    EXPECT_EQ(form->core().SlotLayoutPath(1), layouts[1]);
    EXPECT_TRUE(form->Timer1->isActive());

    // One that comes later reloads again: its designer may have written after the reload read.
    win::sendMessage(manager, form->AssignMessage, 0, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(clock.sleptMs() - before, 2 * 2 * 1500);
}

TEST_F(MessagesTest, TheIconsMessageShowsTheWindowOrItsMenu) {
    EXPECT_EQ(form->TrayIconMessage, win::registerWindowMessage("Tavlo_Icon"));
    form->WndProc(form->TrayIconMessage, 0, 0x0200); // a mouse move does nothing
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->PopupMenu2->isVisible());
    form->WndProc(form->TrayIconMessage, 0, WM_RBUTTONDOWN);
    EXPECT_TRUE(form->PopupMenu2->isVisible());
    EXPECT_EQ(form->PopupMenu2->defaultAction(), form->Restore1);
    form->PopupMenu2->hide();
    form->WndProc(form->TrayIconMessage, 0, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MessagesTest, ClipboardChainMessagesFollowTheNextViewer) {
    std::vector<std::pair<std::uint32_t, std::uintptr_t>> passed;
    form->sendToNextViewer = [&](std::uint32_t msg, std::uintptr_t w, std::intptr_t) {
        passed.emplace_back(msg, w);
    };
    form->NextClipboardViewer = 7;
    form->WndProc(win::WM_DRAWCLIPBOARD, 0, 0);
    form->WndProc(win::WM_CHANGECBCHAIN, 9, 11); // another viewer leaves: passed on
    form->WndProc(win::WM_CHANGECBCHAIN, 7, 8);  // the next one leaves: 8 follows
    EXPECT_EQ(form->NextClipboardViewer, 8u);
    EXPECT_EQ(passed, (std::vector<std::pair<std::uint32_t, std::uintptr_t>>{
                          {win::WM_DRAWCLIPBOARD, 0}, {win::WM_CHANGECBCHAIN, 9}}));
    form->WndProc(win::WM_DESTROY, 0, 0);
    EXPECT_EQ(form->NextClipboardViewer, 0u);
}

} // namespace

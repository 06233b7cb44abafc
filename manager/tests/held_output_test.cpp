// Every way polling starts again (after a reload, a re-enumeration or by itself) begins with
// the key states idle, so the release of a key held across it is never seen: whatever such a
// key held must be let go there, the joystick's buttons and axes above all, which the bus
// driver never lifts by itself.

#include "core_fixture.h"
#include "form_fixture.h"

#include "win/messages.h"

#include <QCoreApplication>

#include <functional>

using namespace manager;
using namespace manager::test;

namespace {

const Bytes NeutralJoystick{0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0, 0};
const Bytes Button1{0x80, 0x80, 0x80, 0x80, 0x80, 0x18, 0, 0};
const Bytes Button1AndXHigh{0xFF, 0x80, 0x80, 0x80, 0x80, 0x18, 0, 0};

class HeldOutputTest;

// A way polling starts again, as the user or a peer brings it about.
struct Restart {
    const char* name;
    std::function<void(HeldOutputTest&)> run;
    bool keepsLayout = true;
};

std::ostream& operator<<(std::ostream& os, const Restart& r) {
    return os << r.name;
}

class HeldOutputTest : public FormTest, public ::testing::WithParamInterface<Restart> {
public:
    int pad = 0;
    std::string layout;

    HeldOutputTest() {
        pad = addPad("pad20", 0);
        // Key 0 holds game button 1, key 1 the plus end of X.
        layout = (dir / "held.qz1").string();
        tavlo::testing::writeFile(layout, "1\r\n" +
                                              layoutRecord(0, 0, 6, "Button 1", "6001,/,6001,") +
                                              layoutRecord(1, 0, 7, "+X", "6021,/,6021,"));
    }
    void SetUp() override {
        assignLayout(0x281, 0, layout);
        start();
        form->Timer1Timer(); // the first tick's own tasks
    }

    void keys(std::initializer_list<int> which, bool down) {
        std::string error;
        for (int k : which)
            ASSERT_TRUE(sim.setKey(pad, k, down, &error)) << error;
        form->Timer1Timer();
    }
    Bytes joystick() const {
        const auto sent = bus.bytesOf('J');
        return sent.empty() ? Bytes{} : sent.back();
    }

    // The ways polling starts again, the table the case runs through.
    static std::vector<Restart> restarts() {
        return {
            {"assign message",
             [](HeldOutputTest& t) {
                 t.form->WndProc(t.form->AssignMessage, 0, 0);
                 QCoreApplication::processEvents();
             }},
            {"OK", [](HeldOutputTest& t) { t.form->BtnCloseClick(); }},
            {"Cancel", [](HeldOutputTest& t) { t.form->BtnCancelClick(); }},
            {"No Layout", [](HeldOutputTest& t) { t.form->NoLayout1Click(); }, false},
            {"Load Layout",
             [](HeldOutputTest& t) {
                 t.ui.queueOpen(t.layout);
                 t.form->LoadLayout1Click();
             }},
            {"device change",
             [](HeldOutputTest& t) {
                 DeviceBroadcast b{DBT_DEVTYP_DEVICEINTERFACE, "\\\\?\\HID#Vid_0d9a&Pid_0281#7"};
                 t.form->WndProc(win::WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                 reinterpret_cast<std::intptr_t>(&b));
                 for (int i = 0; i <= 60; ++i)
                     t.form->Timer4Timer();
             }},
            {"resume",
             [](HeldOutputTest& t) {
                 t.form->WndProc(win::WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0);
                 t.form->WndProc(win::WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
             }},
            {"Start Read Timer", [](HeldOutputTest& t) { t.form->TestEnumerateClick(); }},
        };
    }
};

TEST_P(HeldOutputTest, KeysHeldWhilePollingStartsAgainLeaveNothingDown) {
    keys({0, 1}, true);
    ASSERT_EQ(joystick(), Button1AndXHigh);
    GetParam().run(*this);
    ASSERT_TRUE(form->Timer1->isActive());
    keys({0, 1}, false);
    EXPECT_EQ(joystick(), NeutralJoystick);

    // The button is counted from nothing again: a tap presses and releases it.
    bus.sent.clear();
    keys({0}, true);
    keys({0}, false);
    if (GetParam().keepsLayout)
        EXPECT_EQ(bus.bytesOf('J'), (std::vector<Bytes>{Button1, NeutralJoystick}));
    else
        EXPECT_TRUE(bus.sent.empty()) << "a device without a layout is not read";
}

INSTANTIATE_TEST_SUITE_P(Restarts, HeldOutputTest, ::testing::ValuesIn(HeldOutputTest::restarts()));

} // namespace

// The unit-ID dialog on simulated pads that share a product id and a unit ID.

#include "form_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

using namespace manager;
using namespace manager::test;

namespace {

// Fixture for the duplicate-ID dialog; unitIdScript is read by the fixture's dialog hook, so each
// test states what the user does as a script instead of driving the modal by hand.
class UnitIdTest : public FormTest {
protected:
    // Runs the duplicate check 50 ms after start, with `script` as the user in the dialog.
    void resolve(std::function<void(TProgIDfrm&)> script) {
        // The script must be in place before Timer5Timer is called, because the dialog opens and
        // runs inside that call.
        unitIdScript = std::move(script);
        ASSERT_TRUE(form->Timer5->isActive());
        // Calling the handler directly skips the 50 ms wait; the timer must be stopped afterwards,
        // so the check runs only once.
        form->Timer5Timer();
        EXPECT_FALSE(form->Timer5->isActive());
    }
    static std::string edit(TProgIDfrm& d) { return d.Edit1->text().toStdString(); }
};

// Both pads report ID 3, so the second is marked (DuplicateMarks[1] == 1) and is the one
// programmed; the dialog offers 4, one above the listed 3.
TEST_F(UnitIdTest, TwoIdenticalPadsGetDistinctIds) {
    const int first = addPad("pad20", 3);
    const int second = addPad("pad20", 3);
    start();
    ASSERT_TRUE(form->core().DuplicatesFound);
    EXPECT_EQ(form->core().DuplicateMarks[1], 1);

    std::vector<int> before = ledBytes(first);
    resolve([&](TProgIDfrm& d) {
        d.FormShow();
        EXPECT_EQ(d.Label1->text().toStdString(),
                  "Attention:  2 identical devices have been detected.  Please assign a unique "
                  "ID to the currently blinking device or chose the default shown.");
        EXPECT_EQ(d.Label3->text(), "3");
        EXPECT_EQ(edit(d), "4");
        EXPECT_EQ(d.deviceIndex(), static_cast<std::uint32_t>(second));
        // The programmed pad blinks, lit first; the other one is left alone.
        const auto sentBefore = ledBytes(second).size();
        // Four ticks alternate lit and dark, so the second pad receives 0x40, 0, 0x40, 0, and the
        // first pad's LED output stays as it was.
        for (int i = 0; i < 4; ++i)
            d.Timer1Timer();
        const auto after = ledBytes(second);
        EXPECT_EQ(std::vector<int>(after.begin() + static_cast<long>(sentBefore), after.end()),
                  (std::vector<int>{0x40, 0, 0x40, 0}));
        EXPECT_EQ(ledBytes(first), before);
        d.Edit1->setText("5");
        d.CmdOKClick();
    });
    EXPECT_EQ(modals, std::vector<std::string>{"ProgIDfrm"});
    EXPECT_EQ(sim.unitId(second), 5);
    EXPECT_EQ(sim.unitId(first), 3);
    // Enumerated again: both are known apart and polled.
    EXPECT_EQ(form->CboDevice->itemText(0), "Pad20     ID:3");
    EXPECT_EQ(form->CboDevice->itemText(1), "Pad20     ID:5");
    EXPECT_EQ(form->core().DuplicateMarks[1], -1);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(ledBytes(second).back(), 0x60); // its LEDs restored: layer 0, backlight on
}

// Only the pad20 IDs 3 and 7 are listed; the bank58 pad's 8 is not, which is why 8 can be offered
// as the default.
TEST_F(UnitIdTest, TypedIdsAreCheckedAgainstEveryListedId) {
    addPad("pad20", 3);
    addPad("pad20", 3);
    addPad("pad20", 7);
    addPad("bank58", 8); // another product: not listed
    start();
    struct Case {
        const char* typed;
        const char* left;
        const char* message; // "" none
        int beeps;
    };
    // Worked cases: "5.9" is cut to "5" and "1e1" reads as 10. Out-of-range or listed IDs show a
    // message and put back "8". Empty, "x" and "0x5" beep once with no message. 128 is refused and
    // 127 kept.
    const Case cases[] = {
        {"5.9", "5", "", 0},
        {"1e1", "10", "", 0},
        {"-1", "8", "ID must be between 0 and 128, please reenter", 0},
        {"300", "8", "ID must be between 0 and 128, please reenter", 0},
        {"128", "8", "ID must be between 0 and 128, please reenter", 0},
        {"3", "8", "Invalide ID, please reenter", 0},
        {"7", "8", "Invalide ID, please reenter", 0}, // listed: would repeat the third pad's ID
        {"", "8", "", 1},
        {"x", "8", "", 1},
        {"0x5", "8", "", 1}, // only decimal numbers
        {"127", "127", "", 0},
    };
    resolve([&](TProgIDfrm& d) {
        d.FormShow();
        EXPECT_EQ(d.Label3->text(), "3, 7");
        EXPECT_EQ(edit(d), "8");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            // Setting "6" first makes the next setText a real change even when c.typed would match
            // the old text; ui.clear follows so that entry's output is not counted.
            d.Edit1->setText("6");
            ui.clear();
            d.Edit1->setText(c.typed);
            EXPECT_EQ(edit(d), c.left);
            EXPECT_EQ(ui.texts(), *c.message ? std::vector<std::string>{c.message}
                                             : std::vector<std::string>{});
            if (*c.message) {
                EXPECT_EQ(ui.captions().front(), "Tavlo Runwright");
            }
            EXPECT_EQ(ui.beeps, c.beeps);
        }
        d.Edit1->setText("9");
        d.CmdOKClick();
    });
    EXPECT_EQ(sim.unitId(1), 9);
}

// Pads 127, 0 and 0: the third is the duplicate, and the default is 1 rather than 128, which the
// range check would refuse.
TEST_F(UnitIdTest, TheDefaultStaysAUnitIdWhenTheListReachesTheTop) {
    addPad("pad20", 127);
    addPad("pad20", 0);
    addPad("pad20", 0);
    start();
    resolve([&](TProgIDfrm& d) {
        d.FormShow();
        EXPECT_EQ(d.Label3->text(), "127, 0");
        EXPECT_EQ(edit(d), "1"); // not 128
        d.CmdOKClick();
    });
    EXPECT_EQ(sim.unitId(2), 1);
}

// Once re-enumeration has dropped the unplugged pad, neither the blink tick nor OK may reach the
// remaining pad, and its stored ID stays 3.
TEST_F(UnitIdTest, NothingIsWrittenOnceTheDeviceHasGone) {
    const int first = addPad("pad20", 3);
    const int second = addPad("pad20", 3);
    start();
    resolve([&](TProgIDfrm& d) {
        d.FormShow();
        // The user unplugs the blinking pad; a device change re-enumerates meanwhile.
        std::string error;
        sim.setPlugged(second, false, &error);
        form->core().EnumerateDevices();
        ASSERT_EQ(form->core().DeviceCount, 1);
        const auto firstBefore = sim.outputs(first).size();
        d.Timer1Timer();
        d.Edit1->setText("5");
        d.CmdOKClick();
        EXPECT_EQ(sim.outputs(first).size(), firstBefore);
        EXPECT_EQ(form->core().DeviceUnitIds[0], 3);
    });
    EXPECT_EQ(sim.unitId(first), 3);
}

// With the pad gone, OK still records the default 4 in DeviceUnitIds[1], and the failure shows in
// the status line.
TEST_F(UnitIdTest, FailedWritesAreShownInTheStatusLine) {
    // The programmed pad is unplugged just as OK is pressed: both writes fail.
    addPad("pad20", 3);
    const int second = addPad("pad20", 3);
    start();
    resolve([&](TProgIDfrm& d) {
        d.FormShow();
        std::string error;
        sim.setPlugged(second, false, &error);
        d.CmdOKClick();
        EXPECT_EQ(form->core().DeviceUnitIds[1], 4); // stored all the same
        // rfind with position 0 returns 0 only when the status text begins with the prefix.
        EXPECT_EQ(form->statusText().rfind("Write failed #10, error: ", 0), 0u)
            << form->statusText();
    });
}

} // namespace

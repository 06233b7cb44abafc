// Device Configuration in the manager's window: the dialog TFrmQUARN, the first poll tick with
// only a keypad in the older configuration, the menu item, and the legacy programming tool's
// window.

#include "FrmQUARN.h"
#include "form_fixture.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "win/messages.h"
#include "win/window.h"

using namespace manager;
using namespace manager::test;

namespace {

// The dialog writes its answer through the reference it was given. Starting at 7 shows that show()
// itself sets it to 0 before any button is pressed.
TEST(FrmQUARN, TwoPagesAndTheAnswerOfTheButtonPressed) {
    int answer = 7;
    TFrmQUARN dialog(answer);
    EXPECT_EQ(dialog.windowTitle(), "Tavlo Runwright");
    struct Case {
        QuarnPage page;
        const char* text;
        QRect label;
        QSize dialog;
        const char* button1;
        QRect button1At;
        bool button2;
    };
    // Each page's numbers are its layout when the text fits the label's base height. A font that
    // needs more lines adds the same amount to every later position and to the dialog's height.
    const Case cases[] = {
        {QuarnPage::Important,
         QuarnImportant,
         {16, 16, 257, 217},
         {297, 304},
         "&OK",
         {108, 248, 75, 25},
         false},
        {QuarnPage::Question,
         QuarnQuestion,
         {16, 16, 257, 49},
         {297, 152},
         "&Yes",
         {56, 80, 75, 25},
         true},
    };
    for (const Case& c : cases) {
        dialog.setPage(c.page);
        EXPECT_EQ(dialog.Label1->text().toStdString(), c.text);
        EXPECT_TRUE(dialog.Label1->wordWrap());
        // A font that needs more lines makes the label taller and moves what is below it.
        const int extra = dialog.Label1->height() - c.label.height();
        EXPECT_GE(extra, 0);
        // heightForWidth(257) is the height the wrapped text needs at the label's fixed width, so
        // the label may never be shorter than its text.
        EXPECT_GE(dialog.Label1->height(), dialog.Label1->heightForWidth(257));
        EXPECT_EQ(dialog.Label1->geometry(), c.label.adjusted(0, 0, 0, extra));
        EXPECT_EQ(dialog.size(), c.dialog + QSize(0, extra));
        EXPECT_EQ(dialog.Button1->text().toStdString(), c.button1);
        EXPECT_EQ(dialog.Button1->geometry(), c.button1At.translated(0, extra));
        EXPECT_EQ(dialog.Button2->isVisibleTo(&dialog), c.button2);
        EXPECT_EQ(dialog.Button2->text(), "&No");
    }

    // show() rather than exec() lets the clicks run without a modal loop.
    dialog.show();
    EXPECT_EQ(answer, 0) << "showing it answers No until a button says otherwise";
    dialog.Button1->click();
    EXPECT_EQ(answer, 1);
    // Button1 accepts. Button2 below is checked by the answer it sets and by the dialog being
    // hidden.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    dialog.show();
    dialog.Button2->click();
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(dialog.isVisible());
}

// The fixture replaces the modal runner. It records every dialog's object name, and for a
// TFrmQUARN it shows the dialog, logs its text and clicks the scripted button.
class LegacyFormTest : public FormTest {
protected:
    std::vector<std::string> pages; // the texts TFrmQUARN showed
    // One entry is taken from the front for each showing. An empty queue or an empty string
    // rejects the dialog, as Escape would.
    std::deque<const char*> clicks; // which button each showing gets

    LegacyFormTest() {
        env.showModal = [this](QDialog& dialog) {
            modals.push_back(dialog.objectName().toStdString());
            auto* quarn = dynamic_cast<TFrmQUARN*>(&dialog);
            // Any other dialog is answered 0 without being shown.
            if (!quarn)
                return 0;
            dialog.show();
            pages.push_back(quarn->Label1->text().toStdString());
            const std::string button = clicks.empty() ? "" : clicks.front();
            if (!clicks.empty())
                clicks.pop_front();
            if (button == "Button1")
                quarn->Button1->click();
            else if (button == "Button2")
                quarn->Button2->click();
            else
                dialog.reject(); // Escape
            // The dialog's result becomes showModal's return, so the code under test sees Accepted
            // only after Button1.
            return dialog.result();
        };
    }
};

TEST_F(LegacyFormTest, OnlyALegacyKeypadIsOfferedTheConversionAndThenPlaysItsLayout) {
    const int old = addPad("legacy", 0);
    start();
    EXPECT_EQ(form->CboDevice->itemText(0), "No Device Connected");
    // Both answers are needed: Yes to the question, then OK on the instructions. Only after both
    // does the keypad get converted.
    clicks = {"Button1", "Button1"};
    form->Timer1Timer(); // the first tick runs the check

    EXPECT_EQ(pages, (std::vector<std::string>{QuarnQuestion, QuarnImportant}));
    EXPECT_TRUE(ui.boxes.empty()) << ui.texts().front();
    // After the conversion the keypad is listed under its new name, in place of the no-device
    // entry.
    EXPECT_EQ(form->CboDevice->itemText(0), "Row16     ID:0");
    // A keypad without a layout: its sample, the window and the designer.
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(path(), sample("Row16Sample.qz8"));
    ASSERT_EQ(shellCalls.size(), 1u);
    // The sample path is passed in quotes, so a path with spaces stays one argument.
    EXPECT_EQ(shellCalls[0].second, "\"" + sample("Row16Sample.qz8") + "\"");

    // OK loads the layout; key 0 types "a".
    form->BtnCloseClick();
    bus.sent.clear();
    std::string error;
    ASSERT_TRUE(sim.setKey(old, 0, true, &error)) << error;
    form->Timer1Timer();
    ASSERT_FALSE(bus.bytesOf('K').empty());
    // Only the first keyboard report is checked, which is the press before any release.
    EXPECT_EQ(bus.bytesOf('K')[0], (Bytes{0, 0, 0, 0, 0, 0, 0, 0x04}));
}

TEST_F(LegacyFormTest, NoInTheDialogLeavesTheKeypadAndTheTickWarns) {
    addPad("legacy", 0);
    start();
    clicks = {"Button2"};
    form->Timer1Timer();
    EXPECT_EQ(pages, std::vector<std::string>{QuarnQuestion});
    EXPECT_EQ(ui.texts(), std::vector<std::string>{
                              "No Tavlo found.  Please plug in your Tavlo device or check Device "
                              "Configuration from Options menu."});
    EXPECT_EQ(sim.legacyState(0)->at(0), 4);

    // The menu item asks again; Escape on the instructions is no consent either.
    pages.clear();
    // The empty second entry rejects the instructions page, as Escape does.
    clicks = {"Button1", ""};
    form->DeviceConfiguration1->trigger();
    EXPECT_EQ(pages, (std::vector<std::string>{QuarnQuestion, QuarnImportant}));
    // The value is the same as after No, so a Yes followed by Escape writes nothing to the keypad.
    EXPECT_EQ(sim.legacyState(0)->at(0), 4);
}

TEST_F(LegacyFormTest, WithKeypadsTheFirstTickIsSilentAndTheMenuTellsWhereToLook) {
    addPad("pad20", 0);
    start();
    form->BtnCloseClick();
    // The boxes are cleared so that nothing from start() or BtnCloseClick counts against the tick.
    ui.clear();
    form->Timer1Timer();
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_TRUE(pages.empty());

    form->DeviceConfiguration1->trigger();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Tavlo devices found in proper configuration.  "
                                                   "Use the Device pulldown box to view all "
                                                   "attached devices."});
    // The menu item's text keeps its accelerator.
    EXPECT_EQ(form->DeviceConfiguration1->text(), "Device &Configuration");
}

TEST_F(LegacyFormTest, TheLegacyToolsWindowIsClosedAndTheToolStartedAgain) {
    win::RegKey run;
    ASSERT_EQ(run.open(win::Hive::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run",
                       true),
              win::RegStatus::Ok);
    // The Run entry gives the tool's program path. After its window is closed, the tool is started
    // again from that path with no arguments.
    run.setString("Tavlo Programming", "/opt/dezariza/DEZarIza.exe");
    std::vector<std::uint32_t> received;
    // This window has the tool's class and title, logs every message it gets and answers 0.
    auto tool = std::make_unique<win::TopLevelWindow>(
        "TQZ2KFrm", "DEZarIza",
        [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::optional<std::intptr_t> {
            received.push_back(msg);
            return 0;
        });
    start();
    form->Timer1Timer();
    // The first tick sends exactly one message to the tool's window, and it is WM_CLOSE.
    EXPECT_EQ(received, std::vector<std::uint32_t>{win::WM_CLOSE});
    ASSERT_FALSE(shellCalls.empty());
    EXPECT_EQ(shellCalls.back(),
              std::make_pair(std::string("/opt/dezariza/DEZarIza.exe"), std::string()));
}

} // namespace

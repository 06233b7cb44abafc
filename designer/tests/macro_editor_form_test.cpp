// The macro editor "Create/Edit Macro" driven through its handlers on the offscreen platform,
// recording from a scripted keyboard; each test opens it as a function command would.

#include "Forms.h"
#include "dinput/scripted_keyboard.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/qt_services.h"
#include "vcl/scripted_services.h"
#include "vcl/up_down.h"

#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using designer::elementIndex;
using Lines = std::vector<std::string>;

namespace {

constexpr std::uint8_t ScanA = 0x1E;
constexpr std::uint8_t ScanB = 0x30;
constexpr std::uint8_t ScanShift = 0x2A;
constexpr std::uint8_t ScanF13 = 0x64;

class MacroEditorTest : public ::testing::Test {
protected:
    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "registry.sqlite3").string()};
    tavlo::testing::ScopedEnv layout{"XKB_DEFAULT_LAYOUT", "us"};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scope{ui};
    dinput::ScriptedKeyboard keyboard;
    dinput::ScopedKeyboardSource source{keyboard};
    std::unique_ptr<PlotwellForms> forms =
        std::make_unique<PlotwellForms>(std::vector<std::string>{});
    TForm1& form1 = forms->form1;
    TCreateEditMacroForm& ed = forms->createEditMacroForm;

    std::size_t at(int key, int layer = 0) const {
        return static_cast<std::size_t>(elementIndex(key, layer));
    }
    designer::KeyAssignments& keys() { return form1.KeyAssignments(); }
    void setEntry(int key, int type, const std::string& caption, const std::string& codes,
                  int autoRepeat = 0, bool delays = false, double param = 0) {
        const auto i = at(key);
        keys().FunctionType[i] = type;
        keys().Caption[i] = caption;
        keys().Codes[i] = codes;
        keys().AutoRepeat[i] = autoRepeat;
        keys().TimeDelays[i] = delays;
        keys().Param[i] = param;
    }
    // The opener's part: select the key, keep its entry in KeyBackup, then the editor opens.
    void open(int key) {
        form1.ShpKeyMouseDown(form1.KeyShapes[static_cast<std::size_t>(key)], Qt::LeftButton);
        openSelected();
    }
    void openSelected() {
        const auto i = at(form1.SelectedShape->Tag, form1.currentLayer());
        form1.KeyBackup = {keys().FunctionType[i], keys().AutoRepeat[i] != 0, keys().TimeDelays[i],
                           keys().Param[i],        keys().Caption[i],         keys().Codes[i]};
        ed.FormShow();
    }
    void device(int type) {
        form1.doc.DeviceType = type;
        form1.SetUpDevicePage();
    }
    Lines lines() const {
        Lines out;
        for (int i = 0; i < ed.KeyData->count(); ++i)
            out.push_back(vcl::ansi(ed.KeyData->item(i)->text()));
        return out;
    }
    void selectLine(int row) {
        ed.KeyData->setCurrentRow(row);
        ed.KeyDataClick();
    }
    // Keys typed, then one tick of the recorder.
    void type(std::initializer_list<std::pair<std::uint8_t, bool>> keysInOrder) {
        for (const auto& [scan, down] : keysInOrder)
            down ? keyboard.press(scan) : keyboard.release(scan);
        ASSERT_TRUE(keyboard.settle());
        ed.Timer1Timer();
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i)
            ed.Timer1Timer();
    }
    // Text typed into a box, as a user does before leaving it.
    static void typeInto(QLineEdit* box, const char* text) {
        box->setText(QString::fromLatin1(text));
        box->setModified(true);
    }
    QPushButton* lcdButton(const char* name) {
        return ed.findChild<QPushButton*>(QString::fromLatin1(name));
    }
};

TEST_F(MacroEditorTest, RecordsShiftAWithoutDelays) {
    open(5);
    EXPECT_EQ(ed.windowTitle(), "Create/Edit Macro");
    EXPECT_EQ(ed.width(), TCreateEditMacroForm::NarrowWidth);
    EXPECT_FALSE(ed.GroupBox4->isVisibleTo(&ed));
    EXPECT_EQ(lines(), Lines{""});

    ed.BtnStartClick();
    EXPECT_EQ(ed.BtnStart->text(), "Stop");
    EXPECT_TRUE(ed.Timer1->isActive());
    EXPECT_TRUE(ed.TxtPreview->isEnabled());
    EXPECT_FALSE(ed.TxtPreview->isReadOnly());
    EXPECT_FALSE(ed.BtnDelete->isEnabled());
    EXPECT_TRUE(ed.Button1->isEnabled()); // "Display Once" stays
    EXPECT_EQ(ed.BtnOK->focusPolicy(), Qt::ClickFocus);
    type({{ScanShift, true}, {ScanA, true}, {ScanA, false}, {ScanShift, false}});
    // A key without a keyboard usage gives no step.
    type({{ScanF13, true}, {ScanF13, false}});
    EXPECT_EQ(ed.PressSteps, (Lines{"0225,", "0004,", "1004,", "1225,"}));
    EXPECT_EQ(lines(), (Lines{"Left Shift [Down]", "a [Down]", "a [Up]", "Left Shift [Up]"}));

    ed.BtnStartClick();
    EXPECT_EQ(ed.BtnStart->text(), "Start");
    EXPECT_FALSE(ed.Timer1->isActive());
    EXPECT_TRUE(ed.TxtPreview->isReadOnly());
    EXPECT_EQ(ed.BtnOK->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(lines().back(), "");
    ed.ShowKeyCodes1->setChecked(true);
    EXPECT_EQ(lines(), (Lines{"225, Left Shift [Down]", "004, a [Down]", "004, a [Up]",
                              "225, Left Shift [Up]", ""}));

    ed.BtnOKClick();
    EXPECT_EQ(keys().Codes[at(5)], "0225,0004,1004,1225,");
    EXPECT_EQ(keys().FunctionType[at(5)], 1);
    EXPECT_FALSE(keys().TimeDelays[at(5)]);
    EXPECT_TRUE(form1.doc.Modified);
    EXPECT_TRUE(form1.KeyShapes[5]->brush().has_value());
    EXPECT_FALSE(keyboard.deviceOpen());
}

TEST_F(MacroEditorTest, RecordsTimeDelaysBetweenEvents) {
    open(5);
    ed.CheckBoxTimeDelays->setChecked(true);
    EXPECT_TRUE(ed.Edit4->isEnabled());
    ed.BtnStartClick();
    ticks(2);
    // The first event has no pause before it.
    type({{ScanShift, true}});
    ticks(3);
    type({{ScanA, true}});
    // Two events of one tick: a pause of 0.00 s between them.
    ticks(1);
    type({{ScanA, false}, {ScanShift, false}});
    // Longer than 2 s counts as 2 s.
    ticks(60);
    type({{ScanB, true}});
    EXPECT_EQ(ed.PressSteps, (Lines{"0225,", "20020,", "0004,", "20010,", "1004,", "20000,",
                                    "1225,", "20200,", "0005,"}));
    EXPECT_EQ(lines(), (Lines{"Left Shift [Down]", "0.20 [sec]", "a [Down]", "0.10 [sec]", "a [Up]",
                              "0.00 [sec]", "Left Shift [Up]", "2.00 [sec]", "b [Down]"}));
    ed.BtnOKClick();
    EXPECT_EQ(keys().Codes[at(5)], "0225,20020,0004,20010,1004,20000,1225,20200,0005,");
    EXPECT_TRUE(keys().TimeDelays[at(5)]);
}

TEST_F(MacroEditorTest, AKeyHeldAtStartRecordsOnlyItsRelease) {
    open(5);
    keyboard.press(ScanA);
    ASSERT_TRUE(keyboard.settle());
    ed.BtnStartClick();
    type({{ScanA, false}});
    EXPECT_EQ(ed.PressSteps, Lines{"1004,"});
}

TEST_F(MacroEditorTest, RecordingWithReleaseCheckedReplacesOnlyTheReleaseSteps) {
    setEntry(5, 1, "ab", "0004,1004,/,0006,1006,");
    open(5);
    ed.ChkRelease->setChecked(true);
    EXPECT_EQ(lines(), (Lines{"c [Down]", "c [Up]", ""}));
    ed.BtnStartClick();
    type({{ScanB, true}, {ScanB, false}});
    // "Release" while recording ends it and shows the other list.
    ed.ChkRelease->setChecked(false);
    EXPECT_FALSE(ed.Timer1->isActive());
    EXPECT_EQ(ed.BtnStart->text(), "Start");
    EXPECT_EQ(lines(), (Lines{"a [Down]", "a [Up]", ""}));
    ed.BtnOKClick();
    EXPECT_EQ(keys().Codes[at(5)], "0004,1004,/,0005,1005,");
}

TEST_F(MacroEditorTest, InsertRecordingGoesBeforeTheSelectedLine) {
    setEntry(5, 1, "", "0004,1004,");
    open(5);
    ed.BtnInsertClick(); // nothing selected: nothing happens
    EXPECT_EQ(ed.BtnInsert->text(), "Start Insert");
    selectLine(1);
    ed.BtnInsertClick();
    EXPECT_EQ(ed.BtnInsert->text(), "Stop Insert");
    EXPECT_FALSE(ed.BtnStart->isEnabled());
    EXPECT_FALSE(ed.BtnPause->isEnabled());
    EXPECT_TRUE(ed.Timer1->isActive());
    type({{ScanB, true}, {ScanB, false}});
    EXPECT_EQ(ed.PressSteps, (Lines{"0004,", "0005,", "1005,", "1004,"}));
    EXPECT_EQ(lines(), (Lines{"a [Down]", "b [Down]", "b [Up]", "a [Up]", ""}));
    ed.BtnInsertClick();
    EXPECT_EQ(ed.BtnInsert->text(), "Start Insert");
    EXPECT_FALSE(ed.Timer1->isActive());
    EXPECT_TRUE(ed.BtnStart->isEnabled());
    EXPECT_TRUE(ed.MacroModified);

    // "Release" ends an insert; "Stop Insert" is still to be clicked, with no line selected.
    selectLine(0);
    ed.BtnInsertClick();
    ed.ChkRelease->setChecked(true);
    EXPECT_FALSE(ed.Timer1->isActive());
    EXPECT_EQ(ed.BtnInsert->text(), "Stop Insert");
    EXPECT_FALSE(ed.BtnStart->isEnabled());
    ed.BtnInsertClick();
    EXPECT_EQ(ed.BtnInsert->text(), "Start Insert");
    EXPECT_TRUE(ed.BtnStart->isEnabled());
}

TEST_F(MacroEditorTest, InsertPauseGoesBeforeTheSelectedLine) {
    setEntry(5, 1, "", "0004,1004,0005,1005,");
    open(5);
    selectLine(2);
    ed.BtnPauseClick();
    EXPECT_EQ(ed.PressSteps, (Lines{"0004,", "1004,", "20050,", "0005,", "1005,"}));
    EXPECT_EQ(lines()[2], "0.50 [sec]");
    EXPECT_EQ(ed.KeyData->currentRow(), 3);
    EXPECT_EQ(lines()[3], "b [Down]");
    EXPECT_TRUE(ed.Edit4->isEnabled());
    EXPECT_EQ(ed.Edit4->text(), "0.5");
    EXPECT_EQ(ed.UpDown2->position(), 10);
    // With the first line selected an empty line is added at the end first.
    selectLine(0);
    ed.BtnPauseClick();
    EXPECT_EQ(ed.PressSteps.front(), "20050,");
    EXPECT_EQ(lines().size(), 8u);
}

// Every button's caption fits with the style's padding on both sides, the LCD step buttons'
// too, and their group fits the window.
TEST_F(MacroEditorTest, ButtonCaptionsKeepTheirPadding) {
    device(11);
    open(0);
    for (const QPushButton* b : ed.findChildren<QPushButton*>()) {
        SCOPED_TRACE(b->text().toStdString());
        const int side = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                         b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 2 * side, b->width());
        EXPECT_TRUE(b->parentWidget()->contentsRect().contains(b->geometry()));
    }
    EXPECT_LT(ed.GroupBox4->geometry().right(), ed.width());
    // Without the group the window is as narrow as ever.
    device(1);
    open(0);
    EXPECT_EQ(ed.width(), TCreateEditMacroForm::NarrowWidth);
}

TEST_F(MacroEditorTest, LcdStepsAndTheHoldSendExclusion) {
    device(11);
    setEntry(0, 1, "", "0004,/,8003,");
    open(0);
    EXPECT_EQ(ed.width(), ed.wideWidth());
    EXPECT_GE(ed.width(), TCreateEditMacroForm::WideWidth);
    EXPECT_TRUE(ed.GroupBox4->isVisibleTo(&ed));
    const std::pair<const char*, int> tags[] = {{"BtnClearDisplay", 8006}, {"BtnDisplay", 8005},
                                                {"Button1", 8007},         {"BtnHold", 8002},
                                                {"BtnSend", 8003},         {"BtnBeep", 8004}};
    for (const auto& [name, tag] : tags)
        EXPECT_EQ(lcdButton(name)->property("Tag").toInt(), tag) << name;
    // The Send step of the release list locks out Hold when the editor opens.
    EXPECT_FALSE(ed.BtnHold->isEnabled());
    EXPECT_TRUE(ed.BtnSend->isEnabled());
    EXPECT_FALSE(ed.CheckBoxAutoRepeat->isEnabled());
    // After a list switch only the shown list counts; "Codes On" changes neither button.
    ed.ChkRelease->setChecked(true);
    EXPECT_EQ(lines(), (Lines{"Send", ""}));
    EXPECT_FALSE(ed.BtnHold->isEnabled());
    ed.ChkRelease->setChecked(false);
    EXPECT_TRUE(ed.BtnHold->isEnabled());
    EXPECT_TRUE(ed.BtnSend->isEnabled());

    selectLine(0);
    ed.BtnHold->click();
    EXPECT_EQ(ed.PressSteps, (Lines{"8002,", "0004,"}));
    EXPECT_EQ(lines(), (Lines{"Hold", "a [Down]", "", ""}));
    EXPECT_FALSE(ed.BtnSend->isEnabled());
    ed.ShowKeyCodes1->setChecked(true);
    EXPECT_EQ(lines(), (Lines{"Hold", "004, a [Down]", ""}));
    EXPECT_FALSE(ed.BtnSend->isEnabled());
    selectLine(1);
    ed.BtnBeep->click();
    EXPECT_EQ(ed.PressSteps, (Lines{"8002,", "8004,", "0004,"}));

    // Deleting the Hold line by the Delete key frees Send again.
    selectLine(0);
    ed.KeyDataKeyDown(46);
    EXPECT_EQ(ed.PressSteps, (Lines{"8004,", "0004,"}));
    EXPECT_TRUE(ed.BtnSend->isEnabled());
    // Left on the release list with its Send step: the next opening starts afresh.
    ed.ChkRelease->setChecked(true);
    EXPECT_FALSE(ed.BtnHold->isEnabled());
    ed.BtnOKClick();
    EXPECT_EQ(keys().Codes[at(0)], "8004,0004,/,8003,");
    open(1);
    EXPECT_FALSE(ed.ChkRelease->isChecked());
    EXPECT_TRUE(ed.BtnHold->isEnabled());
    EXPECT_TRUE(ed.BtnSend->isEnabled());
    EXPECT_TRUE(ed.CheckBoxAutoRepeat->isEnabled());
}

TEST_F(MacroEditorTest, DeleteRemovesTheSelectedStepOnly) {
    setEntry(5, 1, "", "0004,1004,");
    open(5);
    ed.BtnDeleteClick(); // nothing selected
    selectLine(2);       // the closing empty line carries no step
    ed.BtnDeleteClick();
    EXPECT_EQ(ed.PressSteps.size(), 2u);
    EXPECT_FALSE(ed.MacroModified);
    selectLine(0);
    ed.BtnDeleteClick();
    EXPECT_EQ(ed.PressSteps, Lines{"1004,"});
    EXPECT_EQ(lines(), (Lines{"a [Up]", ""}));
    EXPECT_TRUE(ed.MacroModified);
    // The Delete key does nothing while a recording runs.
    ed.BtnStartClick();
    type({{ScanA, true}});
    selectLine(0);
    ed.KeyDataKeyDown(46);
    EXPECT_EQ(ed.PressSteps, Lines{"0004,"});
}

TEST_F(MacroEditorTest, MoreThan512LinesEndTheRecordingAndKeepItsSteps) {
    open(5);
    ed.BtnStartClick();
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 100; ++i) {
            keyboard.press(ScanA);
            keyboard.release(ScanA);
        }
        ASSERT_TRUE(keyboard.settle());
        ed.Timer1Timer();
    }
    // The tick that passed the limit recorded all it drained; the next one ends the recording.
    EXPECT_EQ(ed.PressSteps.size(), 600u);
    EXPECT_TRUE(ui.boxes.empty());
    ed.Timer1Timer();
    ASSERT_EQ(ui.texts(), Lines{"Macro exceeded limit"});
    EXPECT_EQ(ui.captions(), Lines{"Tavlo Plotwell"});
    EXPECT_FALSE(ed.Timer1->isActive());
    EXPECT_EQ(ed.BtnStart->text(), "Start");
    EXPECT_TRUE(ed.BtnDelete->isEnabled());
    EXPECT_EQ(ed.PressSteps.size(), 600u);
    ed.BtnOKClick();
    EXPECT_EQ(keys().Codes[at(5)].size(), 3000u);
}

TEST_F(MacroEditorTest, NoStepGoesPastWhatALayoutRecordHolds) {
    std::string press;
    for (int i = 0; i < 590; ++i)
        press += "0004,";
    setEntry(5, 1, "", press);
    open(5);
    ed.ChkRelease->setChecked(true);
    // 2950 characters, "/," and 23 key steps of five make 3067; the 24th would not fit.
    ed.BtnStartClick();
    for (int i = 0; i < 15; ++i) {
        keyboard.press(ScanB);
        keyboard.release(ScanB);
    }
    ASSERT_TRUE(keyboard.settle());
    ed.Timer1Timer();
    EXPECT_EQ(ui.texts(), Lines{"Macro exceeded limit"});
    EXPECT_FALSE(ed.Timer1->isActive());
    EXPECT_EQ(ed.ReleaseSteps.size(), 23u);
    EXPECT_EQ(ed.ReleaseSteps.back(), "0005,");
    // Inserting a step that does not fit adds nothing.
    selectLine(0);
    ed.BtnPauseClick();
    EXPECT_EQ(ui.texts().size(), 2u);
    EXPECT_EQ(ed.ReleaseSteps.size(), 23u);
    ed.BtnOKClick();
    EXPECT_EQ(keys().Codes[at(5)].size(), 3067u);
}

TEST_F(MacroEditorTest, PauseAndAutoRepeatDelayBoxes) {
    setEntry(5, 1, "", "0004,21235,1004,", 1, true, 50);
    open(5);
    EXPECT_TRUE(ed.CheckBoxAutoRepeat->isChecked());
    EXPECT_TRUE(ed.Edit3->isEnabled());
    EXPECT_EQ(ed.Edit3->text(), "0.50");
    EXPECT_EQ(ed.UpDown1->position(), 10);
    EXPECT_EQ(ed.Edit4->text(), "0.00");

    // A pause line puts its seconds into the pause box.
    selectLine(1);
    EXPECT_EQ(ed.Edit4->text(), "12.35");
    EXPECT_EQ(ed.UpDown2->position(), 247);
    ed.UpDown2->click(vcl::UpDown::Button::Up);
    EXPECT_EQ(ed.Edit4->text(), "12.40");
    EXPECT_EQ(lines()[1], "12.40 [sec]");
    EXPECT_EQ(ed.PressSteps[1], "21240,");
    typeInto(ed.Edit4, "60");
    ed.Edit4Exit();
    EXPECT_EQ(ed.UpDown2->position(), 1200);
    EXPECT_EQ(ed.PressSteps[1], "26000,");
    ed.UpDown2->click(vcl::UpDown::Button::Up); // no wrap
    EXPECT_EQ(ed.UpDown2->position(), 1200);
    typeInto(ed.Edit4, "soon");
    ed.Edit4Exit();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(ed.Edit4->text(), "60.00");
    EXPECT_EQ(ed.PressSteps[1], "26000,");
    // Another line: the pause box is off and changes nothing.
    selectLine(0);
    EXPECT_FALSE(ed.Edit4->isEnabled());
    ed.UpDown2->click(vcl::UpDown::Button::Down);
    EXPECT_EQ(ed.PressSteps[0], "0004,");

    // The auto-repeat delay.
    typeInto(ed.Edit3, "1.25");
    ed.Edit3Exit();
    EXPECT_EQ(ed.UpDown1->position(), 25);
    EXPECT_EQ(ed.Edit3->text(), "1.25");
    typeInto(ed.Edit3, "x");
    ed.Edit3Exit();
    EXPECT_EQ(ui.beeps, 2);
    EXPECT_EQ(ed.Edit3->text(), "1.25");
    ed.UpDown1->click(vcl::UpDown::Button::Down);
    EXPECT_EQ(ed.Edit3->text(), "1.20");
    ed.CheckBoxAutoRepeat->setChecked(false);
    EXPECT_FALSE(ed.Edit3->isEnabled());
    ed.BtnOKClick();
    EXPECT_EQ(keys().Param[at(5)], 120);
    EXPECT_EQ(keys().AutoRepeat[at(5)], 0);
    EXPECT_EQ(keys().Codes[at(5)], "0004,26000,1004,");
}

TEST_F(MacroEditorTest, ADelayTheBoxCannotHoldIsKeptUnlessTheUserSetsOne) {
    setEntry(5, 1, "", "0004,", 1, false, 123456);
    open(5);
    EXPECT_EQ(ed.Edit3->text(), "1234.56");
    EXPECT_EQ(ed.UpDown1->position(), 1200);
    ed.Edit3Exit(); // left without typing
    ed.TxtComment->setText("changed");
    ed.BtnOKClick();
    EXPECT_EQ(keys().Param[at(5)], 123456);
    open(5);
    ed.UpDown1->click(vcl::UpDown::Button::Down);
    ed.BtnOKClick();
    EXPECT_EQ(keys().Param[at(5)], 5995);
}

TEST_F(MacroEditorTest, OkWithoutAChangeStoresNothing) {
    // The boxes left checked by an earlier opening do not count as a change.
    open(6);
    ed.CheckBoxTimeDelays->setChecked(true);
    ed.CheckBoxAutoRepeat->setChecked(true);
    ed.BtnCancelClick();
    setEntry(5, 1, "macro", "0004,1004,", 0, false, 12);
    bool shown = false;
    QTimer::singleShot(0, &ed, [&] {
        shown = ed.isVisible();
        ed.BtnOKClick();
    });
    form1.ShpKeyMouseDown(form1.KeyShapes[5], Qt::LeftButton);
    form1.KeyBackup = {1, false, false, 12, "macro", "0004,1004,"};
    EXPECT_EQ(ed.ShowModal(), mrOk);
    EXPECT_TRUE(shown);
    EXPECT_EQ(keys().Param[at(5)], 12);
    EXPECT_EQ(keys().Codes[at(5)], "0004,1004,");
    EXPECT_FALSE(form1.doc.Modified);
}

TEST_F(MacroEditorTest, OkOnAnEmptyMacroLeavesTheKeyEmpty) {
    setEntry(5, 1, "old", "0004,1004,");
    form1.LayerRedraw();
    open(5);
    ed.TxtComment->clear();
    ed.BtnStartClick();
    ed.BtnStartClick();
    ed.BtnOKClick();
    EXPECT_EQ(keys().FunctionType[at(5)], 0);
    EXPECT_EQ(keys().Codes[at(5)], "");
    EXPECT_FALSE(form1.KeyShapes[5]->brush().has_value());
    EXPECT_TRUE(form1.doc.Modified);
    EXPECT_EQ(form1.TxtCaption->text(), "");
}

TEST_F(MacroEditorTest, CancelAndTheCloseBoxRestoreTheEntry) {
    enum class Way { Cancel, CloseBox, Escape };
    for (const Way way : {Way::Cancel, Way::CloseBox, Way::Escape}) {
        SCOPED_TRACE(static_cast<int>(way));
        setEntry(5, 1, "keep", "0004,1004,", 7, true, 35);
        form1.ShpKeyMouseDown(form1.KeyShapes[5], Qt::LeftButton);
        openSelected();
        form1.ShpJog->Tag = 59;
        form1.ShpShuttle->Tag = 66;
        form1.JoystickFrm->OpenedFromJoystick = true;
        ed.ChkRelease->setEnabled(false);
        ed.TxtComment->setText("changed");
        ed.BtnStartClick();
        type({{ScanB, true}, {ScanB, false}});
        // The editor's own edits reach the entry only at OK; an opener's reset is undone.
        keys().FunctionType[at(5)] = 0;
        keys().Codes[at(5)] = "";
        switch (way) {
        case Way::Cancel:
            ed.BtnCancelClick();
            break;
        case Way::CloseBox:
            ed.show();
            ed.close();
            break;
        case Way::Escape: {
            ed.BtnStartClick(); // Escape while recording is a key, so stop first
            ed.show();
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&ed, &esc);
            break;
        }
        }
        EXPECT_FALSE(ed.isVisible());
        EXPECT_FALSE(ed.DialogOpen);
        EXPECT_EQ(keys().FunctionType[at(5)], 1);
        EXPECT_EQ(keys().Caption[at(5)], "keep");
        EXPECT_EQ(keys().Codes[at(5)], "0004,1004,");
        EXPECT_EQ(keys().AutoRepeat[at(5)], 1); // kept as a yes/no flag
        EXPECT_TRUE(keys().TimeDelays[at(5)]);
        EXPECT_EQ(keys().Param[at(5)], 35);
        EXPECT_EQ(form1.ShpJog->Tag, 58);
        EXPECT_EQ(form1.ShpShuttle->Tag, 60);
        EXPECT_FALSE(form1.JoystickFrm->OpenedFromJoystick);
        EXPECT_TRUE(ed.ChkRelease->isEnabled());
        EXPECT_FALSE(ed.Timer1->isActive());
        EXPECT_FALSE(ed.TxtPreview->isEnabled());
        EXPECT_FALSE(keyboard.deviceOpen());
    }
}

TEST_F(MacroEditorTest, AutoRepeatLocks) {
    struct Case {
        int type;
        int key;
        bool fromJoystick;
        bool checked;
        bool enabled;
        bool delayEnabled;
    };
    const Case cases[] = {
        {3, 58, true, true, false, false},   {3, 60, true, true, false, false},
        {3, 59, true, false, false, false},  {3, 61, true, false, false, false},
        {4, 58, false, false, false, false}, {4, 59, false, false, false, false},
        {4, 60, false, true, true, true},    {1, 5, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.key));
        device(c.type);
        setEntry(c.key, 1, "", "0004,", 1);
        TShape* shape = c.type == 3                 ? form1.Shp116
                        : c.type == 4 && c.key < 60 ? form1.ShpJog
                        : c.type == 4               ? form1.ShpShuttle
                                      : form1.KeyShapes[static_cast<std::size_t>(c.key)];
        form1.SelectedShape = shape;
        shape->Tag = c.key;
        form1.JoystickFrm->OpenedFromJoystick = c.fromJoystick;
        openSelected();
        EXPECT_EQ(ed.CheckBoxAutoRepeat->isChecked(), c.checked);
        EXPECT_EQ(ed.CheckBoxAutoRepeat->isEnabled(), c.enabled);
        EXPECT_EQ(ed.Edit3->isEnabled(), c.delayEnabled);
        ed.BtnCancelClick();
    }
}

TEST_F(MacroEditorTest, AnEmptiedJogKeyKeepsTheWheelShadedForTheOther) {
    device(4);
    setEntry(59, 1, "left", "0005,1005,");
    setEntry(58, 1, "right", "0004,1004,");
    form1.LayerRedraw();
    form1.SelectedShape = form1.ShpJog;
    form1.ShpJog->Tag = 58;
    openSelected();
    ed.TxtComment->clear();
    selectLine(0);
    ed.BtnDeleteClick();
    selectLine(0);
    ed.BtnDeleteClick();
    ed.BtnOKClick();
    EXPECT_EQ(keys().FunctionType[at(58)], 0);
    EXPECT_EQ(form1.ShpJog->brush(), form1.palette().color(QPalette::Dark));
}

// Typed one key event per character, as the keyboard and the input method deliver text.
void typeKeys(QWidget* box, const QString& text) {
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, one);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, one);
        QCoreApplication::sendEvent(box, &press);
        QCoreApplication::sendEvent(box, &release);
    }
}

// The layout file holds Windows-1252: every box whose text goes into it refuses other
// characters as they are typed or pasted, with a beep, instead of saving them as "?".
TEST_F(MacroEditorTest, CaptionBoxesRefuseWhatTheLayoutFileCannotHold) {
    open(5);
    struct Box {
        const char* name;
        QLineEdit* box;
    };
    const Box boxes[] = {
        {"the main page's caption box", form1.TxtCaption},
        {"the macro editor's caption", ed.TxtComment},
        {"the joystick dialog's caption", forms->joystickFrm.TxtCaption},
    };
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.name);
        b.box->clear();
        const int beeps = ui.beeps;
        typeKeys(b.box, QString::fromUtf8("A\u03A9\u6F22B\U0001F600\u20AC"));
        EXPECT_EQ(b.box->text(), QString::fromUtf8("AB\u20AC"));
        EXPECT_EQ(ui.beeps, beeps + 3);
        // A paste that holds one such character is refused whole.
        QGuiApplication::clipboard()->setText(QString::fromUtf8("x\u03A9y"));
        b.box->paste();
        EXPECT_EQ(b.box->text(), QString::fromUtf8("AB\u20AC"));
        EXPECT_EQ(ui.beeps, beeps + 4);
        QGuiApplication::clipboard()->setText(QStringLiteral("xy"));
        b.box->paste();
        EXPECT_EQ(b.box->text(), QString::fromUtf8("AB\u20ACxy"));
        EXPECT_EQ(ui.beeps, beeps + 4);
    }
    // What the boxes show is what is stored.
    ed.BtnOKClick();
    EXPECT_EQ(keys().Caption[at(5)], "AB\x80xy");
    form1.TxtCaption->setText(QStringLiteral("x"));
    form1.TxtCaption->clear();
    typeKeys(form1.TxtCaption, QString::fromUtf8("A\u03A9\u6F22B"));
    EXPECT_EQ(keys().Caption[at(5)], "AB");
    form1.doc.FileName = (dir / "saved.qz1").string();
    ASSERT_TRUE(form1.WriteLayoutFile());
    EXPECT_NE(tavlo::testing::readFile(dir / "saved.qz1").find("5,0,1,\"AB\""), std::string::npos);
}

void pressKey(QWidget* box, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &press);
    QCoreApplication::sendEvent(box, &release);
}

// A record stores 3070 characters of a caption, a double quote taking four ("^Qvq"): the boxes
// refuse, with a beep, an edit that would go beyond, a paste whole.
TEST_F(MacroEditorTest, CaptionBoxesRefuseMoreThanTheLayoutFileStores) {
    open(5);
    const struct {
        const char* name;
        QLineEdit* box;
    } boxes[] = {
        {"the main page's caption box", form1.TxtCaption},
        {"the macro editor's caption", ed.TxtComment},
        {"the joystick dialog's caption", forms->joystickFrm.TxtCaption},
    };
    for (const auto& [name, box] : boxes) {
        SCOPED_TRACE(name);
        int beeps = ui.beeps;
        // After each edit: the box's text, and whether the edit was refused with a beep.
        auto shows = [&](const QString& text, bool refused) {
            beeps += refused ? 1 : 0;
            EXPECT_EQ(box->text(), text);
            EXPECT_EQ(ui.beeps, beeps);
        };
        auto paste = [box](const QString& text) {
            QGuiApplication::clipboard()->setText(text);
            box->paste();
        };
        box->clear();
        const QString full(3070, QLatin1Char('a'));
        paste(full.left(3068));
        typeKeys(box, QStringLiteral("aa"));
        shows(full, false);
        typeKeys(box, QStringLiteral("b"));
        shows(full, true);
        QInputMethodEvent composed;
        composed.setCommitString(QStringLiteral("b"));
        QCoreApplication::sendEvent(box, &composed);
        shows(full, true);
        box->selectAll();
        paste(QString(4000, QLatin1Char('p')));
        shows(full, true);

        // Pasted over the selection, 3066 characters and a quote fill the field.
        const QString quoted = QString(3066, QLatin1Char('p')) + QLatin1Char('"');
        box->selectAll();
        paste(quoted);
        shows(quoted, false);
        paste(QStringLiteral("c"));
        shows(quoted, true);
        // Typing over a selection may keep the length, not grow it by a quote.
        box->setSelection(0, 1);
        typeKeys(box, QStringLiteral("\""));
        shows(quoted, true);
        box->setSelection(0, 1);
        typeKeys(box, QStringLiteral("x"));
        shows(QLatin1Char('x') + quoted.mid(1), false);

        // What the program puts into a box stays whole, however long (Save refuses it); an
        // edit can shorten it, not lengthen it.
        const QString longer(3100, QLatin1Char('l'));
        box->setText(longer);
        shows(longer, false);
        typeKeys(box, QStringLiteral("m"));
        shows(longer, true);
        pressKey(box, Qt::Key_Backspace);
        shows(longer.left(3099), false);
        typeKeys(box, QStringLiteral("m"));
        shows(longer.left(3099), true);
    }
}

TEST(MacroEditorWindowKeysTest, TheWindowsOwnKeyEventsAreRecorded) {
    // No test keyboard and no X display: the editor's own key events feed the keyboard.
    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "registry.sqlite3").string()};
    tavlo::testing::ScopedEnv layout{"XKB_DEFAULT_LAYOUT", "us"};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scope{ui};
    PlotwellForms forms({});
    TCreateEditMacroForm& ed = forms.createEditMacroForm;
    ed.FormShow();
    ASSERT_TRUE(dinput::watchingWindowKeys());
    ed.BtnStartClick();
    // X11 key code 38 is the A key.
    for (const QEvent::Type t : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent key(t, Qt::Key_A, Qt::NoModifier, 38, 0, 0, QStringLiteral("a"));
        QCoreApplication::sendEvent(ed.TxtPreview, &key);
    }
    EXPECT_EQ(ed.TxtPreview->text(), "a");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (ed.PressSteps.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        ed.Timer1Timer();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ed.PressSteps, (Lines{"0004,", "1004,"}));
    ed.BtnOKClick();
    EXPECT_FALSE(dinput::watchingWindowKeys());
}

} // namespace

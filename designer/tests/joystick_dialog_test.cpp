// The joystick dialog driven through the real form on the offscreen platform, opened on a JoyPad
// layout as the main window opens it, with the pointer step dialog and the macro editor it opens.

#include "FrmEditMacro.h"
#include "designer/joystick_dialog.h"
#include "dialog_fixture.h"
#include "vcl/qt_services.h"
#include "vcl/up_down.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <algorithm>
#include <gtest/gtest.h>

using designer::KeyEntry;

namespace {

class JoystickDialogTest : public DialogTest {
protected:
    JoystickDialogTest() : DialogTest("3") {}

    TJoystickFrm& dialog = forms.joystickFrm;

    TImage* image(int key) const {
        return dialog.DirectionImages[static_cast<std::size_t>(key - 58)];
    }
    TImage* mainImage(const char* name) const {
        return form.PageControl1->findChild<TImage*>(QString::fromLatin1(name));
    }
    QAction* item(const char* name) const {
        auto* a = dialog.PopupMenu1->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    std::string captionBox() const { return vcl::ansi(dialog.TxtCaption->text()); }
    bool markerFilled() const {
        return dialog.Shp116->brush() == form.palette().color(QPalette::Dark);
    }
    int& step(int key, int layer = 0) {
        return dialog.DirectionPointerSteps[static_cast<std::size_t>(key - 58)]
                                           [static_cast<std::size_t>(layer)];
    }
    // A press on the direction's image, then the item, as the user chooses it.
    void choose(int key, const char* name) {
        dialog.ImgCCWMouseDown(image(key), Qt::RightButton);
        item(name)->trigger();
        dialog.PopupMenu1->close();
    }
    // Text typed into an interval box, then the box left.
    void type(QLineEdit* box, const char* text) {
        box->setText(QString::fromLatin1(text));
        box->setModified(true);
    }
    std::vector<std::string> checkedItems() const {
        std::vector<std::string> names;
        for (QAction* a : dialog.JoystickItemsByTag)
            if (a && a->isChecked())
                names.push_back(a->objectName().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    }
};

const KeyEntry Scroll{9, 1, false, 0, "Scroll Up", "5000"};
const KeyEntry XAxis{7, 0, false, 0, "Game Controller - X axis", "4000"};

} // namespace

TEST_F(JoystickDialogTest, ControlsAndPopup) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Joystick Plotwell");
    EXPECT_EQ(dialog.BtnCancel->text().toStdString(), "Close");
    const char* const names[] = {"ImgJoyLeft", "ImgCCW",      "ImgJoyUp",
                                 "ImgCW",      "ImgJoyRight", "ImgJoyDown"};
    for (int key = 58; key <= 63; ++key) {
        EXPECT_EQ(image(key)->Tag, key);
        EXPECT_EQ(image(key)->objectName().toStdString(), names[key - 58]);
    }
    EXPECT_EQ(dialog.Shp117->brush(), QColor(Qt::black));
    EXPECT_EQ(dialog.tbZaxis->minimum(), -255);
    EXPECT_EQ(dialog.tbZaxis->maximum(), 0);
    EXPECT_EQ(dialog.tbZaxis->tickInterval(), 10);
    EXPECT_EQ(dialog.tbZaxis->value(), -10);
    for (vcl::UpDown* spinner : {dialog.UpDown1, dialog.UpDown2, dialog.UpDown3, dialog.UpDown4}) {
        EXPECT_EQ(spinner->min(), 0);
        EXPECT_EQ(spinner->max(), 1200);
    }

    struct Item {
        const char* name;
        const char* caption;
        int tag;
        const char* hint;
    };
    const Item items[] = {
        {"Popup1CreateEditMacro", "Create/Edit Macro", 1, ""},
        {"Popup1MousePointer", "Mouse Pointer", 11, ""},
        {"Popup1Right1", "Right", 36, "Mouse Pointer Right"},
        {"Popup1Down1", "Down", 39, "Mouse Pointer Down"},
        {"Popup1ShiftScrollDown1", "Shift Scroll Down", 57, "Shift Scroll Down"},
        {"Popup1GameController", "Game Controller", 7, ""},
        {"Popup1GameControllerXaxis1", "&X axis", 40, "Game Controller - X axis"},
        {"Popup1GameControllerZrotation1", "Z &rotation", 43, "Game Controller - Z rotation"},
        {"Popup1GameControllerSlider1", "&Slider", 44, "Game Controller - Slider"},
        {"Popup1SameasGreenLayer1", "Same as Green Layer", 0, ""},
        {"Popup1Disabled", "Clear", 8, ""},
    };
    for (const Item& i : items) {
        SCOPED_TRACE(i.name);
        QAction* a = item(i.name);
        EXPECT_EQ(a->text().toStdString(), i.caption);
        EXPECT_EQ(a->property("Tag").toInt(), i.tag);
        EXPECT_EQ(a->property("Hint").toString().toStdString(), i.hint);
        EXPECT_EQ(dialog.JoystickItemsByTag[static_cast<std::size_t>(i.tag)], a);
    }
    // The game controller axes appear once a direction is pressed; "Same as Green Layer"
    // only while Red is shown.
    EXPECT_FALSE(item("Popup1GameController")->isVisible());
    dialog.FormShow();
    EXPECT_FALSE(item("Popup1SameasGreenLayer1")->isVisible());
    dialog.ImgCCWMouseDown(image(60), Qt::RightButton);
    EXPECT_TRUE(item("Popup1GameController")->isVisible());
    dialog.PopupMenu1->close();
    form.LayerLayer2Execute();
    dialog.FormShow();
    EXPECT_TRUE(item("Popup1SameasGreenLayer1")->isVisible());
}

TEST_F(JoystickDialogTest, ShowingFramesTheSelectedDirectionAndLoadsTheSettings) {
    put(62, {11, 3, false, 50025, "right", "3600"}); // AutoRepeat 1 to 4: 0.50 s
    put(60, {1, 20, false, 10, "up", "0004,"});
    // With a key that is no direction selected, the marker frames "right".
    form.ShpKeyMouseDown(form.KeyShapes[20], Qt::LeftButton);
    dialog.FormShow();
    const QRect r = image(62)->geometry();
    EXPECT_EQ(dialog.Shp116->geometry(),
              QRect(r.x() - 3, r.y() - 2, r.width() + 6, r.height() + 5));
    EXPECT_EQ(dialog.Shp116->Tag, 62);
    EXPECT_TRUE(markerFilled());
    EXPECT_EQ(captionBox(), "right");
    EXPECT_EQ(form.selectedKey(), 20); // showing selects nothing
    EXPECT_EQ(dialog.TxtXrrmax->text().toStdString(), "0.25");
    EXPECT_EQ(dialog.TxtXrrmin->text().toStdString(), "0.50");
    EXPECT_EQ(dialog.TxtYrrmax->text().toStdString(), "0.10");
    EXPECT_EQ(dialog.TxtYrrmin->text().toStdString(), "0.20");
    EXPECT_EQ(step(62), 5);
    EXPECT_FALSE(form.doc.Modified);

    // A direction selected on the main page is framed, and an empty one is not shaded.
    form.ImgCCWMouseDown(mainImage("ImgJoyDown"), Qt::LeftButton);
    dialog.FormShow();
    EXPECT_EQ(dialog.Shp116->Tag, 63);
    EXPECT_FALSE(dialog.Shp116->brush());
    EXPECT_EQ(captionBox(), "");

    // The track bar follows key 59's Param, and keeps its place while that is 0.
    put(59, {9, 0, false, 40, "", "5000"});
    dialog.FormShow();
    EXPECT_EQ(dialog.tbZaxis->value(), -40);
    put(59, KeyEntry{});
    dialog.FormShow();
    EXPECT_EQ(dialog.tbZaxis->value(), -40);
    EXPECT_EQ(dialog.ShownZPosition, -40);
}

TEST_F(JoystickDialogTest, HoverPicksTheDirectionOfTheCaptionBox) {
    put(61, Scroll);
    form.LayerLayer2Execute();
    put(61, {9, 1, false, 0, "red scroll", "5100"}, 1);
    dialog.FormShow();
    dialog.ImgCCWMouseDown(image(58), Qt::LeftButton);
    dialog.PopupMenu1->close();
    dialog.ImgCCWMouseMove(image(61));
    EXPECT_EQ(dialog.Shp116->Tag, 61);
    EXPECT_EQ(dialog.Shp116->x(), image(61)->x() - 3);
    EXPECT_EQ(dialog.Shp116->penColour(), QColor(Qt::red));
    EXPECT_TRUE(markerFilled());
    EXPECT_EQ(captionBox(), "red scroll");
    EXPECT_EQ(form.selectedKey(), 58); // the pressed direction stays the selected key
    EXPECT_FALSE(form.doc.Modified);

    // Typing then renames the hovered direction on the layer shown.
    dialog.TxtCaption->setText(QStringLiteral("wheel"));
    EXPECT_EQ(entry(61, 1).Caption, "wheel");
    EXPECT_EQ(entry(61, 0).Caption, "Scroll Up");
    EXPECT_TRUE(form.doc.Modified);
    // Over the framed image again nothing happens.
    dialog.TxtCaption->blockSignals(true);
    dialog.TxtCaption->setText(QStringLiteral("kept"));
    dialog.TxtCaption->blockSignals(false);
    dialog.ImgCCWMouseMove(image(61));
    EXPECT_EQ(captionBox(), "kept");
}

TEST_F(JoystickDialogTest, PressSelectsTheDirectionAndChecksItsItems) {
    form.ImgCCWMouseDown(mainImage("ImgJoyUp"), Qt::LeftButton);
    dialog.FormShow();
    dialog.ImgCCWMouseDown(image(58), Qt::LeftButton);
    dialog.PopupMenu1->close();
    EXPECT_EQ(form.selectedKey(), 58);
    EXPECT_TRUE(form.Shp116->isHidden()); // the main page's frame went with its selection

    struct Case {
        KeyEntry held;
        std::vector<std::string> checked;
    };
    const Case cases[] = {
        {{11, 1, false, 2510000, "", "3700"}, {"Popup1Left1", "Popup1MousePointer"}},
        {XAxis, {"Popup1GameController", "Popup1GameControllerXaxis1"}},
        {{9, 1, false, 0, "", "5100"}, {"Popup1Scroll", "Popup1ScrollDown1"}},
        {{1, 50, false, 0, "", "3700,"}, {"Popup1CreateEditMacro"}},
        {{9, 1, false, 0, "", "junk"}, {"Popup1Scroll"}},
        // A game controller button, possible only from a file: the popup has no item for it.
        {{6, 0, false, 0, "", "6001,/,6001"}, {}},
        {{2, 1, false, 0, "", "3200,/,3200"}, {}},
        {KeyEntry{}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held.Codes);
        put(60, c.held);
        dialog.ImgCCWMouseDown(image(60), Qt::RightButton);
        EXPECT_EQ(checkedItems(), c.checked);
        EXPECT_EQ(form.selectedKey(), 60);
        dialog.PopupMenu1->close();
    }
}

TEST_F(JoystickDialogTest, AnAxisGoesToBothDirectionsOfAPairOnce) {
    dialog.FormShow();
    ui.queueAnswer(vcl::IDOK);
    choose(58, "Popup1GameControllerXaxis1");
    ASSERT_EQ(ui.texts(), std::vector<std::string>{"This selection applies to both directions"});
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Plotwell");
    EXPECT_EQ(ui.boxes[0].buttons, vcl::Buttons::OKCancel);
    EXPECT_EQ(entry(58), XAxis);
    EXPECT_EQ(entry(62), XAxis);
    EXPECT_EQ(captionBox(), "Game Controller - X axis");
    EXPECT_TRUE(markerFilled());
    EXPECT_TRUE(form.doc.Modified);

    // Again on either direction: nothing, not even a question.
    form.setModified(false);
    ui.clear();
    choose(58, "Popup1GameControllerXaxis1");
    choose(62, "Popup1GameControllerXaxis1");
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_FALSE(form.doc.Modified);

    // On another pair it is refused; a cancelled question changes nothing either.
    put(60, Scroll);
    choose(60, "Popup1GameControllerXaxis1");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "Error: No dual assignment of this command. This command is "
                                "already assigned to another control.  Unassign it first.");
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Plotwell");
    EXPECT_EQ(ui.boxes[0].buttons, vcl::Buttons::OK);
    ui.queueAnswer(vcl::IDCANCEL);
    choose(60, "Popup1GameControllerYaxis1");
    EXPECT_EQ(entry(60), Scroll);
    EXPECT_EQ(entry(63), KeyEntry{});
    EXPECT_FALSE(form.doc.Modified);

    // The twist pair takes Z rotation whatever its keys held.
    put(61, Scroll);
    choose(59, "Popup1GameControllerZrotation1");
    for (int key : {59, 61})
        EXPECT_EQ(entry(key), (KeyEntry{7, 0, false, 0, "Game Controller - Z rotation", "4300"}));
}

TEST_F(JoystickDialogTest, ADirectionGivingUpItsAxisTakesItsPartnersWithIt) {
    put(58, XAxis);
    put(62, XAxis);
    put(60, {7, 0, false, 0, "Y", "4100"});
    put(63, {7, 0, false, 0, "Y", "4100"});
    put(59, {7, 0, false, 0, "Z", "4200"});
    put(61, {7, 0, false, 0, "Z", "4200"});
    dialog.FormShow();

    // Cleared: the partner is emptied too, and the axis can go to another pair at once.
    choose(58, "Popup1Disabled");
    EXPECT_EQ(entry(58), KeyEntry{});
    EXPECT_EQ(entry(62), KeyEntry{});
    EXPECT_FALSE(markerFilled());
    choose(60, "Popup1GameControllerXaxis1"); // the question's default answer is OK
    EXPECT_EQ(entry(63), XAxis);

    // Another function on one direction of a pair.
    choose(63, "Popup1ScrollDown1");
    EXPECT_EQ(entry(63).Codes, "5100");
    EXPECT_EQ(entry(60), KeyEntry{});

    // A macro editor that is cancelled gives the axis back: the pair stays.
    TCreateEditMacroForm& editor = forms.createEditMacroForm;
    whenModal(&editor, [&] {
        EXPECT_EQ(entry(59).FunctionType, 1);
        EXPECT_EQ(entry(61).Codes, "4200");
        editor.BtnCancelClick();
    });
    choose(59, "Popup1CreateEditMacro");
    EXPECT_EQ(entry(59).Codes, "4200");
    EXPECT_EQ(entry(61).Codes, "4200");
}

TEST_F(JoystickDialogTest, ScrollItems) {
    dialog.FormShow();
    choose(58, "Popup1ScrollUp1");
    EXPECT_EQ(entry(58), Scroll);
    EXPECT_EQ(dialog.Shp116->toolTip().toStdString(), "Scroll Up");
    EXPECT_TRUE(markerFilled());
    EXPECT_TRUE(form.doc.Modified);
    form.setModified(false);
    choose(58, "Popup1ScrollUp1");
    EXPECT_FALSE(form.doc.Modified);

    // A twist key gets no repeat, even when the scroll it already held stays.
    choose(61, "Popup1AltScrollDown1");
    EXPECT_EQ(entry(61), (KeyEntry{9, 0, false, 0, "Alt Scroll Down", "5500"}));
    put(61, {9, 3, false, 10, "Alt Scroll Down", "5500"});
    form.setModified(false);
    choose(61, "Popup1AltScrollDown1");
    EXPECT_EQ(entry(61), (KeyEntry{9, 0, false, 10, "Alt Scroll Down", "5500"}));
    EXPECT_FALSE(form.doc.Modified);
}

TEST_F(JoystickDialogTest, SameAsGreenAndClear) {
    form.LayerLayer2Execute();
    put(62, {11, 50, false, 50025, "right", "3600"}, 0);
    put(62, Scroll, 1);
    dialog.FormShow();
    choose(62, "Popup1SameasGreenLayer1");
    EXPECT_EQ(entry(62, 1), entry(62, 0));
    EXPECT_EQ(captionBox(), "right");
    EXPECT_TRUE(markerFilled());
    EXPECT_TRUE(form.doc.Modified);

    choose(62, "Popup1Disabled");
    EXPECT_EQ(entry(62, 1), KeyEntry{}); // Param too
    EXPECT_EQ(entry(62, 0).Codes, "3600");
    EXPECT_EQ(captionBox(), "");
    EXPECT_FALSE(dialog.Shp116->brush());
}

TEST_F(JoystickDialogTest, PointerStepsGoThroughTheStepDialogAndReachParamAtClose) {
    TFrmMickeys& mickeys = forms.frmMickeys;
    dialog.FormShow();
    put(58, {9, 50, false, 0, "old", "5000"});
    whenModal(&mickeys, [&] {
        EXPECT_TRUE(dialog.OpenedFromJoystick);
        EXPECT_EQ(entry(58), (KeyEntry{11, 1, false, 0, "Mouse Pointer Left", "3700"}));
        EXPECT_EQ(captionBox(), "Mouse Pointer Left");
        EXPECT_TRUE(form.doc.Modified); // the caption changed before the step is asked
        EXPECT_EQ(mickeys.Edit1->text().toStdString(), "5");
        mickeys.Button1->click();
    });
    choose(58, "Popup1Left1");
    EXPECT_EQ(step(58), 251);
    EXPECT_EQ(entry(58).Param, 0); // not before "Close"
    type(dialog.TxtXrrmax, "0.25");
    dialog.TxtXrrmaxExit();
    dialog.BtnCancelClick();
    EXPECT_FALSE(dialog.OpenedFromJoystick);
    EXPECT_EQ(entry(58), (KeyEntry{11, 50, false, 2510025, "Mouse Pointer Left", "3700"}));

    // Reopened, the step dialog shows the step again; its Cancel puts the entry back whole.
    dialog.FormShow();
    EXPECT_EQ(step(58), 251);
    whenModal(&mickeys, [&] {
        EXPECT_EQ(mickeys.Edit1->text().toStdString(), "5");
        mickeys.BtnCancel->click();
    });
    choose(58, "Popup1Up1");
    EXPECT_EQ(entry(58), (KeyEntry{11, 50, false, 2510025, "Mouse Pointer Left", "3700"}));

    // The twist keys keep their step in AutoRepeat, written by "Close".
    whenModal(&mickeys, [&] {
        mickeys.Edit1->setText(QStringLiteral("3"));
        mickeys.Button1->click();
    });
    choose(61, "Popup1Down1");
    EXPECT_EQ(entry(61).AutoRepeat, 1);
    dialog.BtnCancelClick();
    EXPECT_EQ(entry(61), (KeyEntry{11, 3, false, 10, "Mouse Pointer Down", "3900"}));
    // ... and it survives showing and closing the dialog again.
    dialog.FormShow();
    dialog.BtnCancelClick();
    EXPECT_EQ(entry(61).AutoRepeat, 3);
}

TEST_F(JoystickDialogTest, MacroThroughTheEditorGetsTheRowsIntervalsAtClose) {
    TCreateEditMacroForm& editor = forms.createEditMacroForm;
    put(62, {9, 1, false, 0, "Scroll Up", "5000"});
    dialog.FormShow();
    dialog.UpDown1->setPosition(4);
    whenModal(&editor, [&] {
        EXPECT_TRUE(dialog.OpenedFromJoystick);
        EXPECT_FALSE(editor.ChkRelease->isEnabled());
        EXPECT_EQ(form.KeyBackup, (KeyEntry{9, 1, false, 0, "Scroll Up", "5000"}));
        EXPECT_EQ(entry(62), (KeyEntry{1, 0, false, 0, "", ""}));
        // The joystick's own repeat settings apply to its directions.
        EXPECT_TRUE(editor.CheckBoxAutoRepeat->isChecked());
        EXPECT_FALSE(editor.CheckBoxAutoRepeat->isEnabled());
        editor.TxtComment->setText(QStringLiteral("fire"));
        editor.PressSteps = {"0009,", "1009,"};
        editor.BtnOKClick();
    });
    choose(62, "Popup1CreateEditMacro");
    EXPECT_EQ(captionBox(), "fire");
    EXPECT_FALSE(dialog.OpenedFromJoystick);
    EXPECT_TRUE(markerFilled());
    EXPECT_EQ(entry(62).AutoRepeat, 1);
    dialog.BtnCancelClick();
    EXPECT_EQ(entry(62), (KeyEntry{1, 50, false, 20, "fire", "0009,1009,"}));
}

TEST_F(JoystickDialogTest, IntervalBoxesAndSpinners) {
    put(62, {11, 50, false, 50025, "", "3600"});
    form.ImgCCWMouseDown(mainImage("ImgJoyRight"), Qt::LeftButton);
    dialog.FormShow();
    struct Case {
        const char* typed;
        int position;
        const char* shown;
        bool beep;
    };
    const Case cases[] = {
        {"abc", 5, "0.25", true},      {"0.07", 1, "0.05", false},   {"100", 1200, "60.00", false},
        {"2000", 1200, "60.00", true}, {" 1.5 ", 30, "1.50", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const int beeps = ui.beeps;
        type(dialog.TxtXrrmax, c.typed);
        dialog.TxtXrrmaxExit();
        EXPECT_EQ(dialog.UpDown1->position(), c.position);
        EXPECT_EQ(dialog.TxtXrrmax->text().toStdString(), c.shown);
        EXPECT_EQ(ui.beeps, beeps + (c.beep ? 1 : 0));
    }
    // Leaving a box untyped changes nothing.
    form.setModified(false);
    dialog.TxtYrrmin->setText(QStringLiteral("7"));
    dialog.TxtYrrminExit();
    EXPECT_EQ(dialog.UpDown4->position(), 10);
    EXPECT_FALSE(form.doc.Modified);

    // A spinner step marks the layout modified unless it lands on the selected key's value:
    // "Interval at min" on its AutoRepeat, "Interval at max" on its Param.
    dialog.UpDown2->setPosition(9);
    dialog.UpDown2->click(vcl::UpDown::Button::Up);
    EXPECT_EQ(dialog.TxtXrrmin->text().toStdString(), "0.50");
    EXPECT_FALSE(form.doc.Modified);
    dialog.UpDown2->click(vcl::UpDown::Button::Up);
    EXPECT_TRUE(form.doc.Modified);
    form.setModified(false);
    dialog.UpDown3->click(vcl::UpDown::Button::Up); // 5 against 50025
    EXPECT_EQ(dialog.TxtYrrmax->text().toStdString(), "0.05");
    EXPECT_TRUE(form.doc.Modified);
    // The entries themselves wait for "Close".
    EXPECT_EQ(entry(62), (KeyEntry{11, 50, false, 50025, "", "3600"}));
}

TEST_F(JoystickDialogTest, CloseStoresTheTrackBarAndMarksOnlyItsMove) {
    dialog.FormShow();
    dialog.BtnCancelClick();
    EXPECT_EQ(entry(59).Param, 10);
    EXPECT_EQ(entry(61).Param, 10);
    EXPECT_EQ(entry(58).AutoRepeat, 50);
    EXPECT_FALSE(form.doc.Modified);

    dialog.FormShow();
    dialog.tbZaxis->setValue(-25);
    dialog.BtnCancelClick();
    EXPECT_EQ(entry(59).Param, 25);
    EXPECT_EQ(entry(61).Param, 25);
    EXPECT_TRUE(form.doc.Modified);

    // The close box closes as "Close" does: the settings are kept and the flag cleared.
    form.setModified(false);
    dialog.FormShow();
    dialog.OpenedFromJoystick = true;
    dialog.UpDown4->setPosition(40);
    dialog.tbZaxis->setValue(0);
    dialog.show();
    dialog.close();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.OpenedFromJoystick);
    EXPECT_EQ(entry(63).AutoRepeat, 200);
    EXPECT_EQ(entry(59).Param, 0);
    EXPECT_TRUE(form.doc.Modified);
}

TEST_F(JoystickDialogTest, TheMainWindowOpensItAndShowsTheDirectionChosenThere) {
    put(58, {9, 1, false, 0, "left wheel", "5000"});
    int opened = 0;
    // A right press on an image opens the dialog on that direction; a press there on another
    // makes that one the main window's selection, shown on its page after "Close".
    whenModal(&dialog, [&] {
        ++opened;
        EXPECT_EQ(dialog.Shp116->Tag, 63);
        dialog.ImgCCWMouseDown(image(58), Qt::LeftButton);
        dialog.PopupMenu1->close();
        dialog.ImgCCWMouseMove(image(62)); // hovering selects nothing
        dialog.BtnCancel->click();
    });
    form.ImgCCWMouseDown(mainImage("ImgJoyDown"), Qt::RightButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(form.SelectedShape, form.Shp116);
    EXPECT_EQ(form.selectedKey(), 58);
    const QRect r = mainImage("ImgJoyLeft")->geometry();
    EXPECT_EQ(form.Shp116->geometry().topLeft(), QPoint(r.x() - 3, r.y() - 2));
    EXPECT_FALSE(form.Shp116->isHidden());
    EXPECT_EQ(form.TxtCaption->text().toStdString(), "left wheel");

    // The knob opens it with any selection, "&Macro" with a direction selected; a left press
    // on an image only selects.
    auto close = [&] {
        ++opened;
        dialog.BtnCancel->click();
    };
    form.ShpKeyMouseDown(form.KeyShapes[20], Qt::LeftButton);
    whenModal(&dialog, close);
    form.Shp117MouseDown(form.Shp117, Qt::LeftButton);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(form.selectedKey(), 20);
    form.ImgCCWMouseDown(mainImage("ImgCW"), Qt::LeftButton);
    EXPECT_EQ(opened, 2);
    whenModal(&dialog, close);
    form.Macro1Click();
    EXPECT_EQ(opened, 3);
}

// The function menus of the main window and the game controller button and pointer step
// dialogs, driven through the real forms on the offscreen platform.

#include "Forms.h"
#include "FrmEditMacro.h"
#include "designer/function_menus.h"
#include "dialog_fixture.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/qt_services.h"
#include "vcl/scripted_services.h"

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using designer::elementIndex;
using designer::KeyEntry;

namespace {

// Builds the whole set of forms, so that commands can reach the macro editor, game-button, mickey
// and joystick dialogs, and not just the main window.
class FunctionPopupsTest : public ::testing::Test {
protected:
    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "registry.sqlite3").string()};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scope{ui};
    std::unique_ptr<PlotwellForms> forms;
    TForm1* form = nullptr;

    TForm1& start(const std::vector<std::string>& args) {
        // Resetting first means the old set of forms is destroyed before the new one is built, so
        // two sets never exist at once; form is then re-pointed into the new set.
        forms.reset();
        forms = std::make_unique<PlotwellForms>(args);
        form = &forms->form1;
        return *form;
    }
    std::string path(const std::string& name) { return (dir / name).string(); }
    TShape* shape(int key) { return form->KeyShapes[static_cast<std::size_t>(key)]; }
    void select(int key) { form->ShpKeyMouseDown(shape(key), Qt::LeftButton); }
    QAction* action(const QString& name) const {
        auto* a = form->findChild<QAction*>(name);
        // A missing action fails the current check but still returns null; choose then skips the
        // trigger, so a misnamed item fails the test without crashing it.
        EXPECT_NE(a, nullptr) << name.toStdString();
        return a;
    }
    void choose(const QString& name) {
        if (QAction* a = action(name))
            a->trigger();
    }
    KeyEntry entry(int key, int layer) const {
        return designer::EntryOf(form->doc.keys(), key, layer);
    }
    void put(int key, int layer, const KeyEntry& e) {
        designer::PutEntry(form->doc.keys(), key, layer, e);
    }
    // A key counts as drawn with an assignment when its brush is the palette's Dark colour; a
    // cleared key has no brush at all, as ClearAndJogClear checks.
    bool filled(TShape* s) const { return s->brush() == form->palette().color(QPalette::Dark); }
    std::string captionBox() const { return vcl::ansi(form->TxtCaption->text()); }
    // Opens the jog wheel's submenu of `side` (0 right, 1 left), as hovering over it does.
    void openJog(int side) {
        // Calls the submenu's click handler directly, with that submenu's action as the sender.
        // This is what sets ShpJog->Tag to 58 or 59 and refreshes the jog items.
        if (side == 0)
            form->PopupJogRightClick(action(QStringLiteral("PopupJogRight")));
        else
            form->PopupJogLeftClick(action(QStringLiteral("PopupJogLeft")));
    }
};

// An entry with every field set, so that a field a command forgets shows.
KeyEntry macro(const std::string& caption = "my macro", int autoRepeat = 1) {
    // Function type 1, the given repeat, the flag set, Param 35 and real codes. Every field
    // differs from what a popup item writes (flag false, Param 0), so an item that leaves a field
    // alone shows up as a mismatch.
    return {1, autoRepeat, true, 35, caption, "0004,1004,"};
}

// One row per item that writes a fixed entry. The written entry is {functionType, autoRepeat,
// false, 0, caption, codes}, with menuCaption used instead of caption when the item comes from the
// main menu.
struct Written {
    const char* name; // after the prefix
    int functionType;
    const char* codes;
    int autoRepeat;
    const char* caption;
    const char* menuCaption; // the main menu's where it differs
    // True when choosing the item again on a key that already has its type and codes leaves the
    // entry and the Modified flag as they were.
    bool sameAgainChangesNothing;
    // True for items that write the same entry onto the other layer too (the layer-shift
    // functions).
    bool bothLayers;
};

const Written MainItems[] = {
    {"Left", 2, "3200,/,3200", 1, "Left Mouse Click", nullptr, false, false},
    {"Center", 2, "3300,/,3300", 1, "Center Mouse Click", nullptr, false, false},
    {"Right", 2, "3400,/,3400", 1, "Right Mouse Click", nullptr, false, false},
    {"DoubleClick", 2, "3500", 1, "Double Click", nullptr, true, false},
    {"ScrollUp1", 9, "5000", 1, "Scroll Up", nullptr, true, false},
    {"ScrollDown1", 9, "5100", 1, "Scroll Down", nullptr, true, false},
    {"CtrlScrollUp1", 9, "5200", 1, "Ctrl Scroll Up", nullptr, true, false},
    {"CtrlScrollDown1", 9, "5300", 1, "Ctrl Scroll Down", nullptr, true, false},
    {"AltScrollUp1", 9, "5400", 1, "Alt Scroll Up", nullptr, true, false},
    {"AltScrollDown1", 9, "5500", 1, "Alt Scroll Down", nullptr, true, false},
    {"ShiftScrollUp1", 9, "5600", 1, "Shift Scroll Up", nullptr, true, false},
    {"ShiftScrollDown1", 9, "5700", 1, "Shift Scroll Down", nullptr, true, false},
    {"Momentary", 5, "7100,/,7100", 0, "Momentary Layer Shift", nullptr, false, true},
    // Again, the other layer is still written: the layout is modified all the same.
    {"Toggle", 5, "7000", 0, "Layer Toggle", nullptr, false, true},
    {"SettoGreen", 5, "7200", 0, "Set Layer to Green", nullptr, false, true},
    {"SettoRed", 5, "7300", 0, "Set Layer to Red", nullptr, false, true},
    {"Copy1", 10, "4500,/,4500", 0, "Copy Key", nullptr, false, false},
    {"Paste1", 10, "4600", 0, "Clip Key", nullptr, true, false},
    {"ProtectedPaste1", 10, "4700", 0, "Protected Clip Key", nullptr, false, false},
    {"BLMomentary1", 3, "7400,/,7400", 0, "Momentary Backlight Shift", nullptr, false, false},
    {"BLToggle1", 3, "7500,/,7500", 0, "Backlight Toggle", nullptr, false, false},
    {"BLTurnOn1", 3, "7600,/,7600", 0, "Backlighting On", "Backlight On", false, false},
    {"BLTurnOff1", 3, "7700,/,7700", 0, "Backlighting Off", "Backlight Off", false, false},
    {"LCDBackspace1", 13, "8000", 0, "LCD Backspace", nullptr, true, false},
    {"LCDClearAll1", 13, "8001", 0, "LCD Clear All", nullptr, true, false},
};

} // namespace

TEST_F(FunctionPopupsTest, EveryItemOfThePopupAndTheMacroMenuWritesItsFunction) {
    start({" ", "11"});
    // Each of the 25 rows is run from both the popup ("Popup1") and the main menu ("Macro1"), on
    // both layers, which makes 100 cases.
    for (const Written& w : MainItems) {
        for (const char* prefix : {"Popup1", "Macro1"}) {
            for (int layer : {0, 1}) {
                SCOPED_TRACE(std::string(prefix) + w.name + " on layer " + std::to_string(layer));
                // Only the "Macro1" prefix starts with 'M'. For example, "Macro1BLTurnOn1" expects
                // "Backlight On", while "Popup1BLTurnOn1" expects "Backlighting On".
                const bool mainMenu = prefix[0] == 'M';
                const std::string caption = mainMenu && w.menuCaption ? w.menuCaption : w.caption;
                layer == 0 ? form->LayerLayer1Execute() : form->LayerLayer2Execute();
                // Both layers are filled with macro() before each case, so nothing left by the
                // previous item can make a check pass. Clearing Modified means only this command
                // can set it.
                put(5, 0, macro());
                put(5, 1, macro());
                select(5);
                form->setModified(false);
                const QString name = QString::fromLatin1(prefix) + QString::fromLatin1(w.name);
                choose(name);
                const KeyEntry written{w.functionType, w.autoRepeat, false, 0, caption, w.codes};
                EXPECT_EQ(entry(5, layer), written);
                // The other layer keeps the macro unless the row writes both layers.
                EXPECT_EQ(entry(5, 1 - layer), w.bothLayers ? written : macro());
                EXPECT_TRUE(form->doc.Modified);
                EXPECT_EQ(form->SaveButton->property("ImageIndex").toInt(), 2);
                EXPECT_TRUE(filled(shape(5)));
                EXPECT_EQ(vcl::ansi(shape(5)->toolTip()), caption);
                EXPECT_EQ(captionBox(), caption);

                form->setModified(false);
                // Same type and codes, but a different repeat, flag, Param and caption, to see
                // whether choosing the item again rewrites the entry.
                put(5, layer, {w.functionType, 1, true, 9, "renamed", w.codes});
                choose(name);
                EXPECT_EQ(form->doc.Modified, !w.sameAgainChangesNothing);
                if (w.sameAgainChangesNothing) {
                    EXPECT_EQ(entry(5, layer),
                              (KeyEntry{w.functionType, 1, true, 9, "renamed", w.codes}));
                } else if (!w.bothLayers) {
                    EXPECT_EQ(entry(5, layer), written);
                }
            }
        }
    }
}

TEST_F(FunctionPopupsTest, JogScrollItemsActOnTheirDirectionAndNeverRepeat) {
    const char* const scrolls[] = {"ScrollUp",       "ScrollDown",     "CtrlScrollUp",
                                   "CtrlScrollDown", "AltScrollUp",    "AltScrollDown",
                                   "ShiftScrollUp",  "ShiftScrollDown"};
    const char* const captions[] = {"Scroll Up",        "Scroll Down",      "Ctrl Scroll Up",
                                    "Ctrl Scroll Down", "Alt Scroll Up",    "Alt Scroll Down",
                                    "Shift Scroll Up",  "Shift Scroll Down"};
    start({" ", "4"});
    // Selects the jog wheel before its submenus are opened; openJog then moves its Tag between 58
    // and 59.
    form->ShpKeyMouseDown2(form->ShpJog, Qt::LeftButton);
    for (const char* prefix : {"PopupJog", "Macro2Jog"}) {
        for (int side : {0, 1}) {
            for (int n = 0; n < 8; ++n) {
                SCOPED_TRACE(std::string(prefix) + scrolls[n] + std::to_string(side + 1));
                // Side 0 (right) writes key 58 and side 1 (left) writes key 59. Item names end in
                // side + 1, for example "PopupJogScrollUp1" for right.
                const int key = 58 + side;
                put(58, 0, KeyEntry{});
                put(59, 0, KeyEntry{});
                openJog(side);
                EXPECT_EQ(form->ShpJog->Tag, key);
                choose(QString::fromLatin1(prefix) + QString::fromLatin1(scrolls[n]) +
                       QString::number(side + 1));
                // The codes step by 100 through the list: n = 3 ("CtrlScrollDown") gives 5300.
                const std::string codes = std::to_string(5000 + n * 100);
                // Unlike the Popup1 and Macro1 scroll rows, which repeat with 1, the jog items
                // write AutoRepeat 0.
                EXPECT_EQ(entry(key, 0), (KeyEntry{9, 0, false, 0, captions[n], codes}));
                // 117 - key is the other direction: 117 - 58 = 59 and 117 - 59 = 58. That entry
                // stays empty.
                EXPECT_EQ(entry(117 - key, 0), KeyEntry{});
                EXPECT_TRUE(filled(form->ShpJog));
            }
        }
    }
}

TEST_F(FunctionPopupsTest, CaptionsAcceleratorsAndVisibility) {
    start({" ", "4"});
    struct Caption {
        const char* name;
        const char* text;
    };
    // The popup captions have no '&'. The main-menu captions carry accelerators, and some use
    // other words ("Game Control Button", "Turn Off", "Clear").
    const Caption captions[] = {
        {"Popup1CreateEditMacro", "Create/Edit Macro"},
        {"Macro1CreateEditMacro", "&Create/Edit Macro"},
        {"Popup1MousePointer", "Mouse Pointer"},
        {"Macro1MousePointer", "Mouse &Pointer"},
        {"Macro1CtrlScrollDown1", "C&trl Scroll Down"},
        {"Popup1GameControllerButton1", "Game Controller Button"},
        {"Macro1GameControllerButton1", "&Game Control Button"},
        {"Macro1BLTurnOff1", "Turn O&ff"},
        {"Macro1Disabled", "Cl&ear"},
        {"PopupJogRight", "Jog Right"},
        {"Macro2JogLeft", "Jog &Left"},
        {"Macro2JogSameasGreenLayer1", "Same &as Green Layer"},
        {"Macro2JogSameasGreenLayer2", "&Same as Green Layer"},
        {"PopupJogSameasGreenLayer2", "Same as Green Layer"},
    };
    for (const Caption& c : captions) {
        if (QAction* a = action(QString::fromLatin1(c.name))) {
            EXPECT_EQ(vcl::ansi(a->text()), c.text) << c.name;
        }
    }
    EXPECT_EQ(action(QStringLiteral("Macro1CreateEditMacro"))->shortcut(),
              QKeySequence(Qt::Key_F2));

    // An item that exists but is always hidden and disabled.
    QAction* command = action(QStringLiteral("Command1"));
    EXPECT_FALSE(command->isVisible());
    EXPECT_FALSE(command->isEnabled());

    // "Same as Green Layer" of the popups follows the layer; the menu's is always there.
    QAction* same = action(QStringLiteral("Popup1SameasGreenLayer1"));
    QAction* jogRightSame = action(QStringLiteral("PopupJogSameasGreenLayer1"));
    QAction* jogLeftSame = action(QStringLiteral("PopupJogSameasGreenLayer2"));
    // Layer 1 shows the green layer, where copying green onto red from the popup has no use; the
    // item appears only on layer 2.
    EXPECT_FALSE(same->isVisible());
    EXPECT_TRUE(action(QStringLiteral("Macro1SameasGreenLayer1"))->isVisible());
    form->LayerLayer2Execute();
    EXPECT_TRUE(same->isVisible());
    // Opening "Jog Left" leaves the jog items as they were; "Jog Right" sets both.
    openJog(1);
    // Still hidden from the start: opening the left submenu does not update these items.
    EXPECT_FALSE(jogLeftSame->isVisible());
    openJog(0);
    EXPECT_TRUE(jogRightSame->isVisible());
    EXPECT_TRUE(jogLeftSame->isVisible());
    form->LayerLayer1Execute();
    EXPECT_FALSE(same->isVisible());
    // The left item is still visible from the right-side opening above. Only openJog(0) hides both
    // items again when back on layer 1.
    openJog(1);
    EXPECT_TRUE(jogLeftSame->isVisible());
    openJog(0);
    EXPECT_FALSE(jogLeftSame->isVisible());
}

TEST_F(FunctionPopupsTest, OpeningAJogSubmenuChecksItsItemsAndShowsTheCaption) {
    start({" ", "4"});
    form->ShpKeyMouseDown2(form->ShpJog, Qt::LeftButton);
    put(58, 0, {11, 0, false, 5, "right pointer", "3600"});
    put(59, 0, {7, 0, false, 0, "axis from a file", "4000"});
    // Lists the tags 0 to 79 whose item in the given column (0 right, 1 left) exists and is
    // checked.
    auto checked = [&](int column) {
        std::vector<int> tags;
        for (int t = 0; t < 80; ++t)
            if (QAction* a = form->JogItemsByTag[static_cast<std::size_t>(t)]
                                                [static_cast<std::size_t>(column)];
                a && a->isChecked())
                tags.push_back(t);
        return tags;
    };
    openJog(0);
    // The right entry, type 11 with codes 3600, checks exactly tags 11 and 36. The caption box
    // follows whichever direction was opened.
    EXPECT_EQ(checked(0), (std::vector<int>{11, 36}));
    EXPECT_EQ(captionBox(), "right pointer");
    // A function type without an item in the submenu checks nothing and raises nothing.
    openJog(1);
    EXPECT_EQ(checked(1), std::vector<int>{});
    EXPECT_EQ(form->ShpJog->Tag, 59);
    EXPECT_EQ(captionBox(), "axis from a file");
    // The caption box now edits jog left.
    form->TxtCaption->setText(QStringLiteral("twist"));
    EXPECT_EQ(entry(59, 0).Caption, "twist");
    EXPECT_EQ(entry(58, 0).Caption, "right pointer");
}

TEST_F(FunctionPopupsTest, SameAsGreenCopiesGreenOntoRedFromEitherLayer) {
    start({" ", "1"});
    for (int layer : {0, 1}) {
        SCOPED_TRACE(layer);
        layer == 0 ? form->LayerLayer1Execute() : form->LayerLayer2Execute();
        const KeyEntry green = macro("green one");
        put(3, 0, green);
        put(3, 1, {5, 0, false, 0, "red one", "7000"});
        select(3);
        form->setModified(false);
        // Layer 1 is covered through the main menu and layer 2 through the popup. From either one,
        // the whole green entry is copied onto red, and the key's caption box, tooltip and fill
        // follow.
        choose(layer == 0 ? QStringLiteral("Macro1SameasGreenLayer1")
                          : QStringLiteral("Popup1SameasGreenLayer1"));
        EXPECT_EQ(entry(3, 0), green);
        EXPECT_EQ(entry(3, 1), green);
        EXPECT_EQ(captionBox(), "green one");
        EXPECT_EQ(vcl::ansi(shape(3)->toolTip()), "green one");
        EXPECT_TRUE(filled(shape(3)));
        EXPECT_TRUE(form->doc.Modified);
    }
}

TEST_F(FunctionPopupsTest, ClearAndJogClear) {
    start({" ", "4"});
    // A key whose other layer is a layer shift: both go.
    put(20, 0, macro());
    // The other layer holds type 5 (a layer shift). The clear empties it too, not only the
    // selected layer.
    put(20, 1, {5, 0, false, 0, "Layer Toggle", "7000"});
    select(20);
    // Redraws first so the key starts out filled, and the empty brush afterwards comes from the
    // clear.
    form->LayerRedraw();
    form->setModified(false);
    choose(QStringLiteral("Popup1Disabled"));
    EXPECT_EQ(entry(20, 0), KeyEntry{});
    EXPECT_EQ(entry(20, 1), KeyEntry{});
    EXPECT_FALSE(shape(20)->brush());
    EXPECT_EQ(captionBox(), "");
    EXPECT_TRUE(form->doc.Modified);

    // Jog Clear: only its own direction; the wheel keeps its shade while the other has codes.
    put(58, 0, {9, 0, false, 0, "Scroll Up", "5000"});
    put(59, 0, {1, 0, false, 15, "macro", "0004,"});
    put(58, 1, {9, 0, false, 0, "Scroll Down", "5100"});
    form->ShpKeyMouseDown2(form->ShpJog, Qt::LeftButton);
    form->LayerRedraw();
    ASSERT_TRUE(filled(form->ShpJog));
    openJog(1);
    choose(QStringLiteral("PopupJogDisabled2"));
    // The jog clear empties the type, repeat, flag, caption and codes but keeps Param 15.
    EXPECT_EQ(entry(59, 0), (KeyEntry{0, 0, false, 15, "", ""}));
    EXPECT_EQ(entry(58, 0).Codes, "5000");
    // The wheel stays filled because key 58 still has codes on this layer.
    EXPECT_TRUE(filled(form->ShpJog));
    openJog(0);
    choose(QStringLiteral("Macro2JogDisabled1"));
    EXPECT_EQ(entry(58, 0), KeyEntry{});
    // The clear works on layer 0 only; key 58's layer-1 codes remain.
    EXPECT_EQ(entry(58, 1).Codes, "5100");
    // The emptied wheel has one colour whichever way it was drawn: by the clear, and by a
    // later layer click; painted, it shows the button face.
    const QColor face = form->palette().color(QPalette::Button);
    EXPECT_EQ(form->ShpJog->brush(), face);
    // A point 20 pixels in from the left at half the height, taken to lie inside the drawn wheel,
    // so the grabbed pixel shows its fill.
    const QPoint inWheel(20, form->ShpJog->height() / 2);
    const QColor cleared = form->ShpJog->grab().toImage().pixelColor(inWheel);
    EXPECT_EQ(cleared, face);
    // Switching layers away and back redraws the wheel by the layer path; both the brush and the
    // painted pixel must match the colours the clear left.
    form->LayerLayer2Execute();
    form->LayerLayer1Execute();
    EXPECT_EQ(form->ShpJog->brush(), face);
    EXPECT_EQ(form->ShpJog->grab().toImage().pixelColor(inWheel), cleared);
}

TEST_F(FunctionPopupsTest, CreateEditMacroBacksUpAndResetsBeforeTheEditorOpens) {
    start({" ", "1"});
    const KeyEntry scroll{9, 1, false, 0, "Scroll Up", "5000"};
    put(2, 0, scroll);
    select(2);
    TCreateEditMacroForm& editor = forms->createEditMacroForm;
    // The callback runs while the editor is open, so it sees the state the item prepared: a
    // non-macro entry copied to KeyBackup and emptied.
    whenModal(&editor, [&] {
        EXPECT_EQ(form->KeyBackup, scroll);
        EXPECT_EQ(entry(2, 0), KeyEntry{});
        editor.BtnCancelClick();
    });
    choose(QStringLiteral("Popup1CreateEditMacro"));
    // Cancel restores the entry from KeyBackup.
    EXPECT_EQ(entry(2, 0), scroll); // Cancel puts it back
    // A macro stays for editing.
    put(2, 0, macro());
    // A macro entry (type 1) is backed up too, but left in place for editing.
    whenModal(&editor, [&] {
        EXPECT_EQ(form->KeyBackup, macro());
        EXPECT_EQ(entry(2, 0), macro());
        editor.BtnCancelClick();
    });
    choose(QStringLiteral("Macro1CreateEditMacro"));
    EXPECT_EQ(entry(2, 0), macro());
}

TEST_F(FunctionPopupsTest, GameControllerButtonDialog) {
    start({" ", "4"});
    TfrmGameButton& dialog = forms->frmGameButton;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Game Controller Button");
    // The dialog's list has 26 lines. The rows used here hold "Button 12" at 11, "Point of View
    // Hat Left" at 19 and "Joystick +X" at 20, with codes 6012, 6020 and 6021.
    EXPECT_EQ(dialog.ListBox1->count(), 26);
    EXPECT_TRUE(dialog.GroupBox1->isHidden());
    EXPECT_EQ(dialog.CmdOK->text().toStdString(), "&OK");
    EXPECT_EQ(dialog.CmdCancel->text().toStdString(), "&Cancel");

    // A scroll key becomes the hat's left direction.
    put(21, 0, {9, 1, false, 0, "Scroll Up", "5000"});
    select(21);
    form->setModified(false);
    whenModal(&dialog, [&] {
        // The item empties the entry before the dialog opens, so the list is preselected from the
        // entry read beforehand. A scroll code matches no line.
        EXPECT_TRUE(dialog.ListBox1->selectedItems().isEmpty()); // a bare code preselects none
        EXPECT_EQ(entry(21, 0), KeyEntry{});                     // the item reset it before
        dialog.ListBox1->setCurrentRow(19);
        dialog.CmdOK->click();
    });
    choose(QStringLiteral("Popup1GameControllerButton1"));
    EXPECT_EQ(entry(21, 0), (KeyEntry{6, 0, false, 0, "Point of View Hat Left", "6020,/,6020"}));
    EXPECT_TRUE(form->doc.Modified);
    EXPECT_TRUE(filled(shape(21)));
    EXPECT_EQ(vcl::ansi(shape(21)->toolTip()), "Point of View Hat Left");

    // Reopened: its line is preselected (the item has emptied the entry, so OK writes it
    // again, the line's text as its caption).
    form->setModified(false);
    put(21, 0, {6, 0, false, 0, "my hat", "6020,/,6020"});
    whenModal(&dialog, [&] {
        EXPECT_EQ(dialog.ListBox1->currentRow(), 19);
        dialog.CmdOK->click();
    });
    choose(QStringLiteral("Macro1GameControllerButton1"));
    EXPECT_EQ(entry(21, 0), (KeyEntry{6, 0, false, 0, "Point of View Hat Left", "6020,/,6020"}));
    EXPECT_TRUE(form->doc.Modified);

    // Cancel, OK without a line and Escape all put the entry back exactly, AutoRepeat whole,
    // and the shuttle's Tag back to 60.
    const KeyEntry joystickKey{9, 37, true, 520, "held", "5000"};
    // Three ways to leave without a line. Each must restore the full backed-up entry (AutoRepeat
    // 37, flag, Param 520, caption) and leave the shuttle's Tag at 60.
    const std::vector<std::pair<const char*, std::function<void()>>> ways = {
        {"Cancel", [&] { dialog.CmdCancel->click(); }},
        {"OK without a line",
         [&] {
             dialog.ListBox1->clearSelection();
             dialog.CmdOK->click();
         }},
        {"Escape", [&] { dialog.reject(); }},
    };
    for (const auto& [name, close] : ways) {
        SCOPED_TRACE(name);
        put(21, 0, joystickKey);
        // Set to 65 beforehand, so the check afterwards shows the dialog set it back to 60.
        form->ShpShuttle->Tag = 65;
        whenModal(&dialog, close);
        choose(QStringLiteral("Popup1GameControllerButton1"));
        EXPECT_EQ(entry(21, 0), joystickKey);
        EXPECT_EQ(form->ShpShuttle->Tag, 60);
    }

    // An axis key preselects its line.
    put(21, 0, {6, 0, false, 0, "x", "6021,/,6021"});
    whenModal(&dialog, [&] {
        EXPECT_EQ(dialog.ListBox1->currentRow(), 20);
        EXPECT_EQ(dialog.ListBox1->item(20)->text().toStdString(), "Joystick +X");
        dialog.CmdCancel->click();
    });
    choose(QStringLiteral("Popup1GameControllerButton1"));
}

TEST_F(FunctionPopupsTest, PointerItemsAndTheStepDialog) {
    start({" ", "4"});
    TFrmMickeys& dialog = forms->frmMickeys;
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Mouse Pointer Mickeys");
    EXPECT_EQ(dialog.Label1->text().toStdString(),
              "Please enter the number of mickeys for the mouse to move per press of key (1 to "
              "127). ");
    auto step = [&](const char* text) {
        dialog.Edit1->setText(QString::fromLatin1(text));
        dialog.Button1->click();
    };

    // Left: 256 - n, and the next opening shows n again.
    put(22, 0, macro());
    select(22);
    form->setModified(false);
    whenModal(&dialog, [&] {
        // The step box shows what Param held before, even a macro's repeat delay.
        EXPECT_EQ(dialog.Edit1->text().toStdString(), "35");
        EXPECT_EQ(captionBox(), "Mouse Pointer Left");
        EXPECT_FALSE(form->doc.Modified);
        step("5");
    });
    choose(QStringLiteral("Popup1PointerLeft1"));
    // Type 11 with codes 3700, Param 256 - 5 = 251, with a repeat of 1 and the flag set.
    EXPECT_EQ(entry(22, 0), (KeyEntry{11, 1, true, 251, "Mouse Pointer Left", "3700"}));
    EXPECT_TRUE(form->doc.Modified);
    EXPECT_TRUE(filled(shape(22)));
    whenModal(&dialog, [&] {
        // 256 - 251 turns the stored Param back into the step 5.
        EXPECT_EQ(dialog.Edit1->text().toStdString(), "5");
        dialog.BtnCancel->click();
    });
    choose(QStringLiteral("Macro1PointerLeft1"));
    EXPECT_EQ(entry(22, 0).Param, 251);

    // The range: 0 and 128 are refused with the message and the dialog stays open; text that
    // is no number beeps while typed and gives the conversion's error on OK.
    struct Case {
        const char* item;
        const char* text;
        int param;
    };
    // Worked numbers: down 127 stores 127; up 127 stores 256 - 127 = 129; right 1 stores 1; up 1
    // stores 255.
    const Case cases[] = {{"Popup1PointerDown1", "127", 127},
                          {"Popup1PointerUp1", "127", 129},
                          {"Popup1PointerRight1", "1", 1},
                          {"Macro1PointerUp1", "1", 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.text);
        // Clears the messages, beeps and exceptions recorded so far, so the counts below cover
        // this case only.
        ui.clear();
        put(22, 0, KeyEntry{});
        whenModal(&dialog, [&] {
            for (const char* refused : {"0", "128"}) {
                step(refused);
                EXPECT_TRUE(dialog.isVisible());
            }
            EXPECT_EQ(ui.texts(),
                      std::vector<std::string>(
                          2, "Invalid Mickey number, please enter a number between 1 and 127"));
            EXPECT_EQ(ui.captions()[0], "Tavlo Macro Recorder");
            // The refused steps write nothing into the entry.
            EXPECT_EQ(entry(22, 0).Param, 0);
            const int beeps = ui.beeps;
            // One beep for the text, then the integer conversion's error on OK, and the dialog
            // stays open for the valid step that follows.
            step("12a");
            EXPECT_EQ(ui.beeps, beeps + 1);
            EXPECT_EQ(ui.exceptions,
                      std::vector<std::string>{"'12a' is not a valid integer value"});
            EXPECT_TRUE(dialog.isVisible());
            step(c.text);
        });
        choose(QString::fromLatin1(c.item));
        EXPECT_EQ(entry(22, 0).Param, c.param);
    }

    // Cancel puts the entry back exactly, AutoRepeat whole.
    const KeyEntry held{9, 37, true, 520, "held", "5000"};
    put(22, 0, held);
    whenModal(&dialog, [&] { dialog.reject(); });
    choose(QStringLiteral("Popup1PointerRight1"));
    EXPECT_EQ(entry(22, 0), held);

    // From a jog submenu the pointer does not repeat.
    form->ShpKeyMouseDown2(form->ShpJog, Qt::LeftButton);
    openJog(1);
    whenModal(&dialog, [&] { step("3"); });
    choose(QStringLiteral("PopupJogDown2"));
    // From the jog submenu the entry gets AutoRepeat 0 and the flag cleared, and down stores the
    // step unchanged: 3.
    EXPECT_EQ(entry(59, 0), (KeyEntry{11, 0, false, 3, "Mouse Pointer Down", "3900"}));
}

TEST_F(FunctionPopupsTest, PointerStepOfAJoystickDirectionGoesToTheJoystickDialog) {
    start({" ", "3"});
    TFrmMickeys& dialog = forms->frmMickeys;
    TJoystickFrm& joystick = forms->joystickFrm;
    auto* up = form->findChild<TImage*>(QStringLiteral("ImgJoyUp"));
    form->LayerLayer2Execute();
    // Clicking the joystick's up image on layer 2 selects key 60.
    form->ImgCCWMouseDown(up, Qt::LeftButton);
    ASSERT_EQ(form->selectedKey(), 60);

    // As the joystick dialog opens it: the entry already names the direction.
    put(60, 1, {11, 1, false, 10 + 10000 * 251, "Mouse Pointer Up", "3800"});
    form->KeyBackup = entry(60, 1);
    joystick.OpenedFromJoystick = true;
    joystick.DirectionPointerSteps[2][1] = 251;
    form->setModified(false);
    whenModal(&dialog, [&] {
        // With the flag set, the box reads the joystick's stored step (256 - 251 = 5) and not the
        // entry's Param.
        EXPECT_EQ(dialog.Edit1->text().toStdString(), "5");
        dialog.Edit1->setText(QStringLiteral("7"));
        dialog.Button1->click();
    });
    EXPECT_EQ(dialog.ShowModal(), mrOk);
    // The new step 7 is kept in the joystick's table as 256 - 7 = 249; the entry's Param is left
    // for the joystick dialog to write.
    EXPECT_EQ(joystick.DirectionPointerSteps[2][1], 249);
    EXPECT_EQ(entry(60, 1).Param, 10 + 10000 * 251); // stored by the joystick dialog's Close
    EXPECT_TRUE(form->doc.Modified);

    // A flag left set while a key outside the joystick is selected takes the main path.
    form->LayerLayer1Execute();
    // The flag is still set, but key 20 lies outside the joystick, so the step goes to the entry
    // and the joystick table stays at 249.
    form->ShpKeyMouseDown(shape(20), Qt::LeftButton);
    whenModal(&dialog, [&] { dialog.Button1->click(); });
    choose(QStringLiteral("Popup1PointerDown1"));
    EXPECT_EQ(entry(20, 0).Param, 5);
    EXPECT_EQ(joystick.DirectionPointerSteps[2][1], 249);
}

// One function of each kind through the forms, saved and opened again.
TEST_F(FunctionPopupsTest, AssignedFunctionsSurviveSaveAndReopen) {
    struct Layout {
        const char* type;
        const char* file;
        std::function<void()> assign;
    };
    // Selects a key and chooses an item on it. The lambdas below prepare the game-button or step
    // dialog before the item that opens it.
    auto on = [&](int key, const QString& item) {
        select(key);
        choose(item);
    };
    auto gameButton = [&](int key, int line) {
        select(key);
        whenModal(&forms->frmGameButton, [&, line] {
            forms->frmGameButton.ListBox1->setCurrentRow(line);
            forms->frmGameButton.CmdOK->click();
        });
        choose(QStringLiteral("Popup1GameControllerButton1"));
    };
    auto pointer = [&](const QString& item, const char* n) {
        whenModal(&forms->frmMickeys, [&, n] {
            forms->frmMickeys.Edit1->setText(QString::fromLatin1(n));
            forms->frmMickeys.Button1->click();
        });
        choose(item);
    };
    // Two layouts: an LCD one covering most kinds of item on both layers, and a jog one covering
    // both jog directions.
    const Layout layouts[] = {
        {"11", "lcd.q11",
         [&] {
             on(0, QStringLiteral("Popup1Left"));
             on(1, QStringLiteral("Macro1DoubleClick"));
             select(2);
             pointer(QStringLiteral("Popup1PointerLeft1"), "9");
             on(3, QStringLiteral("Popup1CtrlScrollUp1"));
             on(4, QStringLiteral("Popup1Momentary"));
             gameButton(5, 11);
             on(6, QStringLiteral("Popup1Copy1"));
             on(7, QStringLiteral("Popup1Paste1"));
             on(8, QStringLiteral("Popup1ProtectedPaste1"));
             on(9, QStringLiteral("Popup1BLTurnOn1"));
             on(10, QStringLiteral("Macro1LCDBackspace1"));
             on(11, QStringLiteral("Popup1LCDClearAll1"));
             on(12, QStringLiteral("Popup1Center"));
             form->LayerLayer2Execute();
             // On layer 2, key 12 gets a copy of green's Center click. Key 13 gets Set to Red, and
             // then a caption with double quotes, so saving has to escape them.
             on(12, QStringLiteral("Popup1SameasGreenLayer1"));
             on(13, QStringLiteral("Popup1SettoRed"));
             form->TxtCaption->setText(QStringLiteral("say \"red\""));
         }},
        {"4", "jog.qz4",
         [&] {
             form->ShpKeyMouseDown2(form->ShpJog, Qt::LeftButton);
             openJog(0);
             pointer(QStringLiteral("PopupJogRight1"), "4");
             openJog(1);
             choose(QStringLiteral("Macro2JogShiftScrollDown2"));
         }},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.file);
        start({" ", l.type});
        l.assign();
        // The queued path answers the Save As dialog. Modified must be false afterwards, showing
        // the save completed.
        ui.queueSave(path(l.file));
        form->FileSaveAsExecute();
        ASSERT_FALSE(form->doc.Modified);
        const designer::KeyAssignments saved = form->doc.keys();
        const auto present = form->presentKeys();
        // The saved file as the only argument reopens it. Only keys this layout has are compared,
        // on both layers.
        start({path(l.file)});
        for (int k = 0; k < designer::KeyNumbers; ++k) {
            if (!present[static_cast<std::size_t>(k)])
                continue;
            for (int layer : {0, 1}) {
                EXPECT_EQ(entry(k, layer), designer::EntryOf(saved, k, layer))
                    << "key " << k << " layer " << layer;
            }
        }
    }
    const std::string lcd = tavlo::testing::readFile(dir / "lcd.q11");
    EXPECT_NE(lcd.find("5,0,6,\"Button 12\",0,0,0,\"6012,/,6012\"\r\n"), std::string::npos);
    // A step of 9 to the left is saved as Param 256 - 9 = 247.
    EXPECT_NE(lcd.find("2,0,11,\"Mouse Pointer Left\",1,247,0,\"3700\"\r\n"), std::string::npos);
    // Key 13's layer-1 record; the quotes in its caption appear in the file's escaped form.
    EXPECT_NE(lcd.find("13,1,5,\"say ^Qvqred^Qvq\",0,0,0,\"7300\"\r\n"), std::string::npos);
}

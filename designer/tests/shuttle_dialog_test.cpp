// The shuttle dialog driven through the real form on the offscreen platform, opened on a JogPad
// layout as the main window opens it.

#include "FrmEditMacro.h"
#include "designer/shuttle_dialog.h"
#include "dialog_fixture.h"
#include "vcl/canvas.h"
#include "vcl/qt_services.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>

using designer::KeyEntry;
using designer::ShuttleFillPoints;

namespace {

class ShuttleDialogTest : public DialogTest {
protected:
    TFrmShuttle& dialog = forms.frmShuttle;

    ShuttleDialogTest() : DialogTest("4") {
        form.ShpShuttleMouseDown(form.ShpShuttle, Qt::LeftButton);
        dialog.FormShow();
    }

    TLabel* label(const char* name) const {
        auto* l = dialog.findChild<TLabel*>(QString::fromLatin1(name));
        EXPECT_NE(l, nullptr) << name;
        return l;
    }
    QAction* item(const char* name) const {
        auto* a = dialog.PopupShuttle->findChild<QAction*>(QString::fromLatin1(name));
        EXPECT_NE(a, nullptr) << name;
        return a;
    }
    std::string captionBox() const { return vcl::ansi(dialog.TxtCaption->text()); }
    QRgb segment(int position) const {
        const auto& p = ShuttleFillPoints[static_cast<std::size_t>(position)];
        return dialog.ImgShuttle->picture().pixel(p.x, p.y);
    }
    QRgb hover() const {
        return dialog.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    }
    QRgb grey() const { return dialog.palette().color(QPalette::Disabled, QPalette::Text).rgb(); }
    bool ringShaded() const {
        return form.ShpShuttle->brush() == form.palette().color(QPalette::Dark);
    }

    // What the user does for an item: press the position's label, open the submenu of `side`
    // (0 "On Enter", 1 "On Return"), choose the item.
    void choose(const char* position, int side, const char* name) {
        dialog.Lbl14rMouseDown(label(position), Qt::RightButton);
        side == 0 ? dialog.OnEnter1Click() : dialog.OnReturn1Click();
        item(name)->trigger();
        dialog.PopupShuttle->close();
    }
};

const KeyEntry Scroll{9, 1, false, 0, "Scroll Up", "5000"};
const KeyEntry Macro{1, 1, true, 35, "my macro", "0004,1004,"};

} // namespace

TEST_F(ShuttleDialogTest, PositionsAndPopup) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Shuttle Plotwell");
    EXPECT_EQ(dialog.BtnOK->text().toStdString(), "Close");
    EXPECT_TRUE(dialog.TxtCaption->isReadOnly());
    const char* const captions[] = {"Full Left", "86% Left",  "71% Left",  "57% Left",
                                    "43% Left",  "29% Left",  "14% Left",  "Top",
                                    "14% Right", "29% Right", "43% Right", "57% Right",
                                    "71% Right", "86% Right", "Full Right"};
    for (int position = 0; position < designer::ShuttlePositionCount; ++position) {
        const TLabel* l = label(designer::ShuttleLabels[static_cast<std::size_t>(position)].name);
        EXPECT_EQ(l->Tag, position);
        EXPECT_EQ(l->text().toStdString(), captions[position]);
        EXPECT_EQ(l->size(), QSize(64, 20));
        // "Top" is never offered: its keys 67 and 82 get no function here.
        EXPECT_EQ(l->isHidden(), position == designer::ShuttleTopPosition) << position;
    }
    // The left column runs from "14% Left" at the top down to "Full Left", the right one
    // mirrors it.
    EXPECT_LT(label("Lbl14l")->y(), label("LblFulll")->y());
    EXPECT_LT(label("LblFulll")->x(), dialog.ImgShuttle->x());
    EXPECT_GT(label("LblFullr")->x(), dialog.ImgShuttle->x());
    EXPECT_EQ(label("Lbl14r")->y(), label("Lbl14l")->y());

    // Both submenus hold the same items, the game controller button hidden.
    EXPECT_EQ(dialog.OnEnter1->text().toStdString(), "On Enter");
    EXPECT_EQ(dialog.OnReturn1->text().toStdString(), "On Return");
    for (int side : {0, 1}) {
        QMenu* sub = (side == 0 ? dialog.OnEnter1 : dialog.OnReturn1)->menu();
        std::vector<std::string> shown;
        for (QAction* a : sub->actions())
            if (a->isVisible())
                shown.push_back(a->text().toStdString());
        EXPECT_EQ(shown, (std::vector<std::string>{"Create/Edit Macro", "Scroll", "Clear"}));
        const std::string end = std::to_string(side + 1);
        EXPECT_FALSE(item(("PopupShuttleGameControllerButton" + end).c_str())->isVisible());
        QAction* scrollDown = item(("PopupShuttleScrollDown" + end).c_str());
        EXPECT_EQ(scrollDown->property("Hint").toString().toStdString(), "Scroll Down");
        EXPECT_EQ(dialog.ShuttleItemsByTag[51][static_cast<std::size_t>(side)], scrollDown);
        EXPECT_EQ(dialog.ShuttleItemsByTag[9][static_cast<std::size_t>(side)],
                  item(("PopupShuttleScroll" + end).c_str()));
    }
    // "Same As Green Layer" only while Red is shown.
    form.LayerLayer2Execute();
    dialog.FormShow();
    EXPECT_TRUE(item("PopupShuttleSameAsGreenLayer1")->isVisible());
    EXPECT_TRUE(item("PopupShuttleSameAsGreenLayer2")->isVisible());
    EXPECT_EQ(item("PopupShuttleSameAsGreenLayer1")->text().toStdString(), "Same As Green Layer");
    EXPECT_EQ(dialog.Shape2->penColour(), QColor(Qt::red));
    form.LayerLayer1Execute();
    dialog.FormShow();
    EXPECT_FALSE(item("PopupShuttleSameAsGreenLayer2")->isVisible());
    EXPECT_EQ(dialog.Shape2->penColour(), QColor(0, 255, 0));
}

TEST_F(ShuttleDialogTest, EveryFillStaysInsideItsOwnSegment) {
    const QImage& picture = dialog.ImgShuttle->picture();
    ASSERT_EQ(picture.size(), QSize(200, 200));
    for (int position = 0; position < designer::ShuttlePositionCount; ++position) {
        SCOPED_TRACE(position);
        EXPECT_EQ(segment(position), qRgb(255, 255, 255));
        QImage painted = picture;
        const auto& p = ShuttleFillPoints[static_cast<std::size_t>(position)];
        vcl::floodFillBorder(painted, {p.x, p.y}, Qt::black, Qt::red);
        int filled = 0;
        for (int y = 0; y < painted.height(); ++y)
            for (int x = 0; x < painted.width(); ++x)
                if (painted.pixel(x, y) == qRgb(255, 0, 0)) {
                    ++filled;
                    // A leak would reach the picture's edge round the ring.
                    EXPECT_TRUE(x > 0 && y > 0 && x < 199 && y < 199) << x << "," << y;
                }
        EXPECT_GT(filled, 300);
        EXPECT_LT(filled, 1200);
        for (int other = 0; other < designer::ShuttlePositionCount; ++other) {
            const auto& q = ShuttleFillPoints[static_cast<std::size_t>(other)];
            EXPECT_EQ(painted.pixel(q.x, q.y) == qRgb(255, 0, 0), other == position) << other;
        }
    }
}

TEST_F(ShuttleDialogTest, HoverAndPressPaintTheSegmentAndFollowTheLabels) {
    put(69, {9, 1, false, 0, "enter 29 right", "5000"});
    put(84, {9, 1, false, 0, "return 29 right", "5100"});
    TLabel* right29 = label("Lbl29r");
    TLabel* right14 = label("Lbl14r");

    dialog.Lbl14rMouseMove(right29);
    EXPECT_EQ(segment(9), hover());
    EXPECT_FALSE(dialog.Shape2->isHidden());
    EXPECT_EQ(dialog.Shape2->geometry(), right29->geometry());
    EXPECT_EQ(dialog.HighlightedLabel, right29);
    EXPECT_EQ(dialog.CurrentPositionLabel, right29);
    EXPECT_EQ(captionBox(), "enter 29 right");
    dialog.OnReturn1Click();
    EXPECT_EQ(captionBox(), "return 29 right");

    // Within the same label nothing happens; onto another the old segment turns white first.
    dialog.TxtCaption->setText(QStringLiteral("untouched"));
    dialog.Lbl14rMouseMove(right29);
    EXPECT_EQ(captionBox(), "untouched");
    dialog.Lbl14rMouseMove(right14);
    EXPECT_EQ(segment(9), qRgb(255, 255, 255));
    EXPECT_EQ(segment(8), hover());
    EXPECT_EQ(dialog.Shape2->geometry(), right14->geometry());
    EXPECT_EQ(captionBox(), "");

    // A press paints in grey, even on the label already highlighted, and leaves the caption
    // box alone; every other segment is white.
    dialog.TxtCaption->setText(QStringLiteral("untouched"));
    dialog.Lbl14rMouseDown(right14, Qt::LeftButton);
    EXPECT_EQ(captionBox(), "untouched");
    dialog.PopupShuttle->close();
    for (int position = 0; position < designer::ShuttlePositionCount; ++position)
        EXPECT_EQ(segment(position), position == 8 ? grey() : qRgb(255, 255, 255)) << position;

    // "Close" restores the ring and forgets the position.
    dialog.BtnOKClick();
    EXPECT_EQ(segment(8), qRgb(255, 255, 255));
    EXPECT_TRUE(dialog.Shape2->isHidden());
    EXPECT_EQ(dialog.HighlightedLabel, nullptr);
    EXPECT_EQ(captionBox(), "");
    EXPECT_EQ(form.ShpShuttle->Tag, 60);
}

TEST_F(ShuttleDialogTest, ScrollItemsWriteTheKeyOfTheSubmenuOpenedLast) {
    struct Case {
        const char* position;
        int side;
        const char* item;
        int key;
        const char* codes;
        const char* caption;
    };
    const Case cases[] = {
        {"LblFulll", 1, "PopupShuttleScrollDown2", 75, "5100", "Scroll Down"},
        {"Lbl29r", 0, "PopupShuttleCtrlScrollUp1", 69, "5200", "Ctrl Scroll Up"},
        {"Lbl29r", 1, "PopupShuttleShiftScrollDown2", 84, "5700", "Shift Scroll Down"},
        {"LblFullr", 0, "PopupShuttleAltScrollDown1", 74, "5500", "Alt Scroll Down"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        form.doc.keys().clear();
        put(c.key, Macro, 1); // the other layer is not touched
        form.setModified(false);
        form.ShadeJogAndShuttle();
        choose(c.position, c.side, c.item);
        EXPECT_EQ(entry(c.key), (KeyEntry{9, 1, false, 0, c.caption, c.codes}));
        EXPECT_EQ(entry(c.key, 1), Macro);
        EXPECT_EQ(captionBox(), c.caption);
        EXPECT_TRUE(form.doc.Modified);
        EXPECT_TRUE(ringShaded());
        EXPECT_EQ(form.ShpShuttle->toolTip(), QString());
        // Chosen again: nothing changes.
        form.setModified(false);
        dialog.TxtCaption->clear();
        choose(c.position, c.side, c.item);
        EXPECT_FALSE(form.doc.Modified);
        EXPECT_EQ(captionBox(), c.caption); // shown by the submenu, not by the item
    }

    // The scroll items share one handler: "On Return" opened last sends an "On Enter" item to
    // the On Return key, and the other way round.
    form.doc.keys().clear();
    dialog.Lbl14rMouseDown(label("Lbl86r"), Qt::RightButton);
    dialog.OnEnter1Click();
    dialog.OnReturn1Click();
    item("PopupShuttleScrollUp1")->trigger();
    EXPECT_EQ(entry(88).Codes, "5000");
    EXPECT_EQ(entry(73), KeyEntry{});
    dialog.OnEnter1Click();
    item("PopupShuttleScrollUp2")->trigger();
    EXPECT_EQ(entry(73).Codes, "5000");
}

TEST_F(ShuttleDialogTest, ClearKeepsParamAndUnshadesTheRingWhenNoKeyIsLeft) {
    put(61, {9, 1, true, 120, "scroll", "5000"});
    put(80, Macro);
    put(90, Macro); // beyond the shuttle keys
    form.ShadeJogAndShuttle();
    ASSERT_TRUE(ringShaded());

    choose("Lbl86l", 0, "PopupShuttleDisabled1");
    EXPECT_EQ(entry(61), (KeyEntry{0, 0, false, 120, "", ""}));
    EXPECT_EQ(captionBox(), "");
    EXPECT_TRUE(form.doc.Modified);
    EXPECT_TRUE(ringShaded());

    form.setModified(false);
    choose("Lbl29l", 1, "PopupShuttleDisabled2");
    EXPECT_EQ(entry(80), (KeyEntry{0, 0, false, 35, "", ""}));
    EXPECT_TRUE(form.doc.Modified);
    EXPECT_FALSE(form.ShpShuttle->brush());
    EXPECT_EQ(entry(90), Macro);
}

TEST_F(ShuttleDialogTest, SameAsGreenCopiesOntoTheShownLayer) {
    form.LayerLayer2Execute();
    dialog.FormShow();
    put(70, Macro, 0);
    put(85, {9, 1, false, 0, "red", "5100"}, 1);
    choose("Lbl43r", 0, "PopupShuttleSameAsGreenLayer1");
    EXPECT_EQ(entry(70, 1), Macro);
    EXPECT_EQ(captionBox(), "my macro");
    EXPECT_TRUE(form.doc.Modified);
    EXPECT_TRUE(ringShaded());
    // An empty Green entry empties Red's; with nothing left the ring is unshaded.
    choose("Lbl43r", 1, "PopupShuttleSameAsGreenLayer2");
    EXPECT_EQ(entry(85, 1), KeyEntry{});
    EXPECT_TRUE(ringShaded()); // 70 still holds the macro
    put(70, KeyEntry{}, 0);
    choose("Lbl43r", 0, "PopupShuttleSameAsGreenLayer1");
    EXPECT_FALSE(form.ShpShuttle->brush());
}

TEST_F(ShuttleDialogTest, OpeningASubmenuChecksTheKeysItems) {
    struct Case {
        KeyEntry held;
        std::vector<const char*> checked; // without the ending
    };
    const Case cases[] = {
        {{9, 1, false, 0, "", "5100"}, {"ScrollDown", "Scroll"}},
        {Macro, {"CreateEditMacro"}},
        {{8, 0, false, 0, "", ""}, {"Disabled"}},
        {{9, 1, false, 0, "", "scroll"}, {"Scroll"}}, // a code that is no number
        // Function types the submenu has no item for, as a file may hold.
        {{2, 1, false, 0, "", "3200,/,3200"}, {}},
        {{11, 1, false, 5, "", "3600"}, {}},
        {{0, 0, false, 0, "", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held.Codes + " type " + std::to_string(c.held.FunctionType));
        for (int side : {0, 1}) {
            const int key = 62 + side * 15;
            put(key, c.held);
            put(key + (side == 0 ? 15 : -15), Macro); // the other submenu's key
            dialog.Lbl14rMouseDown(label("Lbl71l"), Qt::RightButton);
            side == 0 ? dialog.OnEnter1Click() : dialog.OnReturn1Click();
            std::vector<std::string> checked;
            for (QAction* a : dialog.PopupShuttle->findChildren<QAction*>())
                if (a->isChecked() && a->objectName().endsWith(QString::number(side + 1)))
                    checked.push_back(
                        a->objectName().mid(12, a->objectName().size() - 13).toStdString());
            std::sort(checked.begin(), checked.end());
            std::vector<std::string> expected(c.checked.begin(), c.checked.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(checked, expected) << "side " << side;
            dialog.PopupShuttle->close();
        }
    }
}

TEST_F(ShuttleDialogTest, CreateEditMacroEditsThePositionsKey) {
    TCreateEditMacroForm& editor = forms.createEditMacroForm;
    // "On Enter" of "14% Left" is key 66; a scroll there is emptied before the editor opens,
    // and Cancel puts it back.
    put(66, Scroll);
    whenModal(&editor, [&] {
        EXPECT_EQ(form.ShpShuttle->Tag, 66);
        EXPECT_EQ(form.selectedKey(), 66);
        EXPECT_EQ(form.KeyBackup, Scroll);
        EXPECT_EQ(entry(66), KeyEntry{});
        EXPECT_FALSE(editor.ChkRelease->isEnabled());
        editor.BtnCancelClick();
    });
    choose("Lbl14l", 0, "PopupShuttleCreateEditMacro1");
    EXPECT_EQ(entry(66), Scroll);
    EXPECT_EQ(form.ShpShuttle->Tag, 60);
    EXPECT_TRUE(editor.ChkRelease->isEnabled());

    // "On Return" (81): a macro is kept for editing, and OK stores it there.
    put(81, Macro);
    form.setModified(false);
    whenModal(&editor, [&] {
        EXPECT_EQ(form.ShpShuttle->Tag, 81);
        EXPECT_EQ(entry(81), Macro);
        EXPECT_EQ(editor.TxtComment->text().toStdString(), "my macro");
        editor.TxtComment->setText(QStringLiteral("return 14 left"));
        editor.BtnOKClick();
    });
    choose("Lbl14l", 1, "PopupShuttleCreateEditMacro2");
    EXPECT_EQ(entry(81).Caption, "return 14 left");
    EXPECT_EQ(entry(81).Codes, Macro.Codes);
    EXPECT_EQ(entry(66), Scroll);
    EXPECT_EQ(form.ShpShuttle->Tag, 60);
    EXPECT_TRUE(form.doc.Modified);
    EXPECT_TRUE(ringShaded());
}

TEST_F(ShuttleDialogTest, TheMainWindowOpensItFromTheRing) {
    int opened = 0;
    auto closeBox = [&] {
        ++opened;
        EXPECT_TRUE(dialog.isVisible());
        dialog.Lbl14rMouseMove(label("Lbl57r"));
        dialog.close(); // the close box: as "Close"
    };
    // A left press only selects the ring; a right press opens the dialog.
    form.ShpKeyMouseDown(form.KeyShapes[20], Qt::LeftButton);
    form.ShpShuttleMouseDown(form.ShpShuttle, Qt::LeftButton);
    EXPECT_EQ(form.SelectedShape, form.ShpShuttle);
    whenModal(&dialog, closeBox);
    form.ShpShuttleMouseDown(form.ShpShuttle, Qt::RightButton);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(segment(11), qRgb(255, 255, 255));
    EXPECT_EQ(dialog.HighlightedLabel, nullptr);
    // The main menu's "&Macro" opens it while the ring is selected.
    whenModal(&dialog, closeBox);
    form.Macro1Click();
    EXPECT_EQ(opened, 2);
    form.ShpKeyMouseDown(form.KeyShapes[20], Qt::LeftButton);
    form.Macro1Click();
    EXPECT_EQ(opened, 2);
}

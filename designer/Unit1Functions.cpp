// The main window's function menus: PopupMenu1 and the main menu's "&Macro" (Macro1) for the
// keys of the page, PopupJog and the second "&Macro" (Macro2) for the jog wheel. What each item
// writes lives in designer/function_menus.h; the handlers here find the selected key, call it
// and show the result.

#include "FrmEditMacro.h"
#include "FrmGameButton.h"
#include "FrmJoystick.h"
#include "FrmMickeys.h"
#include "FrmShuttle.h"
#include "PopupItems.h"
#include "Unit1.h"
#include "designer/function_menus.h"
#include "vcl/qt_services.h"
#include "vcl/widgets.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

using namespace designer;

namespace {

// Which kind of menu the items go into: popup items are checkable and use the popup captions,
// while main-menu items are never checkable and use the menu captions and menu hints.
enum class MenuKind { Popup, MainMenu };

using Handler = void (TForm1::*)(QAction*);

// The handler an item is bound to; `side` 0 under "Jog Right", 1 under "Jog Left".
Handler handlerOf(const FunctionItem& item, bool jog, int side) {
    // A null handler means no triggered slot is connected. That holds for submenu headers, which
    // only open, and for axis pairs.
    switch (item.action) {
    case ItemAction::Submenu:
        return nullptr;
    case ItemAction::CreateEditMacro:
        return &TForm1::Popup1CreateEditMacroClick;
    case ItemAction::Assign:
        // All eight Assign handlers end in assignClick, which looks the item up again by its tag.
        // So which slot is picked only decides the sender's slot name, not what gets written.
        switch (item.functionType) {
        case 2:
            return &TForm1::Popup1LeftClick;
        case 9:
            return &TForm1::Popup1ScrollUp1Click;
        case 3:
            return &TForm1::Popup1BLMomentary1Click;
        case 13:
            return &TForm1::Macro1LCDBackspace1Click;
        default:
            // For an Assign item whose functionType is none of 2, 9, 3 or 13, the tag decides: tag
            // 45 gives Popup1Copy1Click, tag 46 gives Popup1Paste1Click, and any other tag gives
            // Popup1ProtectedPaste1Click.
            return item.tag == 45   ? &TForm1::Popup1Copy1Click
                   : item.tag == 46 ? &TForm1::Popup1Paste1Click
                                    : &TForm1::Popup1ProtectedPaste1Click;
        }
    case ItemAction::LayerShift:
        return &TForm1::Popup1MomentaryClick;
    case ItemAction::Pointer:
        // Jog pointer items need their own slot because pointerClick must look the tag up in
        // JogFunctionItems rather than MainFunctionItems.
        return jog ? &TForm1::PopupJogRight1Click : &TForm1::Popup1PointerRight1Click;
    case ItemAction::GameController:
        return &TForm1::Popup1GameControllerButton1Click;
    case ItemAction::SameAsGreen:
        return &TForm1::Popup1SameasGreenLayer1Click;
    case ItemAction::Clear:
        return &TForm1::Popup1DisabledClick;
    case ItemAction::JogClear:
        // The two clear slots differ only in the jog key they clear, 58 or 59.
        return side == 0 ? &TForm1::PopupJogDisabled1Click : &TForm1::PopupJogDisabled2Click;
    case ItemAction::AxisPair: // the joystick dialog's own
        return nullptr;
    }
    return nullptr;
}

} // namespace

void TForm1::buildFunctionMenus() {
    // Items are named prefix + the item's name + `nameEnd`; the popups' items carry the check
    // marks, the main menu's never do.
    auto addItems = [this](QMenu* menu, const QString& prefix,
                           const std::vector<FunctionItem>& items, MenuKind kind, bool jog,
                           int side) {
        const bool mainMenu = kind == MenuKind::MainMenu;
        // Jog items get "1" under Jog Right and "2" under Jog Left, for example "PopupJog" + name
        // + "2". fillFunctionTables depends on that trailing '2' to file an action in column 1.
        const QString nameEnd = jog ? QString::number(side + 1) : QString();
        auto add = [&](QMenu* into, const FunctionItem& item) {
            std::string caption = mainMenu ? item.menuCaption : item.popupCaption;
            // Under Jog Left the main menu can show its own left-hand caption. The popup always
            // keeps popupCaption.
            if (mainMenu && side == 1 && !item.leftMenuCaption.empty())
                caption = item.leftMenuCaption;
            QAction* action = nullptr;
            // An item with leaves becomes a submenu, and its menuAction carries the name, tag and
            // hint. The caller adds the leaves to group->menu(), which is only reached when leaves
            // exist.
            if (item.leaves.empty()) {
                action = into->addAction(vcl::qs(caption));
            } else {
                QMenu* sub = into->addMenu(vcl::qs(caption));
                sub->setObjectName(prefix + vcl::qs(item.name) + nameEnd + QStringLiteral("Menu"));
                action = sub->menuAction();
            }
            const std::string& hint =
                mainMenu && !item.menuHint.empty() ? item.menuHint : item.hint;
            action->setObjectName(prefix + vcl::qs(item.name) + nameEnd);
            // The handlers pass tagOf(sender) to FindFunctionItem, so this tag is what picks the
            // FunctionItem when the action fires.
            action->setProperty("Tag", item.tag);
            action->setProperty("Hint", vcl::qs(hint));
            action->setStatusTip(vcl::qs(hint));
            action->setCheckable(!mainMenu);
            if (const Handler handler = handlerOf(item, jog, side))
                connect(action, &QAction::triggered, this,
                        [this, action, handler] { (this->*handler)(action); });
            return action;
        };
        for (const FunctionItem& item : items) {
            QAction* group = add(menu, item);
            for (const FunctionItem& leaf : item.leaves)
                add(group->menu(), leaf);
        }
    };

    PopupMenu1 = vcl::make<QMenu>(this, "PopupMenu1");
    addItems(PopupMenu1, QStringLiteral("Popup1"), MainFunctionItems(), MenuKind::Popup, false, 0);
    // "Command1" is added hidden and disabled. It exists in the popup but can never be chosen.
    QAction* command = PopupMenu1->addAction(QStringLiteral("Command"));
    command->setObjectName(QStringLiteral("Command1"));
    command->setVisible(false);
    command->setEnabled(false);
    addItems(Macro1, QStringLiteral("Macro1"), MainFunctionItems(), MenuKind::MainMenu, false, 0);
    // findChild is dereferenced without a check. MainFunctionItems must therefore hold an item
    // named "CreateEditMacro", and the same applies to "SameasGreenLayer1" below.
    findChild<QAction*>(QStringLiteral("Macro1CreateEditMacro"))
        ->setShortcut(QKeySequence(Qt::Key_F2));
    // The popup offers "Same as Green Layer" only while Red is shown.
    findChild<QAction*>(QStringLiteral("Popup1SameasGreenLayer1"))->setVisible(false);
    // Opening "&Macro" on the shuttle or a joystick direction opens that control's dialog
    // instead of the menu.
    connect(Macro1, &QMenu::aboutToShow, this, [this] {
        // For other keys the menu opens normally.
        if (MacroMenuOpens(doc.DeviceType, selectedKey()) == MacroMenuDialog::None)
            return;
        // The close and dialog are queued to run once control returns to the event loop, rather
        // than inside aboutToShow while the menu is still opening.
        QTimer::singleShot(0, this, [this] {
            Macro1->close();
            Macro1Click();
        });
    });

    PopupJog = vcl::make<QMenu>(this, "PopupJog");
    auto jogMenus = [&](QMenu* menu, const QString& prefix, MenuKind kind) {
        const bool mainMenu = kind == MenuKind::MainMenu;
        // Index 0 is Jog Right and index 1 is Jog Left, matching `side` and the tags 58 and 59
        // below.
        const Handler opens[] = {&TForm1::PopupJogRightClick, &TForm1::PopupJogLeftClick};
        for (int side = 0; side < 2; ++side) {
            const QString name = side == 0 ? QStringLiteral("Right") : QStringLiteral("Left");
            // Only the main menu gets an accelerator ("Jog &Right"). The popup caption is plain
            // "Jog Right".
            const QString caption =
                QStringLiteral("Jog ") + (mainMenu ? QStringLiteral("&") : "") + name;
            QMenu* sub = menu->addMenu(caption);
            sub->setObjectName(prefix + name + QStringLiteral("Menu"));
            QAction* action = sub->menuAction();
            action->setObjectName(prefix + name);
            // The submenu's tag is the jog key it edits: 58 for Right, 59 for Left.
            action->setProperty("Tag", 58 + side);
            // The leaves share the submenu's prefix, so PopupJog leaves start with "PopupJog" and
            // land in JogItemsByTag.
            addItems(sub, prefix, JogFunctionItems(), kind, true, side);
            connect(sub, &QMenu::aboutToShow, this,
                    [this, action, handler = opens[side]] { (this->*handler)(action); });
        }
    };
    jogMenus(PopupJog, QStringLiteral("PopupJog"), MenuKind::Popup);
    // Macro2's names start with "Macro2Jog", so fillFunctionTables files none of them, and they
    // are never checked.
    jogMenus(Macro2, QStringLiteral("Macro2Jog"), MenuKind::MainMenu);
    // Both jog "Same as Green Layer" items start hidden. openJogSubmenu shows them again depending
    // on the layer.
    for (const char* name : {"PopupJogSameasGreenLayer1", "PopupJogSameasGreenLayer2"})
        findChild<QAction*>(QString::fromLatin1(name))->setVisible(false);
}

void TForm1::fillFunctionTables() {
    // The tables are emptied first so that no action from an earlier fill stays in them.
    PopupItemsByTag.fill(nullptr);
    for (auto& pair : JogItemsByTag)
        pair = {nullptr, nullptr};
    // Only "Popup1" and "PopupJog" names are kept. Macro1 and Macro2 actions are skipped even
    // though they carry the same tags.
    for (QAction* a : findChildren<QAction*>()) {
        const QString name = a->objectName();
        const int tag = tagOf(a);
        // The tables hold 80 entries, so a tag outside 0..79 is ignored.
        if (tag < 0 || tag >= 80)
            continue;
        if (name.startsWith(QStringLiteral("Popup1")))
            PopupItemsByTag[static_cast<std::size_t>(tag)] = a;
        else if (name.startsWith(QStringLiteral("PopupJog")))
            JogItemsByTag[static_cast<std::size_t>(tag)][name.endsWith(QLatin1Char('2')) ? 1 : 0] =
                a;
    }
}

int TForm1::selectedKey() const {
    // A missing selection, or a shape tag outside 0..KeyNumbers-1, gives -1. Every handler treats
    // -1 as "do nothing".
    if (!SelectedShape || SelectedShape->Tag < 0 || SelectedShape->Tag >= KeyNumbers)
        return -1;
    return SelectedShape->Tag;
}

void TForm1::applyKeyChange(const KeyChange& change, TShape* shape) {
    // Each part of the change is optional, and only the parts it holds are shown.
    if (change.captionBox)
        TxtCaption->setText(vcl::qs(*change.captionBox));
    if (shape) {
        if (change.hint)
            shape->setToolTip(vcl::qs(*change.hint));
        switch (change.shape) {
        case KeyChange::Shape::Filled:
            // An assigned key is filled with the palette's Dark colour.
            shape->setBrush(palette().color(QPalette::Dark));
            break;
        case KeyChange::Shape::Unfilled:
            // An empty jog wheel shows the button face, as the layer redraw draws it, so that
            // a shaded shuttle ring behind it does not make it look assigned.
            shape->setBrush(shape == ShpJog
                                ? std::optional<QColor>(palette().color(QPalette::Button))
                                : std::nullopt);
            break;
        case KeyChange::Shape::Unchanged:
            break;
        }
    }
    // Only a change that marks itself modified sets the window modified. A change with no edit
    // leaves the flag alone.
    if (change.modified)
        setModified(true);
}

void TForm1::restoreKeyBackup() {
    // The backup goes back to the selected key on the layer shown now.
    if (const int key = selectedKey(); key >= 0)
        PutEntry(doc.keys(), key, currentLayer(), KeyBackup);
}

// `column` -1: PopupMenu1's items; 0 or 1: the items of "Jog Right" or "Jog Left" of PopupJog.
void TForm1::checkItems(const std::vector<int>& tags, int column) {
    // A column below 0 reads PopupItemsByTag; 0 or 1 reads that column of JogItemsByTag.
    auto item = [&](std::size_t tag) {
        return column < 0 ? PopupItemsByTag[tag]
                          : JogItemsByTag[tag][static_cast<std::size_t>(column)];
    };
    // Every item is unchecked first, so only the listed tags end up checked. Tags outside 0..79
    // are skipped.
    for (std::size_t tag = 0; tag < PopupItemsByTag.size(); ++tag)
        if (QAction* a = item(tag))
            a->setChecked(false);
    for (int tag : tags)
        if (tag >= 0 && tag < 80)
            if (QAction* a = item(static_cast<std::size_t>(tag)))
                a->setChecked(true);
}

// ---- items ----

void TForm1::assignClick(QAction* sender) {
    // assignClick does nothing without a key or without an item matching the sender's tag.
    const int key = selectedKey();
    const FunctionItem* item = FindFunctionItem(MainFunctionItems(), tagOf(sender));
    if (key < 0 || !item)
        return;
    // The sender's hint is passed along with the item, and the resulting change is drawn on the
    // selected shape.
    applyKeyChange(
        AssignFunction(doc.keys(), doc.DeviceType, key, currentLayer(), *item, hintOf(sender)),
        SelectedShape);
}

void TForm1::Popup1LeftClick(QAction* sender) {
    assignClick(sender);
}

void TForm1::Popup1ScrollUp1Click(QAction* sender) {
    assignClick(sender);
}

void TForm1::Popup1MomentaryClick(QAction* sender) {
    assignClick(sender);
}

void TForm1::Popup1Copy1Click(QAction* sender) {
    assignClick(sender);
}

void TForm1::Popup1Paste1Click(QAction* sender) {
    assignClick(sender);
}

void TForm1::Popup1ProtectedPaste1Click(QAction* sender) {
    assignClick(sender);
}

void TForm1::Popup1BLMomentary1Click(QAction* sender) {
    assignClick(sender);
}

void TForm1::Macro1LCDBackspace1Click(QAction* sender) {
    assignClick(sender);
}

void TForm1::Popup1CreateEditMacroClick(QAction*) {
    const int key = selectedKey();
    if (key < 0)
        return;
    // The entry is saved before the dialog opens so that the dialog's Cancel, through
    // restoreKeyBackup, can put it back.
    KeyBackup = BeginDialog(doc.keys(), key, currentLayer());
    if (CreateEditMacroForm)
        CreateEditMacroForm->ShowModal();
}

void TForm1::Popup1GameControllerButton1Click(QAction*) {
    const int key = selectedKey();
    if (key < 0)
        return;
    KeyBackup = BeginDialog(doc.keys(), key, currentLayer());
    if (frmGameButton)
        frmGameButton->ShowModal();
}

// The pointer function is applied and shown before the mickeys dialog opens. KeyBackup is handed
// to BeginPointer as well.
void TForm1::pointerClick(QAction* sender, const std::vector<FunctionItem>& items) {
    const int key = selectedKey();
    const FunctionItem* item = FindFunctionItem(items, tagOf(sender));
    if (key < 0 || !item)
        return;
    applyKeyChange(BeginPointer(doc.keys(), key, currentLayer(), *item, hintOf(sender), KeyBackup),
                   SelectedShape);
    if (FrmMickeys)
        FrmMickeys->ShowModal();
}

void TForm1::Popup1PointerRight1Click(QAction* sender) {
    pointerClick(sender, MainFunctionItems());
}

void TForm1::PopupJogRight1Click(QAction* sender) {
    pointerClick(sender, JogFunctionItems());
}

void TForm1::Popup1SameasGreenLayer1Click(QAction*) {
    const int key = selectedKey();
    if (key >= 0)
        applyKeyChange(SameAsGreen(doc.keys(), key, currentLayer()), SelectedShape);
}

void TForm1::Popup1DisabledClick(QAction*) {
    const int key = selectedKey();
    if (key >= 0)
        applyKeyChange(ClearKey(doc.keys(), key, currentLayer()), SelectedShape);
}

void TForm1::PopupJogDisabled1Click(QAction*) {
    // Clearing a jog side always works on the fixed key 58 or 59 and redraws ShpJog, whatever key
    // is selected.
    applyKeyChange(ClearJogKey(doc.keys(), 58, currentLayer()), ShpJog);
}

void TForm1::PopupJogDisabled2Click(QAction*) {
    applyKeyChange(ClearJogKey(doc.keys(), 59, currentLayer()), ShpJog);
}

// ---- opening the jog submenus and the main menu's "&Macro" ----

void TForm1::openJogSubmenu(int jogKey, int column) {
    // Setting the jog shape's tag makes selectedKey() return this jog key while the submenu's
    // items run. For example, opening Jog Left sets 59, so a pointer item under it edits key 59.
    ShpJog->Tag = jogKey;
    // The document's arrays are indexed by key and layer together through elementIndex.
    const auto i = static_cast<std::size_t>(elementIndex(jogKey, currentLayer()));
    checkItems(JogCheckTags(doc.keys().FunctionType[i], doc.keys().Codes[i]), column);
    // When Jog Right opens, both sides' "Same as Green Layer" items (tag 0) are shown or hidden
    // together, visible only while currentLayer() is 1.
    if (column == 0)
        for (std::size_t side : {0u, 1u})
            if (QAction* same = JogItemsByTag[0][side])
                same->setVisible(currentLayer() == 1);
    // The caption box shows the opened jog side's caption.
    TxtCaption->setText(vcl::qs(doc.keys().Caption[i]));
}

void TForm1::PopupJogRightClick(QAction*) {
    openJogSubmenu(58, 0);
}

void TForm1::PopupJogLeftClick(QAction*) {
    openJogSubmenu(59, 1);
}

void TForm1::Macro1Click() {
    // MacroMenuOpens, given the device type and selected key, decides whether "&Macro" gives way
    // to the shuttle dialog, the joystick dialog, or neither. A dialog whose form was never
    // created is skipped.
    switch (MacroMenuOpens(doc.DeviceType, selectedKey())) {
    case MacroMenuDialog::Shuttle:
        if (FrmShuttle)
            FrmShuttle->ShowModal();
        break;
    case MacroMenuDialog::Joystick:
        if (JoystickFrm)
            JoystickFrm->ShowModal();
        break;
    case MacroMenuDialog::None:
        break;
    }
}

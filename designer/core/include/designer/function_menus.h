#pragma once

// The function menus of the main page: every item with what it writes into the selected key's
// entry, the reset that empties a key's previous single function before a new one is written,
// and the items a menu checks when it opens. The window builds its menus from these tables and
// shows what each change asks for (caption box, the key shape's fill and hint, Modified).

#include "designer/key_assignments.h"

#include <optional>
#include <string>
#include <vector>

namespace designer {

enum class ItemAction {
    Submenu,         // a group; its leaves act
    CreateEditMacro, // backs the entry up, resets it and opens the macro editor
    Assign,          // the common assignment step
    LayerShift,      // the common step on the current layer, then the same function on the other
    Pointer,         // backs up, resets and writes the pointer code; the step dialog does the rest
    GameController,  // backs up, resets and opens the game controller button dialog
    SameAsGreen,     // layer 0 copied onto layer 1
    Clear,
    JogClear,
    AxisPair, // the joystick dialog's axis items: the direction and its pair partner
};

struct FunctionItem {
    std::string name;         // the component name after the menu's prefix
    std::string popupCaption; // in the popup menus
    std::string menuCaption;  // in the main menu, "&" before the accelerator
    int tag = 0;              // a group's function type; a leaf's step code / 100
    ItemAction action = ItemAction::Submenu;
    int functionType = 0; // written by Assign, LayerShift and Pointer
    std::string codes;
    int autoRepeat = 0;
    bool guarded = false;        // the key stays as it is while its code string is the bare code
    std::string hint;            // the caption a key receives
    std::string menuHint;        // the main menu's hint where it differs
    std::string leftMenuCaption; // under the main menu's "Jog &Left" where it differs
    std::vector<FunctionItem> leaves;
};

// PopupMenu1 and the main menu's Macro1.
const std::vector<FunctionItem>& MainFunctionItems();
// Each of the submenus "Jog Right" and "Jog Left" of PopupJog and the main menu's Macro2.
const std::vector<FunctionItem>& JogFunctionItems();
// Each of the shuttle dialog's submenus "On Enter" and "On Return".
const std::vector<FunctionItem>& ShuttleFunctionItems();
// The joystick dialog's popup.
const std::vector<FunctionItem>& JoystickFunctionItems();
// The item or leaf with `tag`, or null.
const FunctionItem* FindFunctionItem(const std::vector<FunctionItem>& items, int tag);

// What a command asks of the window beyond the document.
struct KeyChange {
    enum class Shape { Unchanged, Filled, Unfilled };
    bool modified = false;
    Shape shape = Shape::Unchanged;
    std::optional<std::string> captionBox; // the caption box shows it
    std::optional<std::string> hint;       // the key shape's tool tip

    bool operator==(const KeyChange&) const = default;
};

KeyEntry EntryOf(const KeyAssignments& keys, int key, int layer);
void PutEntry(KeyAssignments& keys, int key, int layer, const KeyEntry& entry);

// Empties the entry unless it is empty, a macro (kept for the macro editor) or off, and
// empties the other layer when it holds a layer shift key.
void ResetKeyFunction(KeyAssignments& keys, int key, int layer);

// The shuttle's and the joystick's own reset: the entry alone is emptied unless it is empty, a
// macro or off; the other layer stays as it is.
void ResetOwnKeyFunction(KeyAssignments& keys, int key, int layer);

// Backs the entry up and resets it, as every item that opens a dialog does first.
KeyEntry BeginDialog(KeyAssignments& keys, int key, int layer);

// An Assign or LayerShift item chosen for `key` on `layer` of a layout of `deviceType`; `hint`
// is the chosen menu item's hint.
KeyChange AssignFunction(KeyAssignments& keys, int deviceType, int key, int layer,
                         const FunctionItem& item, const std::string& hint);

// A pointer item: the entry is backed up into `backup`, reset and given the pointer code; the
// pointer step dialog then sets the step.
KeyChange BeginPointer(KeyAssignments& keys, int key, int layer, const FunctionItem& item,
                       const std::string& hint, KeyEntry& backup);

// A guarded item of the shuttle's or the joystick's popup: the item's function unless the key
// already holds its bare code; no reset runs first.
KeyChange AssignWithoutReset(KeyAssignments& keys, int key, int layer, const FunctionItem& item,
                             const std::string& hint);

KeyChange SameAsGreen(KeyAssignments& keys, int key, int layer);
// The shuttle's and the joystick's "Same as Green": layer 0 copied onto `layer` (itself on
// Green); the caption box shows the copy. The window's shape is left to the caller.
KeyChange CopyGreenOnto(KeyAssignments& keys, int key, int layer);
KeyChange ClearKey(KeyAssignments& keys, int key, int layer);
// Clear under "Jog Right" (58) or "Jog Left" (59); the wheel is drawn unfilled only when
// neither direction has a code string left on the layer.
KeyChange ClearJogKey(KeyAssignments& keys, int jogKey, int layer);
// Clear under "On Enter" or "On Return" of a shuttle position: no reset, Param kept; the ring
// is drawn unfilled only when no shuttle key has a code string left on the layer.
KeyChange ClearShuttleKey(KeyAssignments& keys, int key, int layer);
// The shuttle ring is shaded while any shuttle key has a code string on the layer.
bool ShuttleShaded(const KeyAssignments& keys, int layer);

// Every field of the entry back to empty.
void EmptyEntry(KeyAssignments& keys, int key, int layer);

// Tags of the items that PopupMenu1 checks for a key: the item named by the code (first four
// characters / 100) unless the function is a macro, a game controller button, off or 12, then
// the function's own group. Throws the conversion's error when the code is no number.
std::vector<int> PopupCheckTags(int functionType, const std::string& codes);
// The same for a jog submenu: the code's item only for scroll and pointer functions.
std::vector<int> JogCheckTags(int functionType, const std::string& codes);
// The same for a shuttle submenu (the code's item only for scroll) and the joystick popup (the
// first four characters' item unless a macro, a game controller button or off). A code that is
// no number checks no item there and raises no error.
std::vector<int> ShuttleCheckTags(int functionType, const std::string& codes);
std::vector<int> JoystickCheckTags(int functionType, const std::string& codes);

// The dialog that opening the main menu's "&Macro" shows for the selected key.
enum class MacroMenuDialog { None, Shuttle, Joystick };
MacroMenuDialog MacroMenuOpens(int deviceType, int selectedKey);

} // namespace designer

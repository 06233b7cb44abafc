/*
 * Builds the fixed function menus for the main keys, the jog keys, the shuttle and the joystick,
 * and carries out the menu choices on a KeyAssignments table. A FunctionItem holds captions, a tag
 * that menus check, an action telling the caller what to do, and for leaves the function type,
 * code string, auto repeat and hint written into a key's entry. The table is a set of parallel
 * arrays indexed through elementIndex(key, layer), with layer 0 the green layer and 1 - layer the
 * other one. The check-tag functions go back from an entry to the tags its menu shows as checked.
 */
#include "designer/function_menus.h"

#include "designer/catalogue.h"
#include "designer/code_string.h"
#include "designer/convert.h"

#include <array>
#include <utility>

namespace designer {

namespace {

// The tag of the "Same as Green Layer" items, which write no function of their own.
constexpr int NoFunctionTag = 0;

// Builds a bare item from its name, popup and menu captions, check tag and action; all other
// fields keep FunctionItem's defaults.
FunctionItem item(std::string name, std::string popup, std::string menu, int tag,
                  ItemAction action) {
    FunctionItem i;
    i.name = std::move(name);
    i.popupCaption = std::move(popup);
    i.menuCaption = std::move(menu);
    i.tag = tag;
    i.action = action;
    return i;
}

// A submenu item; FindFunctionItem searches its leaves after the item itself.
FunctionItem group(std::string name, std::string popup, std::string menu, int tag,
                   std::vector<FunctionItem> leaves) {
    FunctionItem i =
        item(std::move(name), std::move(popup), std::move(menu), tag, ItemAction::Submenu);
    i.leaves = std::move(leaves);
    return i;
}

// A leaf that carries everything it writes into an entry. `guarded` lets a choice be skipped when
// the key already holds the bare code.
FunctionItem writes(ItemAction action, std::string name, std::string popup, std::string menu,
                    int tag, int type, std::string codes, int autoRepeat, std::string hint,
                    bool guarded) {
    FunctionItem i = item(std::move(name), std::move(popup), std::move(menu), tag, action);
    i.functionType = type;
    i.codes = std::move(codes);
    i.autoRepeat = autoRepeat;
    i.hint = std::move(hint);
    i.guarded = guarded;
    return i;
}

// The usual leaf: plain ItemAction::Assign, guarded unless told otherwise.
FunctionItem assigns(std::string name, std::string popup, std::string menu, int tag, int type,
                     std::string codes, int autoRepeat, std::string hint, bool guarded = true) {
    return writes(ItemAction::Assign, std::move(name), std::move(popup), std::move(menu), tag, type,
                  std::move(codes), autoRepeat, std::move(hint), guarded);
}

// A leaf's Tag: its step code / 100.
constexpr int tagOf(int code) {
    // Integer division, so code 1234 gives tag 12. FindFunctionItem returns the first item with a
    // tag, so two leaves whose codes share a hundred would resolve to the first of them.
    return code / 100;
}

// A leaf that assigns the single function `code`, on press alone or on press and release.
FunctionItem assignsCode(std::string name, std::string popup, std::string menu, int type, int code,
                         Release release, int autoRepeat, std::string hint, bool guarded = true) {
    // The code string is built here from the step code and release, so the tag and the written
    // code always come from the same number.
    return assigns(std::move(name), std::move(popup), std::move(menu), tagOf(code), type,
                   SingleFunctionCodes(code, release), autoRepeat, std::move(hint), guarded);
}

// Sets a separate menuHint on a copy of the item; the hint passed to assignsCode is kept as well.
FunctionItem withMenuHint(FunctionItem i, std::string menuHint) {
    i.menuHint = std::move(menuHint);
    return i;
}

// The pointer leaves; `names` are their component names, right, left, up, down.
std::vector<FunctionItem> pointerLeaves(const std::array<const char*, 4>& names, int autoRepeat) {
    // Pointer leaves are unguarded, so choosing one again always rewrites the key, and their code
    // has no release part.
    auto leaf = [&](int n, const char* popup, const char* menu, int code, const char* hint) {
        return writes(ItemAction::Pointer, names[static_cast<std::size_t>(n)], popup, menu,
                      tagOf(code), function::Pointer, SingleFunctionCodes(code, Release::None),
                      autoRepeat, hint, false);
    };
    // The order must match `names`, whose indices 0 to 3 are right, left, up and down.
    return {leaf(0, "Right", "&Right", step::PointerRight, "Mouse Pointer Right"),
            leaf(1, "Left", "&Left", step::PointerLeft, "Mouse Pointer Left"),
            leaf(2, "Up", "&Up", step::PointerUp, "Mouse Pointer Up"),
            leaf(3, "Down", "&Down", step::PointerDown, "Mouse Pointer Down")};
}

// The scroll leaves; the main menus' names end in "1", the jog submenus add their own end.
std::vector<FunctionItem> scrollLeaves(const std::string& nameEnd) {
    // Each scroll leaf auto repeats with 1 and uses its popup caption as hint; with nameEnd "1",
    // "ScrollUp" becomes "ScrollUp1".
    auto leaf = [&](const char* name, const char* popup, const char* menu, int code) {
        return assignsCode(name + nameEnd, popup, menu, function::Scroll, code, Release::None, 1,
                           popup);
    };
    return {
        leaf("ScrollUp", "Scroll Up", "Scroll &Up", step::WheelUp),
        leaf("ScrollDown", "Scroll Down", "Scroll &Down", step::WheelDown),
        leaf("CtrlScrollUp", "Ctrl Scroll Up", "&Ctrl Scroll Up", step::CtrlWheelUp),
        leaf("CtrlScrollDown", "Ctrl Scroll Down", "C&trl Scroll Down", step::CtrlWheelDown),
        leaf("AltScrollUp", "Alt Scroll Up", "&Alt Scroll Up", step::AltWheelUp),
        leaf("AltScrollDown", "Alt Scroll Down", "A&lt Scroll Down", step::AltWheelDown),
        leaf("ShiftScrollUp", "Shift Scroll Up", "&Shift Scroll Up", step::ShiftWheelUp),
        leaf("ShiftScrollDown", "Shift Scroll Down", "S&hift Scroll Down", step::ShiftWheelDown)};
}

FunctionItem layerLeaf(std::string name, std::string popup, std::string menu, int code,
                       Release release, std::string hint) {
    // Layer leaves are guarded and never auto repeat; AssignFunction also writes them onto the
    // other layer.
    return writes(ItemAction::LayerShift, std::move(name), std::move(popup), std::move(menu),
                  tagOf(code), function::LayerShift, SingleFunctionCodes(code, release), 0,
                  std::move(hint), true);
}

// Resets all six fields of one entry, so no stale caption, code or Param outlives the function.
void emptyEntry(KeyAssignments& keys, std::size_t i) {
    keys.FunctionType[i] = function::Empty;
    keys.Caption[i].clear();
    keys.Codes[i].clear();
    keys.AutoRepeat[i] = 0;
    keys.TimeDelays[i] = false;
    keys.Param[i] = 0;
}

// The index of a key on a layer in every parallel array of KeyAssignments.
std::size_t at(int key, int layer) {
    return static_cast<std::size_t>(elementIndex(key, layer));
}

// A modified, filled change that carries the caption in both of its text fields.
KeyChange filledWith(const std::string& caption) {
    return {true, KeyChange::Shape::Filled, caption, caption};
}

// The guard: only a code written as a bare number can match, so choosing such a function again
// changes nothing, while one with a release part is written again.
bool holdsBareCode(const KeyAssignments& keys, std::size_t i, const FunctionItem& item) {
    // For codes "A,B" a key must hold exactly "A"; codes without a comma are compared whole, since
    // find gives npos and substr then takes the whole string.
    return keys.Codes[i] == item.codes.substr(0, item.codes.find(','));
}

KeyChange writeItem(KeyAssignments& keys, std::size_t i, const FunctionItem& item,
                    const std::string& hint) {
    // Overwrites all six fields; Param and TimeDelays are cleared because an item carries neither.
    keys.FunctionType[i] = item.functionType;
    keys.Caption[i] = hint;
    keys.Codes[i] = item.codes;
    keys.AutoRepeat[i] = item.autoRepeat;
    keys.Param[i] = 0;
    keys.TimeDelays[i] = false;
    return filledWith(hint);
}

// Clear keeping a macro's repeat delay; the shape that stands for the keys `first`..`last` is
// drawn unfilled once none of them has a code string left on the layer.
KeyChange clearKeepingParam(KeyAssignments& keys, int key, int layer, int first, int last) {
    const std::size_t i = at(key, layer);
    // Param is saved before emptyEntry zeroes it and is put back afterwards.
    const double param = keys.Param[i];
    emptyEntry(keys, i);
    keys.Param[i] = param;
    bool empty = true;
    // The scan includes the key just cleared; a single key with a code left in the range keeps the
    // shape as it is.
    for (int k = first; k <= last; ++k)
        empty = empty && keys.Codes[at(k, layer)].empty();
    return {true, empty ? KeyChange::Shape::Unfilled : KeyChange::Shape::Unchanged, std::string(),
            std::nullopt};
}

// The items a menu checks: the one `code` names (code / 100), then the function's own group.
std::vector<int> checkTags(int functionType, std::optional<int> code) {
    // Without a code only the function type's own tag is checked; code 1234 of a scroll entry
    // gives tags {12, function::Scroll}.
    std::vector<int> tags;
    if (code)
        tags.push_back(tagOf(*code));
    tags.push_back(functionType);
    return tags;
}

} // namespace

const std::vector<FunctionItem>& MainFunctionItems() {
    // Built once on first call and returned by reference, so pointers from FindFunctionItem stay
    // valid. Clicks and scroll leaves auto repeat with 1, while clipboard, backlight, layer and
    // LCD leaves use 0. Protected Clip is the only unguarded Assign leaf here, so choosing it
    // again always rewrites the key. Release::Same leaves also write a release step; double click,
    // toggle and set-layer leaves write the press alone.
    static const std::vector<FunctionItem> items = {
        item("CreateEditMacro", "Create/Edit Macro", "&Create/Edit Macro", function::Macro,
             ItemAction::CreateEditMacro),
        group("MouseClick", "Mouse Click", "&Mouse Click", function::MouseClick,
              {assignsCode("Left", "Left", "&Left", function::MouseClick, step::MouseLeft,
                           Release::Same, 1, "Left Mouse Click"),
               assignsCode("Center", "Center", "&Center", function::MouseClick, step::MouseMiddle,
                           Release::Same, 1, "Center Mouse Click"),
               assignsCode("Right", "Right", "&Right", function::MouseClick, step::MouseRight,
                           Release::Same, 1, "Right Mouse Click"),
               assignsCode("DoubleClick", "Double Click", "&Double Click", function::MouseClick,
                           step::MouseDoubleClick, Release::None, 1, "Double Click")}),
        group("MousePointer", "Mouse Pointer", "Mouse &Pointer", function::Pointer,
              pointerLeaves({"PointerRight1", "PointerLeft1", "PointerUp1", "PointerDown1"}, 1)),
        group("Scroll", "Scroll", "&Scroll", function::Scroll, scrollLeaves("1")),
        group("LayerShiftKey", "Layer Shift Key", "&Layer Shift Key", function::LayerShift,
              {layerLeaf("Momentary", "Momentary", "&Momentary", step::LayerMomentary,
                         Release::Same, "Momentary Layer Shift"),
               layerLeaf("Toggle", "Toggle", "&Toggle", step::LayerToggle, Release::None,
                         "Layer Toggle"),
               layerLeaf("SettoGreen", "Set to Green", "Set to &Green", step::LayerGreen,
                         Release::None, "Set Layer to Green"),
               layerLeaf("SettoRed", "Set to Red", "Set to &Red", step::LayerRed, Release::None,
                         "Set Layer to Red")}),
        item("GameControllerButton1", "Game Controller Button", "&Game Control Button",
             function::GameButton, ItemAction::GameController),
        group("CopyClipKey", "Copy/Clip Key", "C&opy/Clip Key", function::Clipboard,
              {assignsCode("Copy1", "Copy", "&Copy", function::Clipboard, step::Copy, Release::Same,
                           0, "Copy Key"),
               assignsCode("Paste1", "Clip", "C&lip", function::Clipboard, step::Clip,
                           Release::None, 0, "Clip Key"),
               assignsCode("ProtectedPaste1", "Protected Clip", "&Protected Clip",
                           function::Clipboard, step::ProtectedClip, Release::None, 0,
                           "Protected Clip Key", false)}),
        group("BacklightShiftKey", "Backlight Shift Key", "&Backlight Shift Key",
              function::Backlight,
              {assignsCode("BLMomentary1", "Momentary", "&Momentary", function::Backlight,
                           step::BacklightMomentary, Release::Same, 0, "Momentary Backlight Shift"),
               assignsCode("BLToggle1", "Toggle", "&Toggle", function::Backlight,
                           step::BacklightToggle, Release::Same, 0, "Backlight Toggle"),
               withMenuHint(assignsCode("BLTurnOn1", "Turn On", "Turn &On", function::Backlight,
                                        step::BacklightOn, Release::Same, 0, "Backlighting On"),
                            "Backlight On"),
               withMenuHint(assignsCode("BLTurnOff1", "Turn Off", "Turn O&ff", function::Backlight,
                                        step::BacklightOff, Release::Same, 0, "Backlighting Off"),
                            "Backlight Off")}),
        item("SameasGreenLayer1", "Same as Green Layer", "&Same as Green Layer", NoFunctionTag,
             ItemAction::SameAsGreen),
        // The LCD items stand on the popup itself, with tags of their own.
        assigns("LCDBackspace1", "LCD Backspace", "LC&D Backspace", 13, function::Lcd,
                SingleFunctionCodes(step::LcdBackspace, Release::None), 0, "LCD Backspace"),
        assigns("LCDClearAll1", "LCD Clear All", "LCD Clear &All", 14, function::Lcd,
                SingleFunctionCodes(step::LcdClearAll, Release::None), 0, "LCD Clear All"),
        item("Disabled", "Clear", "Cl&ear", function::Off, ItemAction::Clear),
    };
    // The same vector comes back on every call.
    return items;
}

const std::vector<FunctionItem>& JogFunctionItems() {
    // Unlike the main menu, the jog pointer leaves have auto repeat 0 and names without an ending,
    // the scroll names have no ending either, and Clear carries ItemAction::JogClear instead of
    // Clear.
    static const std::vector<FunctionItem> items = [] {
        FunctionItem sameAsGreen =
            item("SameasGreenLayer", "Same as Green Layer", "Same &as Green Layer", NoFunctionTag,
                 ItemAction::SameAsGreen);
        // Only this item sets leftMenuCaption; its popup and main menu captions use another
        // accelerator letter.
        sameAsGreen.leftMenuCaption = "&Same as Green Layer";
        return std::vector<FunctionItem>{
            item("CreateEditMacro", "Create/Edit Macro", "&Create/Edit Macro", function::Macro,
                 ItemAction::CreateEditMacro),
            group("MousePointer", "Mouse Pointer", "Mouse &Pointer", function::Pointer,
                  pointerLeaves({"Right", "Left", "Up", "Down"}, 0)),
            group("Scroll", "Scroll", "&Scroll", function::Scroll, scrollLeaves("")),
            item("GameControllerButton", "Game Controller Button", "&Game Control Button",
                 function::GameButton, ItemAction::GameController),
            sameAsGreen,
            item("Disabled", "Clear", "Cl&ear", function::Off, ItemAction::JogClear),
        };
    }();
    return items;
}

const std::vector<FunctionItem>& ShuttleFunctionItems() {
    // The shuttle offers only macro, scroll, game button, Same as Green and Clear, and its
    // captions carry no & accelerators.
    static const std::vector<FunctionItem> items = {
        item("CreateEditMacro", "Create/Edit Macro", "Create/Edit Macro", function::Macro,
             ItemAction::CreateEditMacro),
        group("Scroll", "Scroll", "Scroll", function::Scroll, scrollLeaves("")),
        // Never shown: the shuttle plays only press sequences, so a button would never be let go.
        item("GameControllerButton", "Game Controller Button", "Game Controller Button",
             function::GameButton, ItemAction::GameController),
        item("SameAsGreenLayer", "Same As Green Layer", "Same As Green Layer", NoFunctionTag,
             ItemAction::SameAsGreen),
        item("Disabled", "Clear", "Clear", function::Off, ItemAction::Clear),
    };
    return items;
}

const std::vector<FunctionItem>& JoystickFunctionItems() {
    // Axis leaves carry ItemAction::AxisPair and are guarded; each writes its axis code with no
    // release part and no auto repeat. The one caption, accelerator included, serves as both popup
    // and menu caption.
    static const std::vector<FunctionItem> items = [] {
        auto axis = [](const char* name, const char* caption, int code, const char* hint) {
            return writes(ItemAction::AxisPair, name, caption, caption, tagOf(code),
                          function::JoystickAxis, SingleFunctionCodes(code, Release::None), 0, hint,
                          true);
        };
        return std::vector<FunctionItem>{
            item("CreateEditMacro", "Create/Edit Macro", "Create/Edit Macro", function::Macro,
                 ItemAction::CreateEditMacro),
            group("MousePointer", "Mouse Pointer", "Mouse Pointer", function::Pointer,
                  pointerLeaves({"Right1", "Left1", "Up1", "Down1"}, 1)),
            group("Scroll", "Scroll", "Scroll", function::Scroll, scrollLeaves("1")),
            group("GameController", "Game Controller", "Game Controller", function::JoystickAxis,
                  {axis("GameControllerXaxis1", "&X axis", step::AxisX, "Game Controller - X axis"),
                   axis("GameControllerYaxis1", "&Y axis", step::AxisY, "Game Controller - Y axis"),
                   axis("GameControllerZaxis1", "&Z axis", step::AxisZ, "Game Controller - Z axis"),
                   axis("GameControllerZrotation1", "Z &rotation", step::AxisZRotation,
                        "Game Controller - Z rotation"),
                   axis("GameControllerSlider1", "&Slider", step::AxisSlider,
                        "Game Controller - Slider")}),
            item("SameasGreenLayer1", "Same as Green Layer", "Same as Green Layer", NoFunctionTag,
                 ItemAction::SameAsGreen),
            item("Disabled", "Clear", "Clear", function::Off, ItemAction::Clear),
        };
    }();
    return items;
}

// Depth first in menu order: each item is tested before its leaves, the first match wins, and
// nullptr means no item has the tag.
const FunctionItem* FindFunctionItem(const std::vector<FunctionItem>& items, int tag) {
    for (const FunctionItem& i : items) {
        if (i.tag == tag)
            return &i;
        if (const FunctionItem* leaf = FindFunctionItem(i.leaves, tag))
            return leaf;
    }
    return nullptr;
}

// Copies the six fields of one entry into a KeyEntry, as a backup or as the source of a copy
// between layers.
KeyEntry EntryOf(const KeyAssignments& keys, int key, int layer) {
    const std::size_t i = at(key, layer);
    return {keys.FunctionType[i], keys.AutoRepeat[i], keys.TimeDelays[i],
            keys.Param[i],        keys.Caption[i],    keys.Codes[i]};
}

// The inverse of EntryOf: all six fields of the entry are overwritten.
void PutEntry(KeyAssignments& keys, int key, int layer, const KeyEntry& entry) {
    const std::size_t i = at(key, layer);
    keys.FunctionType[i] = entry.FunctionType;
    keys.AutoRepeat[i] = entry.AutoRepeat;
    keys.TimeDelays[i] = entry.TimeDelays;
    keys.Param[i] = entry.Param;
    keys.Caption[i] = entry.Caption;
    keys.Codes[i] = entry.Codes;
}

// Macros, Off and empty entries are left alone; any other function is emptied before a new one is
// written.
void ResetOwnKeyFunction(KeyAssignments& keys, int key, int layer) {
    const std::size_t i = at(key, layer);
    const int type = keys.FunctionType[i];
    if (type != function::Empty && type != function::Macro && type != function::Off)
        emptyEntry(keys, i);
}

// AssignFunction writes a layer shift onto both layers, so it is also removed from the other layer
// here; otherwise the key would keep half a layer shift.
void ResetKeyFunction(KeyAssignments& keys, int key, int layer) {
    ResetOwnKeyFunction(keys, key, layer);
    const std::size_t other = at(key, 1 - layer);
    if (keys.FunctionType[other] == function::LayerShift)
        emptyEntry(keys, other);
}

// The backup is taken before the reset, so it holds the entry as it was, layer shift included.
KeyEntry BeginDialog(KeyAssignments& keys, int key, int layer) {
    KeyEntry backup = EntryOf(keys, key, layer);
    ResetKeyFunction(keys, key, layer);
    return backup;
}

KeyChange AssignFunction(KeyAssignments& keys, int deviceType, int key, int layer,
                         const FunctionItem& item, const std::string& hint) {
    const std::size_t i = at(key, layer);
    KeyChange change;
    // A guarded item whose bare code the key already holds writes nothing and leaves the default
    // KeyChange, though the steps below still run.
    const bool unchanged = item.guarded && holdsBareCode(keys, i, item);
    if (!unchanged) {
        ResetKeyFunction(keys, key, layer);
        change = writeItem(keys, i, item, hint);
    }
    // The jog wheel sends one step per detent; repeating it would run away.
    if (item.functionType == function::Scroll && deviceType == JogPad && (key == 58 || key == 59))
        keys.AutoRepeat[i] = 0;
    // This runs even when the key was unchanged, so the other layer is always rewritten and the
    // change is marked modified and filled.
    if (item.action == ItemAction::LayerShift) {
        // A layer shift key is always the same function on both layers, so that its release
        // finds it on the layer its press switched to.
        const std::size_t other = at(key, 1 - layer);
        keys.FunctionType[other] = function::LayerShift;
        keys.Caption[other] = hint;
        keys.AutoRepeat[other] = 0;
        keys.TimeDelays[other] = false;
        keys.Param[other] = 0;
        // Copies the code now on this layer, whether it was just written or kept.
        keys.Codes[other] = keys.Codes[i];
        change.modified = true;
        change.shape = KeyChange::Shape::Filled;
    }
    return change;
}

// Resets the key as for a dialog, then writes the pointer type, caption, code and auto repeat.
// Param and TimeDelays keep whatever the reset left. The backup goes to the caller, and the
// returned change sets only captionBox.
KeyChange BeginPointer(KeyAssignments& keys, int key, int layer, const FunctionItem& item,
                       const std::string& hint, KeyEntry& backup) {
    backup = BeginDialog(keys, key, layer);
    const std::size_t i = at(key, layer);
    keys.FunctionType[i] = function::Pointer;
    keys.Caption[i] = hint;
    keys.Codes[i] = item.codes;
    keys.AutoRepeat[i] = item.autoRepeat;
    KeyChange change;
    change.captionBox = hint;
    return change;
}

// Skips ResetKeyFunction, so a layer shift on the other layer stays. The bare-code check applies
// whatever item.guarded says.
KeyChange AssignWithoutReset(KeyAssignments& keys, int key, int layer, const FunctionItem& item,
                             const std::string& hint) {
    const std::size_t i = at(key, layer);
    if (holdsBareCode(keys, i, item))
        return {};
    return writeItem(keys, i, item, hint);
}

// Copies green's entry onto `layer` and returns its caption with the shape unchanged; with layer 0
// it copies the entry onto itself.
KeyChange CopyGreenOnto(KeyAssignments& keys, int key, int layer) {
    PutEntry(keys, key, layer, EntryOf(keys, key, 0));
    return {true, KeyChange::Shape::Unchanged, keys.Caption[at(key, layer)], std::nullopt};
}

// Always writes layer 1 whatever `layer` is; both returned captions are green's, since layer 1 now
// equals layer 0.
KeyChange SameAsGreen(KeyAssignments& keys, int key, int layer) {
    PutEntry(keys, key, 1, EntryOf(keys, key, 0));
    return {true, KeyChange::Shape::Filled, keys.Caption[at(key, 1)], keys.Caption[at(key, layer)]};
}

// The reset removes any layer shift on both layers; the explicit emptyEntry also clears macros and
// Off, which the reset keeps.
KeyChange ClearKey(KeyAssignments& keys, int key, int layer) {
    ResetKeyFunction(keys, key, layer);
    emptyEntry(keys, at(key, layer));
    return {true, KeyChange::Shape::Unfilled, std::string(), std::nullopt};
}

// Keys 58 and 59 share one drawn shape, which turns unfilled only when both are empty.
KeyChange ClearJogKey(KeyAssignments& keys, int jogKey, int layer) {
    ResetKeyFunction(keys, jogKey, layer);
    // A macro's repeat delay outlives the clear (the reset has emptied any other function).
    return clearKeepingParam(keys, jogKey, layer, 58, 59);
}

// No reset is done here, and the shuttle keys 60 to 89 share one shape.
KeyChange ClearShuttleKey(KeyAssignments& keys, int key, int layer) {
    return clearKeepingParam(keys, key, layer, 60, 89);
}

// Uses the same test as clearKeepingParam: any shuttle key with a code on the layer keeps the
// shuttle shaded.
bool ShuttleShaded(const KeyAssignments& keys, int layer) {
    for (int k = 60; k <= 89; ++k)
        if (!keys.Codes[at(k, layer)].empty())
            return true;
    return false;
}

void EmptyEntry(KeyAssignments& keys, int key, int layer) {
    emptyEntry(keys, at(key, layer));
}

// An empty entry checks nothing.
std::vector<int> PopupCheckTags(int functionType, const std::string& codes) {
    if (functionType == function::Empty)
        return {};
    // For code functions the tag comes from the first four characters as a step code, and StrToInt
    // throws if they are not a number. Macro, game button, Off, Reserved and entries whose first
    // step plays as nothing check only their type.
    const bool codeItem = functionType != function::Macro && functionType != function::GameButton &&
                          functionType != function::Off && functionType != function::Reserved &&
                          !FirstStepPlaysAsNothing(codes);
    return checkTags(functionType,
                     codeItem ? std::optional<int>(StrToInt(codes.substr(0, 4))) : std::nullopt);
}

std::vector<int> JogCheckTags(int functionType, const std::string& codes) {
    if (functionType == function::Empty)
        return {};
    // Only scroll and pointer read a code, and the whole string must be a number, since their
    // codes carry no release part; StrToInt throws otherwise.
    const bool codeItem = (functionType == function::Scroll || functionType == function::Pointer) &&
                          !FirstStepPlaysAsNothing(codes);
    return checkTags(functionType, codeItem ? std::optional<int>(StrToInt(codes)) : std::nullopt);
}

std::vector<int> ShuttleCheckTags(int functionType, const std::string& codes) {
    if (functionType == function::Empty)
        return {};
    // TryStrToInt is used here, so a scroll code that is not a number checks only the type.
    return checkTags(functionType,
                     functionType == function::Scroll && !FirstStepPlaysAsNothing(codes)
                         ? TryStrToInt(codes)
                         : std::nullopt);
}

std::vector<int> JoystickCheckTags(int functionType, const std::string& codes) {
    if (functionType == function::Empty)
        return {};
    // Like the popup, but Reserved also reads a code, and a prefix that is not a number falls back
    // to the type alone.
    const bool codeItem = functionType != function::Macro && functionType != function::GameButton &&
                          functionType != function::Off && !FirstStepPlaysAsNothing(codes);
    return checkTags(functionType, codeItem ? TryStrToInt(codes.substr(0, 4)) : std::nullopt);
}

MacroMenuDialog MacroMenuOpens(int deviceType, int selectedKey) {
    // Only the jog pad's key 60 and the joy pad's keys 58 to 63 open a separate macro menu; every
    // other key gives None.
    if (deviceType == JogPad && selectedKey == 60)
        return MacroMenuDialog::Shuttle;
    if (deviceType == JoyPad && selectedKey >= 58 && selectedKey <= 63)
        return MacroMenuDialog::Joystick;
    return MacroMenuDialog::None;
}

} // namespace designer

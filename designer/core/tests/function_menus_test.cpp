/*
 * Tests for the commands behind the key-function menus and dialogs. Each test fills entries of a
 * KeyAssignments with every field set, runs one command on a key and layer, and then compares the
 * entries on both layers with the KeyChange the command returns. Layer shifts (type 5) span both
 * layers, so most cases check the other layer as well. The last tests cover pure lookups: menu
 * check tags, which dialog the macro menu opens, and how game buttons and pointer steps are shown
 * and stored.
 */
#include "designer/function_dialogs.h"
#include "designer/function_menus.h"

#include <gtest/gtest.h>
#include <memory>

using namespace designer;

namespace {

using Shape = KeyChange::Shape;

class FunctionMenusTest : public ::testing::Test {
protected:
    // Held on the heap and fresh for each test, because TEST_F builds a new fixture every time.
    std::unique_ptr<KeyAssignments> keys = std::make_unique<KeyAssignments>();

    KeyEntry entry(int key, int layer) const { return EntryOf(*keys, key, layer); }
    void put(int key, int layer, const KeyEntry& e) { PutEntry(*keys, key, layer, e); }
    // Dereferences the lookup without a check, so the tag must exist among the main function
    // items.
    const FunctionItem& main(int tag) const { return *FindFunctionItem(MainFunctionItems(), tag); }
};

// Every field set, so that a reset or a copy that misses one shows.
KeyEntry full(int functionType, const std::string& codes, int autoRepeat = 3) {
    // Fields in declaration order: FunctionType, AutoRepeat, TimeDelays, Param, Caption, Codes, as
    // the later checks by name confirm.
    return {functionType, autoRepeat, true, 42, "old caption", codes};
}

} // namespace

TEST_F(FunctionMenusTest, ResetEmptiesSingleFunctionsAndALayerShiftOnTheOtherLayer) {
    struct Case {
        int current;
        int other;
        bool currentEmptied;
        bool otherEmptied;
    };
    // Resetting empties types 2, 5, 6, 9, 12 and 13 on the current layer but keeps 0, 1 and 8. The
    // other layer is emptied only when it holds a layer shift, type 5.
    const Case cases[] = {
        {0, 0, false, false}, {1, 0, false, false}, {8, 0, false, false}, {2, 0, true, false},
        {9, 1, true, false},  {6, 11, true, false}, {12, 0, true, false}, {13, 3, true, false},
        {1, 5, false, true},  {0, 5, false, true},  {5, 5, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " / " + std::to_string(c.other));
        // Every case runs once from each layer, with 1 - layer as the other layer.
        for (int layer : {0, 1}) {
            put(4, layer, full(c.current, "0004,"));
            put(4, 1 - layer, full(c.other, "7000"));
            put(5, 1 - layer, full(5, "7000")); // another key is never touched
            ResetKeyFunction(*keys, 4, layer);
            EXPECT_EQ(entry(4, layer) == KeyEntry{}, c.currentEmptied);
            // An entry that is not emptied must stay whole, not partly reset.
            EXPECT_EQ(entry(4, layer) == full(c.current, "0004,"), !c.currentEmptied);
            EXPECT_EQ(entry(4, 1 - layer) == KeyEntry{}, c.otherEmptied);
            EXPECT_EQ(entry(5, 1 - layer), full(5, "7000"));
        }
    }
}

TEST_F(FunctionMenusTest, GuardLeavesAKeyHoldingTheBareCodeAlone) {
    struct Case {
        int tag;
        std::string held;
        bool written;
    };
    // The guard skips the write for tags 35, 50, 46 and 13 when the key already holds exactly the
    // item's code. It never matches a code with a release part or a different string.
    const Case cases[] = {
        {35, "3500", false},       // Double Click again
        {50, "5000", false},       // a scroll leaf again
        {46, "4600", false},       // Clip again
        {13, "8000", false},       // LCD Backspace again
        {32, "3200,/,3200", true}, // a code with a release part never matches
        {45, "4500,/,4500", true}, // Copy
        {74, "7400,/,7400", true}, // backlight
        {47, "4700", true},        // Protected Clip is not guarded
        {51, "5000", true},        // another code
        {50, "5000,/,5000", true}, // the guard compares the whole string
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const KeyEntry held = full(1, c.held);
        put(9, 0, held);
        const FunctionItem& item = main(c.tag);
        // Device type 1, key 9, layer 0, with the item's own hint as its caption.
        const KeyChange change = AssignFunction(*keys, 1, 9, 0, item, item.hint);
        EXPECT_EQ(change.modified, c.written);
        if (c.written) {
            EXPECT_EQ(entry(9, 0).Codes, item.codes);
            EXPECT_EQ(entry(9, 0).Caption, item.hint);
            EXPECT_EQ(entry(9, 0).Param, 0);
            EXPECT_FALSE(entry(9, 0).TimeDelays);
            // A write replaces Codes and Caption, clears Param and TimeDelays, and returns the
            // hint in both caption fields.
            EXPECT_EQ(change, (KeyChange{true, Shape::Filled, item.hint, item.hint}));
        } else {
            EXPECT_EQ(entry(9, 0), held);
            // A guarded key returns a default KeyChange, with nothing modified.
            EXPECT_EQ(change, KeyChange{});
        }
    }
}

TEST_F(FunctionMenusTest, ScrollOnTheJogDirectionsNeverRepeats) {
    struct Case {
        int deviceType;
        int key;
        std::string held;
        int autoRepeat;
    };
    // Only on device type 4 do keys 58 and 59 end with AutoRepeat 0; every other case ends with 1.
    const Case cases[] = {
        {4, 58, "", 0}, {4, 59, "", 0}, {4, 57, "", 1},
        {3, 58, "", 1}, {1, 59, "", 1}, {4, 58, "5000", 0}, // also when the guard matched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.deviceType) + " key " + std::to_string(c.key));
        put(c.key, 1, full(9, c.held, 1));
        AssignFunction(*keys, c.deviceType, c.key, 1, main(50), "Scroll Up");
        EXPECT_EQ(entry(c.key, 1).AutoRepeat, c.autoRepeat);
        EXPECT_EQ(entry(c.key, 1).Codes, "5000");
    }
}

TEST_F(FunctionMenusTest, LayerShiftIsWrittenOnBothLayersEvenWhenTheGuardMatched) {
    for (int layer : {0, 1}) {
        SCOPED_TRACE(layer);
        // A first choice writes both layers.
        put(3, layer, full(2, "3200,/,3200"));
        put(3, 1 - layer, full(1, "0004,"));
        // Tag 70 writes the same type 5 entry onto both layers, replacing a mouse click on this
        // layer and a macro on the other.
        KeyChange change = AssignFunction(*keys, 1, 3, layer, main(70), "Layer Toggle");
        const KeyEntry toggle{5, 0, false, 0, "Layer Toggle", "7000"};
        EXPECT_EQ(entry(3, layer), toggle);
        EXPECT_EQ(entry(3, 1 - layer), toggle);
        EXPECT_EQ(change, (KeyChange{true, Shape::Filled, "Layer Toggle", "Layer Toggle"}));

        // Again: this layer is left alone, the other is written and the layout is modified.
        put(3, layer, full(1, "7000"));
        put(3, 1 - layer, KeyEntry{});
        // This layer already holds "7000", so the guard leaves it, while the other layer is still
        // written: modified is true but both caption fields are empty.
        change = AssignFunction(*keys, 1, 3, layer, main(70), "Layer Toggle");
        EXPECT_EQ(entry(3, layer), full(1, "7000"));
        EXPECT_EQ(entry(3, 1 - layer), (KeyEntry{5, 0, false, 0, "Layer Toggle", "7000"}));
        EXPECT_EQ(change, (KeyChange{true, Shape::Filled, std::nullopt, std::nullopt}));
    }
}

TEST_F(FunctionMenusTest, ASingleFunctionEmptiesALayerShiftOnTheOtherLayer) {
    // A momentary layer shift assigned on layer 1 also lands on layer 0.
    AssignFunction(*keys, 1, 6, 1, main(71), "Momentary Layer Shift");
    ASSERT_EQ(entry(6, 0).FunctionType, 5);
    // A single function on layer 0 then empties the layer shift it finds on layer 1.
    AssignFunction(*keys, 1, 6, 0, main(51), "Scroll Down");
    EXPECT_EQ(entry(6, 1), KeyEntry{});
    EXPECT_EQ(entry(6, 0).Codes, "5100");
}

TEST_F(FunctionMenusTest, DialogItemsBackUpTheWholeEntryBeforeTheReset) {
    // A joystick direction keeps an interval in AutoRepeat: the backup must not cut it.
    const KeyEntry held = full(9, "5000", 37);
    put(60, 0, held);
    // The backup is the whole entry, AutoRepeat 37 included, and the key is emptied after it is
    // taken.
    EXPECT_EQ(BeginDialog(*keys, 60, 0), held);
    EXPECT_EQ(entry(60, 0), KeyEntry{});

    // A macro stays for the editor.
    put(61, 0, full(1, "0004,1004,"));
    // A macro (type 1) is returned and left in place, so the editor opens on its steps.
    EXPECT_EQ(BeginDialog(*keys, 61, 0), full(1, "0004,1004,"));
    EXPECT_EQ(entry(61, 0), full(1, "0004,1004,"));
}

TEST_F(FunctionMenusTest, PointerItemsWriteTheBareCodeAndLeaveTheStepToTheDialog) {
    const KeyEntry held = full(1, "0004,", 1);
    put(2, 0, held);
    KeyEntry backup;
    const FunctionItem& up = main(38);
    // The key becomes type 11 with the bare code and the hint as caption. The old entry goes into
    // backup, so a cancelled dialog can put it back.
    const KeyChange change = BeginPointer(*keys, 2, 0, up, up.hint, backup);
    EXPECT_EQ(backup, held);
    // A macro is not reset: Param and TimeDelays stay for the dialog to complete.
    EXPECT_EQ(entry(2, 0), (KeyEntry{11, 1, true, 42, "Mouse Pointer Up", "3800"}));
    // Not counted as modified yet, and the shape is left unchanged until the dialog completes.
    EXPECT_EQ(change, (KeyChange{false, Shape::Unchanged, "Mouse Pointer Up", std::nullopt}));

    const FunctionItem& jogUp = *FindFunctionItem(JogFunctionItems(), 38);
    // The jog version of the same tag on key 58 sets AutoRepeat to 0, even though the key started
    // empty.
    BeginPointer(*keys, 58, 0, jogUp, jogUp.hint, backup);
    EXPECT_EQ(entry(58, 0).AutoRepeat, 0);
    EXPECT_EQ(entry(58, 0).Codes, "3800");
}

TEST_F(FunctionMenusTest, SameAsGreenCopiesGreenOntoRedFromEitherLayer) {
    for (int layer : {0, 1}) {
        SCOPED_TRACE(layer);
        const KeyEntry green = full(2, "3200,/,3200");
        put(7, 0, green);
        put(7, 1, full(5, "7000")); // no reset: the copy simply replaces it
        // Layer 0 is copied onto layer 1 whichever layer is passed, and the green entry's caption
        // comes back in both caption fields.
        const KeyChange change = SameAsGreen(*keys, 7, layer);
        EXPECT_EQ(entry(7, 0), green);
        EXPECT_EQ(entry(7, 1), green);
        EXPECT_EQ(change, (KeyChange{true, Shape::Filled, "old caption", "old caption"}));
    }
}

TEST_F(FunctionMenusTest, ClearEmptiesTheEntryAndALayerShiftOnTheOtherLayer) {
    put(8, 0, full(1, "0004,"));
    put(8, 1, full(5, "7000"));
    // The layer shift on layer 1 is emptied along with the key's own entry.
    EXPECT_EQ(ClearKey(*keys, 8, 0), (KeyChange{true, Shape::Unfilled, "", std::nullopt}));
    EXPECT_EQ(entry(8, 0), KeyEntry{});
    EXPECT_EQ(entry(8, 1), KeyEntry{});
}

TEST_F(FunctionMenusTest, JogClearKeepsAMacrosDelayAndUnshadesTheWheelOnlyWhenBothAreEmpty) {
    put(58, 0, full(11, "3600", 0));
    put(59, 0, full(1, "0004,", 1));
    put(59, 1, full(9, "5100", 0));
    // Clearing a macro keeps only its Param (42). The key on the other jog direction still holds a
    // function, so the shape stays unchanged.
    KeyChange change = ClearJogKey(*keys, 59, 0);
    EXPECT_EQ(entry(59, 0), (KeyEntry{0, 0, false, 42, "", ""}));
    EXPECT_EQ(entry(58, 0), full(11, "3600", 0));
    EXPECT_EQ(entry(59, 1), full(9, "5100", 0));
    EXPECT_EQ(change, (KeyChange{true, Shape::Unchanged, "", std::nullopt}));

    // Any other function is emptied by the reset, its Param with it.
    change = ClearJogKey(*keys, 58, 0);
    EXPECT_EQ(entry(58, 0), KeyEntry{});
    EXPECT_EQ(change.shape, Shape::Unfilled);
}

TEST_F(FunctionMenusTest, CheckMarksWhenAMenuOpens) {
    struct Case {
        const char* name;
        int functionType;
        std::string codes;
        std::vector<int> popup;
        std::vector<int> jog;
    };
    // For functions named by a code, the tag is the code's number divided by 100 (5300 gives 53),
    // followed by the type. The jog menu drops that tag for clicks, LCD functions and joystick
    // axes.
    const std::vector<Case> cases = {
        {"empty", 0, "", {}, {}},
        {"mouse click", 2, "3200,/,3200", {32, 2}, {2}},
        {"scroll", 9, "5300", {53, 9}, {53, 9}},
        {"pointer", 11, "3700", {37, 11}, {37, 11}},
        {"macro", 1, "0004,", {1}, {1}},
        {"game controller button", 6, "6001,/,6001", {6}, {6}},
        {"off", 8, "", {8}, {8}},
        {"type 12", 12, "", {12}, {12}},
        {"LCD Clear All", 13, "8001", {80, 13}, {13}},
        {"joystick axis loaded from a file", 7, "4000", {40, 7}, {7}},
        // A hand-edited number beyond the step codes plays as nothing and names no item.
        {"scroll beyond the step codes", 9, "500000", {9}, {9}},
        {"click beyond the step codes", 2, "32000,/,32000", {2}, {2}},
        {"negative", 9, "-100", {9}, {9}},
        {"negative before steps", 2, "-1,0009,1009,", {2}, {2}},
    };
    // A number outside the step codes names no item, so only the function type is checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PopupCheckTags(c.functionType, c.codes), c.popup);
        EXPECT_EQ(JogCheckTags(c.functionType, c.codes), c.jog);
    }
    // The joystick's and the shuttle's dialogs read the code the same way.
    EXPECT_EQ(JoystickCheckTags(9, "5300"), (std::vector<int>{53, 9}));
    EXPECT_EQ(JoystickCheckTags(9, "530000"), (std::vector<int>{9}));
    EXPECT_EQ(ShuttleCheckTags(9, "5300"), (std::vector<int>{53, 9}));
    EXPECT_EQ(ShuttleCheckTags(9, "530000"), (std::vector<int>{9}));
    // The item named by the code needs a number there.
    EXPECT_THROW(PopupCheckTags(2, "x"), std::invalid_argument);
    EXPECT_THROW(JogCheckTags(9, "5000,/,5000"), std::invalid_argument);
}

TEST(FunctionMenuTables, MacroMenuOpensTheShuttleOrJoystickDialog) {
    struct Case {
        int deviceType;
        int key;
        MacroMenuDialog dialog;
    };
    // Device type 4 opens the shuttle dialog only from key 60. Type 3 opens the joystick dialog
    // from keys 58 and 63 but not from 57 or 64, and type 1 opens none.
    const Case cases[] = {
        {4, 60, MacroMenuDialog::Shuttle},  {4, 58, MacroMenuDialog::None},
        {4, 61, MacroMenuDialog::None},     {3, 58, MacroMenuDialog::Joystick},
        {3, 63, MacroMenuDialog::Joystick}, {3, 57, MacroMenuDialog::None},
        {3, 64, MacroMenuDialog::None},     {1, 60, MacroMenuDialog::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MacroMenuOpens(c.deviceType, c.key), c.dialog)
            << c.deviceType << " key " << c.key;
}

TEST(GameButtonDialog, LinesAndPreselection) {
    const auto& lines = GameButtonLines();
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[0], "Button 1");
    EXPECT_EQ(lines[15], "Button 16");
    EXPECT_EQ(lines[19], "Point of View Hat Left");
    EXPECT_EQ(lines[20], "Joystick +X");
    EXPECT_EQ(lines[25], "Joystick -Z");
    struct Case {
        std::string codes;
        int line;
    };
    // The preselected line is the number of a "60NN,/,60NN" code minus 6001, so "6021,/,6021"
    // gives 20; NN from 01 to 26 maps onto the 26 lines, and anything else gives -1.
    const Case cases[] = {
        {"6021,/,6021", 20},  {"6001,/,6001", 0},
        {"6026,/,6026", 25},  {"6027,/,6027", -1},
        {"6000,/,6000", -1},  {"6001", -1}, // a bare code has no "/"
        {"0004,/,1004,", -1}, {"", -1},
        {"60x1,/,", -1},      {"60010,/,60010", -1}, // beyond the step codes: plays as nothing
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameButtonPreselection(c.codes), c.line) << c.codes;
}

TEST_F(FunctionMenusTest, GameButtonIsWrittenUnlessTheKeyAlreadyHoldsIt) {
    put(12, 1, full(0, "", 1));
    EXPECT_EQ(ChooseGameButton(*keys, 12, 1, 19),
              (KeyChange{true, Shape::Filled, std::nullopt, "Point of View Hat Left"}));
    EXPECT_EQ(entry(12, 1), (KeyEntry{6, 0, false, 0, "Point of View Hat Left", "6020,/,6020"}));

    put(12, 1, KeyEntry{6, 0, false, 0, "my hat", "6020,/,6020"});
    // A key that already holds the button's code is left as it is, its own caption included.
    EXPECT_EQ(ChooseGameButton(*keys, 12, 1, 19), KeyChange{});
    EXPECT_EQ(entry(12, 1).Caption, "my hat");
}

TEST(PointerStepDialog, ShownAndStoredSteps) {
    struct Shown {
        double stored;
        std::string text;
    };
    // 0 shows as the default 5, fractions are cut (7.9 shows as 7), and values above 128 show as
    // 256 minus the value, so 251 shows as 5.
    const Shown shown[] = {{0, "5"},     {5, "5"},     {127, "127"}, {251, "5"},
                           {129, "127"}, {128, "128"}, {255, "1"},   {7.9, "7"}};
    for (const Shown& s : shown)
        EXPECT_EQ(PointerStepText(s.stored), s.text) << s.stored;

    struct Stored {
        std::string codes;
        int n;
        int step;
    };
    // "3600" and "3900" store the step as typed. The other codes in these cases, "3600,/,3600"
    // included, store 256 - n, so 5 becomes 251.
    const Stored stored[] = {{"3600", 5, 5},     {"3900", 127, 127}, {"3700", 5, 251},
                             {"3800", 127, 129}, {"3800", 1, 255},   {"3600,/,3600", 5, 251}};
    for (const Stored& s : stored)
        EXPECT_EQ(StoredPointerStep(s.codes, s.n), s.step) << s.codes << " " << s.n;
}

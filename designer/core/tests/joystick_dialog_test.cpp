/*
 * Tests how the joystick dialog's controls map to the key assignments of the direction keys:
 * repeat intervals, per-key pointer steps and a twist sensitivity shown on a track bar.
 * StoreJoystickSettings writes one layer from those controls. LoadPointerSteps, LoadIntervals and
 * LoadTrackBar read them back, and the round-trip test checks that loading and then storing again
 * gives back the same entries. The axis tests check two things: an axis chosen for one direction
 * key is written to its pair partner too, and it is taken off the partner when the key gives it
 * up. Most tests also check that work on one layer leaves the other layer as it was.
 */
#include "designer/joystick_dialog.h"

#include <gtest/gtest.h>
#include <memory>

using namespace designer;

namespace {

// Each test gets an empty KeyAssignments and zeroed PointerSteps; the helpers read and write one
// entry or one step by key number and layer.
class JoystickSettingsTest : public ::testing::Test {
protected:
    std::unique_ptr<KeyAssignments> keys = std::make_unique<KeyAssignments>();
    PointerSteps steps{};

    KeyEntry entry(int key, int layer = 0) const { return EntryOf(*keys, key, layer); }
    void put(int key, const KeyEntry& e, int layer = 0) { PutEntry(*keys, key, layer, e); }
    // Returns a writable reference at row key - FirstDirection and column layer, with no range
    // check here, so key must lie in FirstDirection..LastDirection.
    int& step(int key, int layer = 0) {
        return steps[static_cast<std::size_t>(key - FirstDirection)]
                    [static_cast<std::size_t>(layer)];
    }
};

} // namespace

TEST_F(JoystickSettingsTest, CloseStoresIntervalsStepsAndSensitivity) {
    struct Stored {
        int key;
        int autoRepeat;
        double param;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<int, KeyEntry>> entries;
        std::vector<std::pair<int, int>> steps;
        JoystickIntervals intervals;
        int trackBar;
        std::vector<Stored> stored;
    };
    const KeyEntry left{11, 1, false, 0, "Mouse Pointer Left", "3700"};
    const KeyEntry yAxis{7, 0, false, 0, "Game Controller - Y axis", "4100"};
    // In these cases each interval position counts 5 in the stored value. An X key with a pointer
    // step stores Param as step × 10000 plus xMax × 5, and AutoRepeat as xMin × 5: step 251 with
    // xMax 5 gives 2510000 + 25 = 2510025, and xMin 10 gives 50. The Y keys store yMax 3 as Param
    // 15 and yMin 20 as AutoRepeat 100. The twist keys 59 and 61 take the pointer step as
    // AutoRepeat and the negated track bar as Param, so -4 stores 4.
    const Case cases[] = {
        {"a left step of 5 at 0.25 s; the empty partner keeps its Param",
         {{58, left}, {62, {0, 0, false, 7, "", ""}}},
         {{58, 251}},
         {5, 10, 0, 10},
         TrackBarStart,
         {{58, 50, 2510025}, {62, 50, 7}}},
        {"an empty layout at the start values: every axis key repeats at 0.50 s",
         {},
         {},
         {},
         TrackBarStart,
         {{58, 50, 0}, {60, 50, 0}, {62, 50, 0}, {63, 50, 0}, {59, 0, 10}, {61, 0, 10}}},
        {"the Y row into both axis keys",
         {{60, yAxis}, {63, yAxis}},
         {},
         {0, 10, 3, 20},
         TrackBarStart,
         {{60, 100, 15}, {63, 100, 15}, {58, 50, 0}}},
        {"the twist keys: the sensitivity into Param, the pointer step into AutoRepeat",
         {{61, {11, 1, false, 0, "Mouse Pointer Down", "3900"}}},
         {{61, 3}, {59, 253}},
         {},
         -4,
         {{59, 253, 4}, {61, 3, 4}}},
        {"the track bar's left end stores the largest sensitivity",
         {},
         {},
         {},
         -255,
         {{59, 0, 255}, {61, 0, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys and steps are reset for each case so the previous case's values cannot satisfy this
        // one's expectations.
        keys->clear();
        steps = {};
        for (const auto& [key, e] : c.entries)
            put(key, e);
        for (const auto& [key, s] : c.steps)
            step(key) = s;
        // Only layer 0 is stored; the loop after the expectations checks that every direction key
        // on layer 1 is still a default entry.
        StoreJoystickSettings(*keys, 0, c.intervals, c.trackBar, steps);
        for (const Stored& s : c.stored) {
            EXPECT_EQ(entry(s.key).AutoRepeat, s.autoRepeat) << s.key;
            EXPECT_EQ(entry(s.key).Param, s.param) << s.key;
        }
        // The other layer is never touched.
        for (int key = FirstDirection; key <= LastDirection; ++key)
            EXPECT_EQ(entry(key, 1), KeyEntry{}) << key;
    }
}

// LoadIntervals reads the X row from key 62 alone; key 58 holds values that would give other
// results if they were read. Param 50025 splits into step 5 and remainder 25, so xMax is 5.
// AutoRepeat 50 gives xMin 10, while 0 and 3 fall back to 10. 6005 and 9999 clamp to 1200, and
// negative values give 0. With no Y entries the Y row is 0 and 10.
TEST_F(JoystickSettingsTest, ShowingLoadsTheRowsFromTheirPositiveKeys) {
    struct Case {
        int autoRepeat;
        double param;
        int xMax;
        int xMin;
    };
    const Case cases[] = {
        {0, 0, 0, 10},            // nothing stored: 0 and the 0.50 s default
        {50, 50025, 5, 10},       // 0.25 s above a pointer step of 5
        {3, 0, 0, 10},            // 1 to 4 is below one step: 0.50 s
        {4, 2510000, 0, 10},      // a step of 251 and no interval
        {5, 0, 0, 1},             // the smallest interval
        {6005, 9999, 1200, 1200}, // beyond the spinners: their ends
        {-10, -50, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.autoRepeat) + " / " + std::to_string(c.param));
        keys->clear();
        put(62, {11, c.autoRepeat, false, c.param, "", "3600"});
        put(58, {11, 99, false, 990099, "", "3700"}); // the negative key is not read
        // The steps are loaded first because LoadIntervals takes them as an argument.
        LoadPointerSteps(*keys, 0, steps);
        const JoystickIntervals loaded = LoadIntervals(*keys, 0, steps);
        EXPECT_EQ(loaded.xMax, c.xMax);
        EXPECT_EQ(loaded.xMin, c.xMin);
        EXPECT_EQ(loaded.yMax, 0);
        EXPECT_EQ(loaded.yMin, 10);
    }
}

TEST_F(JoystickSettingsTest, OpeningAndClosingKeepsWhatTheDialogStored) {
    // As "Close" left them on Red: both X keys with a pointer step, the Y pair an axis, the
    // twists a sensitivity of 30 and pointer steps in AutoRepeat. Green has other values.
    const std::vector<std::pair<int, KeyEntry>> stored = {
        {58, {11, 60, false, 2510025, "Mouse Pointer Left", "3700"}},
        {62, {11, 60, false, 50025, "Mouse Pointer Right", "3600"}},
        {60, {7, 100, false, 40, "Game Controller - Y axis", "4100"}},
        {63, {7, 100, false, 40, "Game Controller - Y axis", "4100"}},
        {59, {11, 251, false, 30, "Mouse Pointer Left", "3700"}},
        {61, {9, 0, false, 30, "Scroll Up", "5000"}},
    };
    for (const auto& [key, e] : stored) {
        put(key, e, 1);
        put(key, {1, 1, true, 12, "green", "0004,"}, 0);
    }
    LoadPointerSteps(*keys, 1, steps);
    EXPECT_EQ(step(58, 1), 251);
    EXPECT_EQ(step(62, 1), 5);
    EXPECT_EQ(step(59, 1), 251);
    EXPECT_EQ(step(61, 1), 0);
    EXPECT_EQ(step(58, 0), 0); // only the layer shown is loaded
    EXPECT_EQ(LoadIntervals(*keys, 1, steps), (JoystickIntervals{5, 12, 8, 20}));
    EXPECT_EQ(LoadTrackBar(*keys, 1), -30);
    // Storing exactly what was loaded must give back equal entries on layer 1 and leave every
    // layer 0 entry as it was.
    StoreJoystickSettings(*keys, 1, LoadIntervals(*keys, 1, steps), -30, steps);
    for (const auto& [key, e] : stored) {
        EXPECT_EQ(entry(key, 1), e) << key;
        EXPECT_EQ(entry(key, 0), (KeyEntry{1, 1, true, 12, "green", "0004,"})) << key;
    }
}

// LoadTrackBar reads Param of key 59 on the given layer. 0 gives no position; other values are
// negated and clamped at -255. A negative Param gives 0, and 12.7 truncates to -12. Layer 0 is
// never set, so it always gives no position.
TEST(JoystickTrackBar, LoadedFromTheCounterClockwiseTwist) {
    auto keys = std::make_unique<KeyAssignments>();
    const std::pair<double, std::optional<int>> cases[] = {
        {0, std::nullopt}, {10, -10}, {255, -255}, {300, -255}, {-5, 0}, {12.7, -12}};
    for (const auto& [param, position] : cases) {
        keys->Param[static_cast<std::size_t>(elementIndex(59, 1))] = param;
        EXPECT_EQ(LoadTrackBar(*keys, 1), position) << param;
        EXPECT_EQ(LoadTrackBar(*keys, 0), std::nullopt);
    }
}

// IntervalPosition turns typed seconds into spinner positions of 0.05 s each (0.5 → 10, 1.25 → 25,
// spaces allowed) and clamps them to 0..1200. It gives no value for text that is not a plain
// number (a comma, letters, empty) or whose position count does not fit 16 bits: 1638.35 → 32767
// clamps to 1200, 1638.4 → 32768 is rejected, and -1638.4 → -32768 clamps to 0.
TEST(JoystickIntervalBox, TypedSecondsBecomeASpinnerPosition) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"0.5", 10},
        {" 1.25 ", 25},
        {"0.07", 1},
        {"0.03", 1},
        {"0.025", 0},
        {"100", 1200},
        {"-1", 0},
        {"1e1", 200},
        {"1638.35", 1200},
        {"1638.4", std::nullopt}, // 32768 steps do not fit 16 bits
        {"-1638.4", 0},
        {"-1638.45", std::nullopt},
        {"abc", std::nullopt},
        {"0,5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, position] : cases)
        EXPECT_EQ(IntervalPosition(text), position) << '"' << text << '"';
}

TEST(JoystickAxes, AnAxisGoesToAPairAndLeavesItAsAPair) {
    auto keys = std::make_unique<KeyAssignments>();
    auto entry = [&](int key) { return EntryOf(*keys, key, 1); };
    const KeyEntry scroll{9, 1, false, 0, "Scroll Up", "5000"};
    PutEntry(*keys, 58, 1, scroll);
    PutEntry(*keys, 62, 1, {11, 1, true, 50025, "Mouse Pointer Right", "3600"});

    // Key 58 holds no axis and "4000" is unused, so the user is asked about both keys.
    // AssignAxisPair then writes the same axis entry, with AutoRepeat and Param 0, to 58 and its
    // partner 62.
    EXPECT_EQ(CheckAxisChoice(*keys, 58, 1, "4000"), AxisChoice::AskBoth);
    const KeyChange change = AssignAxisPair(*keys, 58, 1, "4000", "Game Controller - X axis");
    EXPECT_TRUE(change.modified);
    EXPECT_EQ(change.shape, KeyChange::Shape::Filled);
    for (int key : {58, 62})
        EXPECT_EQ(entry(key), (KeyEntry{7, 0, false, 0, "Game Controller - X axis", "4000"}));
    EXPECT_EQ(CheckAxisChoice(*keys, 58, 1, "4000"), AxisChoice::AlreadyHeld);
    EXPECT_EQ(CheckAxisChoice(*keys, 62, 1, "4000"), AxisChoice::AlreadyHeld);
    // Once the pair holds the axis, every other direction key on layer 1 sees it as taken, while
    // layer 0 is still free.
    for (int key : {59, 60, 61, 63})
        EXPECT_EQ(CheckAxisChoice(*keys, key, 1, "4000"), AxisChoice::HeldElsewhere) << key;
    EXPECT_EQ(CheckAxisChoice(*keys, 58, 0, "4000"), AxisChoice::AskBoth); // Green is free

    // A direction that gives its axis up takes its partner's with it; one that keeps it (a
    // cancelled dialog) or held none leaves the partner alone.
    struct Case {
        int key;
        const char* before;
        KeyEntry now;
        KeyEntry partner;
        bool released;
    };
    const KeyEntry x{7, 0, false, 0, "X", "4000"};
    const KeyEntry z{7, 0, false, 0, "Z", "4200"};
    // In these cases the partner is cleared only when the key no longer holds the code in before
    // and the partner holds that same code. A key that still holds it, a before code the partner
    // lacks, or a partner with another axis or no axis leaves the partner as it was.
    const Case cases[] = {
        {58, "4000", scroll, x, true},
        {62, "4000", KeyEntry{}, x, true},
        {59, "4200", scroll, z, true},
        {58, "4000", x, x, false},
        {58, "5000", KeyEntry{}, x, false},
        {58, "4000", scroll, {7, 0, false, 0, "Y", "4100"}, false},
        {58, "4000", scroll, scroll, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.key) + " held " + c.before);
        PutEntry(*keys, c.key, 1, c.now);
        PutEntry(*keys, PairPartner(c.key), 1, c.partner);
        // The partner's layer 0 copy shows that a release touches only the layer it is given.
        PutEntry(*keys, PairPartner(c.key), 0, c.partner);
        EXPECT_EQ(ReleaseAxisPartner(*keys, c.key, 1, c.before), c.released);
        EXPECT_EQ(entry(PairPartner(c.key)), c.released ? KeyEntry{} : c.partner);
        EXPECT_EQ(EntryOf(*keys, PairPartner(c.key), 0), c.partner);
        EXPECT_EQ(entry(c.key), c.now);
    }
}

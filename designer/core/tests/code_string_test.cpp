#include "designer/code_string.h"
#include "dinput/key_names.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

namespace designer {
namespace {

using tavlo::testing::ScopedEnv;
using Steps = std::vector<std::string>;

TEST(CodeStringTest, SplitAndJoin) {
    struct Case {
        const char* codes;
        Steps press;
        Steps release;
        const char* joined;
    };
    const Case cases[] = {
        {"", {}, {}, ""},
        {"/,0004,", {}, {"0004,"}, "/,0004,"},
        {"0004,1004,", {"0004,", "1004,"}, {}, "0004,1004,"},
        {"0004,1004,/,0005,1005,",
         {"0004,", "1004,"},
         {"0005,", "1005,"},
         "0004,1004,/,0005,1005,"},
        // Single functions: the last token of a part may lack its ",".
        {"7100,/,7100", {"7100,"}, {"7100"}, "7100,/,7100"},
        {"3500", {"3500"}, {}, "3500"},
        // Blanks and control characters around tokens are dropped.
        {" 0004, 1004,", {"0004,", "1004,"}, {}, "0004,1004,"},
        {"\t0004,\r\n/, 20050 ,  ", {"0004,"}, {"20050 ,"}, "0004,/,20050 ,"},
        // An empty release part is lost.
        {"0004,/,", {"0004,"}, {}, "0004,"},
        {"0004/", {"0004"}, {}, "0004"},
        // Only the first "/" divides; the character after it is skipped whatever it is.
        {"0004/x0005,", {"0004"}, {"0005,"}, "0004/,0005,"},
        {"1,/,2/,3", {"1,"}, {"2/,", "3"}, "1,/,2/,3"},
        // A lone "," is a token of its own and keeps its place.
        {"0004,,1004,", {"0004,", ",", "1004,"}, {}, "0004,,1004,"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("codes \"") + c.codes + "\"");
        const StepLists lists = SplitCodeString(c.codes);
        EXPECT_EQ(lists.pressSteps, c.press);
        EXPECT_EQ(lists.releaseSteps, c.release);
        EXPECT_EQ(JoinCodeString(lists), c.joined);
    }
}

TEST(CodeStringTest, ClassifiesTokens) {
    struct Case {
        const char* token;
        StepKind kind;
        unsigned usage = 0;
        unsigned scan = 0;
        unsigned hundredths = 0;
        unsigned lcdCode = 0;
    };
    const Case cases[] = {
        {"0004,", StepKind::KeyDown, 4, 0x1E},
        {"1004", StepKind::KeyUp, 4, 0x1E},
        {"0050,", StepKind::KeyDown, 0x32, 0x2B},
        {"1231,", StepKind::KeyUp, 231, 0xDC},
        {"0232,", StepKind::KeyDown, 232, 0}, // beyond the usage table
        {"0999,", StepKind::KeyDown, 999, 0},
        {"0102,", StepKind::KeyDown, 0x66, 0}, // a usage without a scan code
        {"04", StepKind::KeyDown, 4, 0x1E},
        {"00041,", StepKind::KeyDown, 4, 0x1E}, // only three digits count
        {"20050,", StepKind::Pause, 0, 0, 50},
        {"26000", StepKind::Pause, 0, 0, 6000},
        {"8002,", StepKind::LcdStep, 0, 0, 0, 8002},
        {"8007", StepKind::LcdStep, 0, 0, 0, 8007},
        {"20000,", StepKind::Pause, 0, 0, 0},
        {"29999,", StepKind::Pause, 0, 0, 9999},
        // Digits that are not a number.
        {"0", StepKind::NotANumber},
        {"0a04,", StepKind::NotANumber},
        {"1 04,", StepKind::NotANumber},
        {"2", StepKind::NotANumber},
        {"2x50,", StepKind::NotANumber},
        {"2-005,", StepKind::NotANumber},
        // Numbers that are no step codes play as nothing, whatever their first digits say:
        // only 20000..29999 are pauses, and nothing beyond 29999 is a step.
        {"2050,", StepKind::Other},
        {"200500,", StepKind::Other},
        {"0004000000,", StepKind::Other},
        {"10040,", StepKind::KeyUp, 4, 0x1E}, // a step code: read as the editor always has
        {"100400,", StepKind::Other},
        {"80020,", StepKind::Other},
        {"80070000000000000000000,", StepKind::Other},
        {"-1,", StepKind::Other},
        {"30000", StepKind::Other},
        {"65535,", StepKind::Other},
        // Not macro steps.
        {"8000", StepKind::Other},
        {"8001,", StepKind::Other},
        {"80", StepKind::Other},
        {"7100", StepKind::Other},
        {"3500,", StepKind::Other},
        {",", StepKind::Other},
        {"", StepKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("token \"") + c.token + "\"");
        const StepToken t = ClassifyToken(c.token);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.usage, c.usage);
        EXPECT_EQ(t.scan, c.scan);
        EXPECT_EQ(t.hundredths, c.hundredths);
        EXPECT_EQ(t.lcdCode, c.lcdCode);
    }
}

// The step list as the editor shows it: a US layout and the keyboard device's names.
class StepLineTest : public ::testing::Test {
protected:
    ScopedEnv layout_{"XKB_DEFAULT_LAYOUT", "us"};
    KeyNameSource names_ = [](std::uint8_t scan) { return dinput::keyboardObjectName(scan); };
};

TEST_F(StepLineTest, LineTextOfEachKind) {
    struct Case {
        const char* token;
        const char* off; // "Codes On" unchecked
        const char* on;  // checked
    };
    const Case cases[] = {
        {"0004,", "a [Down]", "004, a [Down]"},
        {"1004,", "a [Up]", "004, a [Up]"},
        {"0040,", "Enter [Down]", "040, Enter [Down]"},
        {"1225,", "Left Shift [Up]", "225, Left Shift [Up]"},
        {"0057", "Caps Lock [Down]", "057, Caps Lock [Down]"},
        {"0082", "Up [Down]", "082, Up [Down]"},
        // Non-US "#" shares the backslash key and shows the backslash's usage.
        {"0050,", "\\ [Down]", "049, \\ [Down]"},
        // No scan code: no number and no name.
        {"0102,", " [Down]", "000,  [Down]"},
        {"1132,", " [Up]", "000,  [Up]"},
        {"0999,", " [Down]", "000,  [Down]"},
        {"20050,", "0.50 [sec]", "0.50 [sec]"},
        {"20000,", "0.00 [sec]", "0.00 [sec]"},
        {"20205,", "2.05 [sec]", "2.05 [sec]"},
        {"26000,", "60.00 [sec]", "60.00 [sec]"},
        {"8002,", "Hold", "Hold"},
        {"8003,", "Send", "Send"},
        {"8004,", "Beep", "Beep"},
        {"8005,", "Display", "Display"},
        {"8006,", "Clear Display", "Clear Display"},
        {"8007,", "Display Once", "Display Once"},
        {"7100", "7100", "7100"},
        {"8001,", "8001", "8001"},
        {"0a04,", "0a04 [not a number]", "0a04 [not a number]"},
        {"2", "2 [not a number]", "2 [not a number]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("token \"") + c.token + "\"");
        EXPECT_EQ(StepLineText(c.token, false, names_), c.off);
        EXPECT_EQ(StepLineText(c.token, true, names_), c.on);
    }
}

TEST_F(StepLineTest, ListShowsOneLinePerStepThenAnEmptyLine) {
    EXPECT_EQ(StepListLines(SplitCodeString("").pressSteps, false, names_), Steps{""});
    const StepLists lists = SplitCodeString("0004,20050,0a,/,8002,");
    EXPECT_EQ(StepListLines(lists.pressSteps, false, names_),
              (Steps{"a [Down]", "0.50 [sec]", "0a [not a number]", ""}));
    EXPECT_EQ(StepListLines(lists.releaseSteps, false, names_), (Steps{"Hold", ""}));
}

TEST_F(StepLineTest, CharacterFollowsTheKeyboardLayout) {
    ScopedEnv german("XKB_DEFAULT_LAYOUT", "de");
    EXPECT_EQ(StepLineText("0028,", false, names_), "z [Down]");     // usage of Y
    EXPECT_EQ(StepLineText("0029,", true, names_), "029, y [Down]"); // usage of Z
    EXPECT_EQ(StepLineText("0045,", false, names_), "\xDF [Down]");  // usage of "-"
}

TEST_F(StepLineTest, KeyNamesComeFromTheDevice) {
    // Printable keys take the layout's character, whatever the device calls them.
    const KeyNameSource other = [](std::uint8_t) { return std::string("Name"); };
    EXPECT_EQ(KeyDisplayName(0x1E, other), "a");
    EXPECT_EQ(KeyDisplayName(0x1C, other), "Name");
    // Without an open device a named key has no name.
    EXPECT_EQ(KeyDisplayName(0x1C, nullptr), "");
    EXPECT_EQ(KeyDisplayName(0x1E, nullptr), "a");
    EXPECT_EQ(StepLineText("0040,", false, nullptr), " [Down]");
    // Captured keys beyond the tables (power, media) are no key.
    EXPECT_EQ(KeyDisplayName(0xDE, other), "");
    EXPECT_EQ(KeyDisplayName(0xFF, other), "");
}

TEST(TokenTest, WritesKeyAndPauseTokens) {
    struct Case {
        std::string token;
        const char* expected;
    };
    const Case cases[] = {
        {KeyToken(0x1E, true), "0004,"},  {KeyToken(0x1E, false), "1004,"},
        {KeyToken(0x1C, true), "0040,"},  {KeyToken(0x2B, true), "0049,"},
        {KeyToken(0xDC, false), "1231,"}, {KeyToken(0xC5, true), "0072,"},
        {KeyToken(0x54, true), "0000,"},  {KeyToken(0xDE, true), "0000,"},
        {KeyToken(0xFF, false), "1000,"}, {PauseToken(0), "20000,"},
        {PauseToken(5), "20005,"},        {PauseToken(200), "20200,"},
        {PauseToken(6000), "26000,"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.token, c.expected);
}

TEST(TokenTest, WrittenTokensReadBack) {
    for (unsigned scan = 0; scan < 222; ++scan) {
        const StepToken down = ClassifyToken(KeyToken(scan, true));
        const StepToken up = ClassifyToken(KeyToken(scan, false));
        EXPECT_EQ(down.kind, StepKind::KeyDown);
        EXPECT_EQ(up.kind, StepKind::KeyUp);
        // Every key with a usage reads back as itself; the others as no key.
        EXPECT_EQ(down.scan, down.usage ? scan : 0u) << "scan " << scan;
        EXPECT_EQ(up.scan, down.scan);
    }
    EXPECT_EQ(ClassifyToken(PauseToken(1234)).hundredths, 1234u);
}

} // namespace
} // namespace designer

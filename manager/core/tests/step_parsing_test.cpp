/*
 * Checks that ParseCodes splits a comma-separated code field at its "/" token into press and
 * release steps, and that PressEnds reports the same emptiness and first and last press step.
 * Hand-edited text is tolerated: tokens that are not whole numbers are skipped, and numbers
 * outside 0..29999 become the step 65535. One ParsedSteps object is reused for every parse, so
 * each call has to replace what the previous one left.
 */
#include "manager/step_parsing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace manager::test {
namespace {

// Copies the parsed steps through begin and end so they can be compared with an expected vector
// and printed on failure.
std::vector<StepCode> steps(const ParsedSteps& p) {
    return {p.begin(), p.end()};
}

struct ParseCase {
    const char* codes;
    std::vector<StepCode> press;
    std::vector<StepCode> release;
};

TEST(ParseCodes, PressAndReleaseParts) {
    const ParseCase cases[] = {
        {"", {}, {}},
        {"0", {}, {}},
        {"/,", {}, {}},
        {"30,40,", {30, 40}, {}},
        {"30,40", {30, 40}, {}},
        {"4500,/,4500", {4500}, {4500}},
        {"4600", {4600}, {}},
        {"224,4,/,1004,1224,", {224, 4}, {1004, 1224}},
        {" 4, 1004 ,\t5,\r\n", {4, 1004, 5}, {}},
        // A hand-edited token that is no number is left out; the rest still plays.
        {"4,x,5,/,1004,y1,1005,", {4, 5}, {1004, 1005}},
        {"4,,5,", {4, 5}, {}},
        {"abc", {}, {}},
        {"20050,4,", {20050, 4}, {}},
        {"x,4,y,5,z,/,6,", {4, 5}, {6}},
        {",,7,,", {7}, {}},
        {"-1,+2,", {65535, 2}, {}},
        {"- 1, 2 3,+,4", {4}, {}},
        {" 5", {}, {}},
        {"5 ", {}, {}},
        // A number outside the step codes 0..29999 is kept as a step that plays as nothing,
        // whatever its low 16 bits would say (65545 is no key 9, 73538 no LCD Hold).
        {"2147483648,2147483647,-2147483648,-2147483649,", {65535, 65535, 65535, 65535}, {}},
        {"29999,30000,65535,65545,73538,-65527,/,70136,",
         {29999, 65535, 65535, 65535, 65535, 65535},
         {65535}},
        {"99999999999999999999,4", {65535, 4}, {}},
        {"65545", {65535}, {}},
    };
    ParsedSteps p;
    for (const auto& c : cases) {
        ParseCodes(c.codes, MacroPart::Press, p);
        EXPECT_EQ(steps(p), c.press) << "press of \"" << c.codes << '"';
        ParseCodes(c.codes, MacroPart::Release, p);
        EXPECT_EQ(steps(p), c.release) << "release of \"" << c.codes << '"';
        const SequenceEnds ends = PressEnds(c.codes);
        EXPECT_EQ(ends.empty, c.press.empty()) << c.codes;
        if (!c.press.empty()) {
            EXPECT_EQ(ends.first, c.press.front()) << c.codes;
            EXPECT_EQ(ends.last, c.press.back()) << c.codes;
        }
    }
}

TEST(ParseCodes, LongestFieldFitsAndEmptyingOnlyDropsTheCount) {
    std::string codes;
    // Adds "4," while the field stays within 3071 characters, which gives 1535 tokens in 3070
    // characters, so the expected count is 3070 / 2.
    while (codes.size() + 2 <= 3071)
        codes += "4,";
    ParsedSteps p;
    ParseCodes(codes, MacroPart::Press, p);
    EXPECT_EQ(p.count, codes.size() / 2);
    // After 1535 stored steps, a field of only 0 must leave count at zero and first() at 0.
    ParseCodes("0", MacroPart::Press, p);
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.first(), 0);
}

} // namespace
} // namespace manager::test

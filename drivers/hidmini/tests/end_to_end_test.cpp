// Runs the main road's end-to-end script with the real programs of the build.

#include "tavlo/testing/locations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(EndToEnd, AKeyPressOfASimulatedKeypadReachesTheKernelLog) {
    for (const char* program : {"tavlo-kernel", "tavlo-keypad-sim", "tavlo-reg", "Runwright"})
        ASSERT_TRUE(tavlo::testing::builtInBin(program)) << "the main road needs it";
    const std::string script =
        (tavlo::testing::sourceDir() / "drivers/hidmini/tests/key_press_end_to_end.sh").string();
    const std::string command = "bash '" + script + "' '" + tavlo::testing::binDir().string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace

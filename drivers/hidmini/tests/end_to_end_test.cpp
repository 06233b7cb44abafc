// Runs the main road's end-to-end script with the real programs of the build.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

TEST(EndToEnd, AKeyPressOfASimulatedKeypadReachesTheKernelLog) {
    const char* bin = std::getenv("TAVLO_BIN_DIR");
    const char* source = std::getenv("TAVLO_SOURCE_DIR");
    ASSERT_TRUE(bin && source);
    for (const char* program : {"tavlo-kernel", "tavlo-keypad-sim", "tavlo-reg", "Runwright"})
        if (!std::filesystem::exists(std::filesystem::path(bin) / program))
            GTEST_SKIP() << program << " is not built yet: the main road needs it";
    const std::string script =
        std::string(source) + "/drivers/hidmini/tests/key_press_end_to_end.sh";
    const std::string command = "bash '" + script + "' '" + bin + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

} // namespace

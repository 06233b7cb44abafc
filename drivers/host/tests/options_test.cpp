// tavlo-kernel's own options, as a person types them in a shell.

#include "tavlo/testing/locations.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tavlo::testing::readFile;
using tavlo::testing::TempDir;

// --help answers on standard output and succeeds; a wrong option fails with the usage on standard
// error. Neither starts the kernel.
TEST(KernelOptions, HelpSucceedsAndAWrongOptionFails) {
    ASSERT_TRUE(tavlo::testing::builtInBin("tavlo-kernel"));
    const struct {
        std::vector<std::string> arguments;
        int status;
        bool usageOnOutput;
    } cases[] = {
        {{"--help"}, 0, true},
        {{"--log", "--help"}, 0, true},
        {{"--halp"}, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        TempDir dir;
        tavlo::testing::ChildProgram kernel(tavlo::testing::binDir() / "tavlo-kernel", c.arguments,
                                            dir / "out", dir / "err");
        EXPECT_EQ(kernel.exitStatus(10), c.status);
        const std::string out = readFile(dir / "out"), err = readFile(dir / "err");
        const std::string& usage = c.usageOnOutput ? out : err;
        EXPECT_EQ(usage.rfind("usage: tavlo-kernel", 0), 0u) << usage;
        EXPECT_EQ(c.usageOnOutput ? err : out, "");
    }
}

} // namespace

// startup-ratio.sh on a display of its own with no desktop session around it, where a window
// for input only appears beside the programs' windows: it times both programs to the end, and a
// probe that fails ends the run at once with the probe's message.

#include "tavlo/testing/locations.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/temp_dir.h"
#include "tavlo/testing/xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using tavlo::testing::readFile;
using tavlo::testing::TempDir;

class StartupRatioScript : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tavlo::testing::Xvfb::installed())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(tavlo::testing::builtInBin("startup_probe"));
        ASSERT_TRUE(tavlo::testing::builtInBin("tavlo-reg"));
        for (const char* name : {"startup_probe", "tavlo-reg"})
            fs::create_symlink(tavlo::testing::binDir() / name, bin / name);
        fs::create_symlink(helper(), bin / "bare_window");
    }

    static fs::path helper() { return tavlo::testing::testsDir() / "input_only_window"; }

    // Runs the script over `bin` for one round; its exit status, or -1 when it has not ended
    // within 30 s.
    int run() {
        tavlo::testing::ChildProgram script(
            "/bin/bash",
            {(tavlo::testing::sourceDir() / "bench/startup-ratio.sh").string(), bin.str(), "1"},
            dir / "out", dir / "err");
        return script.exitStatus(30);
    }
    std::string out() const { return readFile(dir / "out"); }
    std::string err() const { return readFile(dir / "err"); }

    TempDir dir, bin;
    // The script starts its own X server.
    tavlo::testing::ScopedEnv display{"STARTUP_DISPLAY", ""};
};

TEST_F(StartupRatioScript, TimesBothProgramsPastAWindowForInputOnly) {
    fs::create_symlink(helper(), bin / "Plotwell");
    EXPECT_EQ(run(), 0) << err();
    const std::string figures = out();
    for (const char* line : {"window mapped, best of 1:", "first paint, best of 1:", "ratio "})
        EXPECT_NE(figures.find(line), std::string::npos) << line << " in:\n" << figures;
}

TEST_F(StartupRatioScript, AFailingProbeEndsTheRunWithItsMessage) {
    tavlo::testing::writeFile(bin / "Plotwell",
                              "#!/bin/sh\necho 'Plotwell: no layout today' >&2\nexit 3\n");
    fs::permissions(bin / "Plotwell", fs::perms::owner_all);
    const int status = run();
    EXPECT_GT(status, 0) << "the run did not end within 30 s, or succeeded:\n" << err();
    EXPECT_EQ(out(), "");
    const std::string said = err();
    EXPECT_NE(said.find("Plotwell: no layout today"), std::string::npos) << said;
    EXPECT_NE(said.find("startup_probe: " + (bin / "Plotwell").string() +
                        " ended (exit status 3) before its window showed"),
              std::string::npos)
        << said;
}

} // namespace

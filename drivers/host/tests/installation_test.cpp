#include "kernel_host/installation.h"
#include "tavlo/testing/locations.h"

#include <gtest/gtest.h>

#include <cstdlib>

using kernel_host::InstallationInfo;

namespace {

// The file the build puts beside the programs binds every child of the bus.
TEST(InstallationInfo, TheShippedFileBindsTheBusAndItsThreeChildren) {
    ASSERT_TRUE(tavlo::testing::builtInBin("tavlo-drivers.conf"));
    std::string error;
    auto info =
        InstallationInfo::load((tavlo::testing::binDir() / "tavlo-drivers.conf").string(), &error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->moduleFor({"ROOT\\QVBUS"}), "QvBus");
    EXPECT_EQ(info->moduleFor({"QVBUS\\VID_0D9A&PID_0024"}), "QvJoy");
    EXPECT_EQ(info->moduleFor({"QVBUS\\VID_0D9A&PID_0022"}), "QvMou");
    EXPECT_EQ(info->moduleFor({"QVBUS\\VID_0D9A&PID_0021"}), "QvKbd");
    EXPECT_EQ(info->moduleFor({"QVBUS\\VID_0D9A&PID_0023"}), std::nullopt);
}

TEST(InstallationInfo, MatchesWithoutCaseAndPrefersTheFirstIdThatIsBound) {
    auto info = InstallationInfo::parse(
        "# comment\r\n\r\nbus\\dev_1   Specific\r\nBUS\\GENERIC Generic\r\n");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->moduleFor({"BUS\\DEV_1", "bus\\generic"}), "Specific");
    EXPECT_EQ(info->moduleFor({"BUS\\DEV_2", "bus\\generic"}), "Generic");
    EXPECT_EQ(info->moduleFor({}), std::nullopt);
}

TEST(InstallationInfo, RefusesLinesItCannotTrust) {
    const char* bad[] = {
        "ROOT\\QVBUS\n",             // no module
        "ROOT\\QVBUS QvBus extra\n", // too many words
        "ROOT\\QVBUS ../evil\n",     // a module name that leaves the folder
        "ROOT\\QVBUS Qv.Bus\n",      // nor any other file name
        "A\\B One\na\\b Two\n",      // one ID, two modules
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_FALSE(InstallationInfo::parse(text, &error)) << text;
        EXPECT_NE(error.find("line "), std::string::npos) << text;
    }
    EXPECT_FALSE(InstallationInfo::load("/nonexistent/tavlo-drivers.conf"));
}

} // namespace

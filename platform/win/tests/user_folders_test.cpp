/*
 * Checks that configDir() is the tavlo folder under XDG_CONFIG_HOME and that the call creates it.
 */
#include "tavlo/testing/temp_dir.h"
#include "win/user_folders.h"

#include <gtest/gtest.h>

namespace win {
namespace {

using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;

TEST(UserFoldersTest, ConfigFolderFollowsXdgConfigHome) {
    TempDir tmp;
    ScopedEnv env("XDG_CONFIG_HOME", tmp.str());
    EXPECT_EQ(configDir(), tmp.path() / "tavlo");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "tavlo"));
}

} // namespace
} // namespace win

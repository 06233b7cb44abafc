/*
 * Checks that runtimeDir() is the tavlo folder under XDG_RUNTIME_DIR, created with mode 0700 so
 * that only its owner can use it, and that configDir() is tavlo under XDG_CONFIG_HOME and exists
 * once it has been asked for.
 */
#include "tavlo/testing/temp_dir.h"
#include "win/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace win {
namespace {

using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;

TEST(RuntimeDirTest, PrivateFolderUnderXdgRuntimeDir) {
    TempDir tmp;
    ScopedEnv env("XDG_RUNTIME_DIR", tmp.str());
    const auto dir = runtimeDir();
    EXPECT_EQ(dir, tmp.path() / "tavlo");
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RuntimeDirTest, ConfigFolderFollowsXdgConfigHome) {
    TempDir tmp;
    ScopedEnv env("XDG_CONFIG_HOME", tmp.str());
    EXPECT_EQ(configDir(), tmp.path() / "tavlo");
    EXPECT_TRUE(std::filesystem::is_directory(tmp.path() / "tavlo"));
}

} // namespace
} // namespace win

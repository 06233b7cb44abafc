/*
 * Checks where besideProgram puts a named folder: inside the program folder when that folder may
 * be written, otherwise under the user's data folder, seeded with copies of whatever ships under
 * that name. Each test gets a fresh temporary program folder and an XDG_DATA_HOME pointing into
 * the same temporary tree, so the data folder starts out absent.
 */
#include "tavlo/testing/temp_dir.h"
#include "win/system.h"
#include "win/user_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {

namespace fs = std::filesystem;
using tavlo::testing::readFile;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using tavlo::testing::writeFile;

// A program folder shipping two sample layouts (one in a subfolder) and a data home.
class BesideProgram : public testing::Test {
protected:
    // Makes a shipped sample read-only, so the seeding test can check that the user's copy comes
    // out writable.
    void SetUp() override {
        fs::create_directories(programs / "Plotwell Files" / "More");
        writeFile(programs / "Plotwell Files" / "Pad20Sample.qz1", "shipped pad");
        writeFile(programs / "Plotwell Files" / "More" / "LCDSample.q11", "shipped lcd");
        fs::permissions(programs / "Plotwell Files" / "Pad20Sample.qz1", fs::perms::owner_read);
    }
    TempDir dir;
    fs::path programs = dir / "usr-lib-tavlo";
    fs::path data = dir / "data";
    // It lasts as long as the fixture, so userDataDir resolves to data plus the program's
    // subfolder in every test.
    ScopedEnv dataHome{"XDG_DATA_HOME", data.string()};
};

// The third argument says outright that the program folder may be written, so the folder resolves
// in place and the data folder is never created.
TEST_F(BesideProgram, AWritableProgramFolderKeepsItsOwnFilesAndNothingIsCopied) {
    EXPECT_EQ(besideProgram(programs, "Plotwell Files", true), programs / "Plotwell Files");
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(BesideProgram, OtherwiseTheUsersDataFolderIsSeededWithTheShippedFiles) {
    const fs::path mine = data / "tavlo" / "Plotwell Files";
    EXPECT_EQ(besideProgram(programs, "Plotwell Files", false), mine);
    EXPECT_EQ(readFile(mine / "Pad20Sample.qz1"), "shipped pad");
    EXPECT_EQ(readFile(mine / "More" / "LCDSample.q11"), "shipped lcd");
    // A read-only shipped file becomes the user's to save over.
    EXPECT_EQ(::access((mine / "Pad20Sample.qz1").c_str(), W_OK), 0);

    // The user's changes stay; what went missing comes back.
    writeFile(mine / "Pad20Sample.qz1", "edited");
    fs::remove(mine / "More" / "LCDSample.q11");
    writeFile(mine / "Mine.qz1", "own layout");
    EXPECT_EQ(besideProgram(programs, "Plotwell Files", false), mine);
    EXPECT_EQ(readFile(mine / "Pad20Sample.qz1"), "edited");
    EXPECT_EQ(readFile(mine / "More" / "LCDSample.q11"), "shipped lcd");
    EXPECT_EQ(readFile(mine / "Mine.qz1"), "own layout");
}

// Nothing ships under this name, so there is nothing to seed, and the path is returned without the
// folder being made.
TEST_F(BesideProgram, ANameNothingIsShippedUnderIsOnlyResolved) {
    EXPECT_EQ(besideProgram(programs, "Clipboard", false), data / "tavlo" / "Clipboard");
    EXPECT_FALSE(fs::exists(data / "tavlo" / "Clipboard"));
}

TEST_F(BesideProgram, WithoutXdgDataHomeTheDataFolderIsUnderTheHomeFolder) {
    // xdgBase treats an empty value as unset, so the home folder's .local/share is used, with the
    // program's subfolder appended.
    ScopedEnv noData("XDG_DATA_HOME", "");
    ScopedEnv home("HOME", (dir / "home").string());
    EXPECT_EQ(userDataDir(), dir / "home" / ".local" / "share" / "tavlo");
}

// Root may write an installed folder; what it left there would outlive the package.
TEST_F(BesideProgram, AnInstalledProgramFolderIsNeverWrittenEvenWhenItMayBe) {
    writeFile(programs / std::string(InstalledMarker), "installed");
    ASSERT_EQ(::access(programs.c_str(), W_OK), 0);
    EXPECT_EQ(besideProgram(programs, "Clipboard"), data / "tavlo" / "Clipboard");
    EXPECT_EQ(besideProgram(programs, "Plotwell Files"), data / "tavlo" / "Plotwell Files");
    EXPECT_EQ(readFile(data / "tavlo" / "Plotwell Files" / "Pad20Sample.qz1"), "shipped pad");
    EXPECT_FALSE(fs::exists(programs / "Clipboard"));
}

TEST_F(BesideProgram, WhetherTheProgramFolderMayBeWrittenIsAskedOfTheSystem) {
    // Without the third argument, the permissions decide; a program folder that does not exist
    // still resolves in place.
    EXPECT_EQ(besideProgram(programs, "Plotwell Files"), programs / "Plotwell Files");
    EXPECT_EQ(besideProgram(dir / "gone", "Clipboard"), dir / "gone" / "Clipboard");
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any folder";
    fs::permissions(programs, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(besideProgram(programs, "Plotwell Files"), data / "tavlo" / "Plotwell Files");
    // This runs even if the check above failed, because an EXPECT does not stop the test; it gives
    // back write access so the temporary tree can be removed.
    fs::permissions(programs, fs::perms::owner_all);
}

} // namespace
} // namespace win

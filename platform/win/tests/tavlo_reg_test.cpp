/*
 * Runs the tavlo-reg tool against a registry in a temporary folder and checks its add, query and
 * delete commands, exit statuses and printed output. Some results are read back through RegKey.
 * The fixture sets TAVLO_REGISTRY, which the tool inherits, so the tool and RegKey in the test use
 * the same file.
 */
#include "win/registry.h"

#include "run_program.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

using namespace win;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using wintest::runProgram;

namespace {

class TavloRegTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv env{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};

    wintest::ProgramResult reg(const std::vector<std::string>& args) {
        return runProgram("tavlo-reg", args);
    }
};

TEST_F(TavloRegTest, AddThenQueryShowsNameTypeAndData) {
    // The second add names the same key in lower case and adds a value with no /t, which the later
    // query shows as REG_SZ. The DWORD's "0x10" is stored as 16.
    EXPECT_EQ(reg({"add", "HKLM\\Software\\Corvany\\Runwright", "/v", "PID641ID0BackLight", "/t",
                   "REG_DWORD", "/d", "0x10", "/f"})
                  .status,
              0);
    EXPECT_EQ(
        reg({"add", "hklm\\software\\corvany\\runwright", "/v", "Path", "/d", "C:\\a b\\c.lay"})
            .status,
        0);

    RegKey k;
    // Both the key path and the value name ("path" for Path) are matched without regard to case.
    ASSERT_EQ(k.open(Hive::LocalMachine, "Software\\Corvany\\Runwright", false), RegStatus::Ok);
    EXPECT_EQ(k.queryDword("PID641ID0BackLight").value, 16u);
    EXPECT_EQ(k.queryString("path").value, "C:\\a b\\c.lay");

    const auto one = reg({"query", "HKLM\\Software\\Corvany\\Runwright", "/v", "path"});
    EXPECT_EQ(one.status, 0);
    // The output gives the full hive name, then each value indented by four blanks, with four
    // blanks between name, type and data.
    EXPECT_EQ(
        one.out,
        "HKEY_LOCAL_MACHINE\\Software\\Corvany\\Runwright\n    Path    REG_SZ    C:\\a b\\c.lay\n");

    const auto all = reg({"query", "HKLM\\Software\\Corvany"});
    EXPECT_EQ(all.status, 0);
    // A key with no values prints its own path, a blank line, then each subkey's path.
    EXPECT_EQ(all.out, "HKEY_LOCAL_MACHINE\\Software\\Corvany\n\nHKEY_LOCAL_"
                       "MACHINE\\Software\\Corvany\\Runwright\n");
    EXPECT_NE(reg({"query", "HKLM\\Software\\Corvany\\Runwright"})
                  .out.find("PID641ID0BackLight    REG_DWORD    0x10"),
              std::string::npos);
}

TEST_F(TavloRegTest, MissingKeyOrValueExitsWithOne) {
    ASSERT_EQ(reg({"add", "HKCU\\K", "/v", "a", "/d", "1"}).status, 0);
    // Each case exits with 1: a missing key, value or hive, an unknown hive name, a DWORD that is
    // not a number, and an existing value without /f.
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"query", "HKCU\\Nope"}, 1},
        {{"query", "HKCU\\K", "/v", "nope"}, 1},
        {{"query", "HKLM\\K"}, 1}, // the other hive
        {{"delete", "HKCU\\K", "/v", "nope", "/f"}, 1},
        {{"delete", "HKCU\\Nope", "/f"}, 1},
        {{"query", "HKXX\\K"}, 1},
        {{"add", "HKCU\\K", "/v", "d", "/t", "REG_DWORD", "/d", "twelve", "/f"}, 1},
        // Without /f an existing value is kept unless the person says yes; here nobody answers.
        {{"add", "HKCU\\K", "/v", "a", "/d", "2"}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reg(c.args).status, c.status) << c.args[0] << " " << c.args[1];
    // After the failed adds, `a` still holds "1" and no `d` exists, so a failing add changes
    // nothing.
    RegKey k;
    ASSERT_EQ(k.open(Hive::CurrentUser, "K", false), RegStatus::Ok);
    EXPECT_EQ(k.queryString("a").value, "1");
    EXPECT_EQ(k.queryDword("d").status, RegStatus::NotFound);
}

TEST_F(TavloRegTest, HelpPrintsTheUsageAndSucceeds) {
    const auto help = reg({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: tavlo-reg query KEY", 0), 0u) << help.out;
    // A wrong word still fails, with the usage on standard error only.
    const auto wrong = reg({"--halp"});
    EXPECT_EQ(wrong.status, 1);
    // runProgram captures only standard output, so the usage printed for the wrong word leaves
    // `out` empty.
    EXPECT_EQ(wrong.out, "");
}

TEST_F(TavloRegTest, DeleteValueAndKey) {
    ASSERT_EQ(reg({"add", "HKCU\\K\\Sub", "/v", "a", "/d", "1"}).status, 0);
    ASSERT_EQ(reg({"add", "HKCU\\K", "/v", "b", "/d", "2"}).status, 0);
    // "B" deletes the value b. Deleting K also removes its subkey Sub.
    EXPECT_EQ(reg({"delete", "HKCU\\K", "/v", "B", "/f"}).status, 0);
    EXPECT_EQ(reg({"query", "HKCU\\K", "/v", "b"}).status, 1);
    EXPECT_EQ(reg({"delete", "HKCU\\K", "/f"}).status, 0);
    EXPECT_EQ(reg({"query", "HKCU\\K\\Sub"}).status, 1);
}

} // namespace

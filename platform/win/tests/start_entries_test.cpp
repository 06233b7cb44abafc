#include "win/start_entries.h"

#include "run_program.h"
#include "tavlo/testing/locations.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace win {
namespace {

namespace fs = std::filesystem;
using tavlo::testing::readFile;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using tavlo::testing::writeFile;

constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* RunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

TEST(StartEntryNames, AreTheFoldedNameWithEveryOtherByteSpelledInHex) {
    const struct {
        std::string name, encoded;
    } cases[] = {
        {"Tavlo Runwright", "tavlo_20runwright"},
        {"TAVLO RUNWRIGHT", "tavlo_20runwright"},
        {"../x", "_2e_2e_2fx"},
        {"a-b_c", "a-b_5fc"},
        {"\xC4rger", "_e4rger"}, // Latin-1 capitals fold too
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeStartName(c.name), c.encoded);
        EXPECT_EQ(decodeStartName(c.encoded), foldName(c.name));
        EXPECT_EQ(startEntryFileName(c.name), "tavlo-start-" + c.encoded + ".desktop");
    }
    for (const char* bad : {"_2", "_zz", "A", "a b", "_61", "_2E"})
        EXPECT_EQ(decodeStartName(bad), std::nullopt) << bad;
}

// The package's start entry for the manager has the name the manager's RunOnce entry gets, so
// that the session starts the manager once when both exist.
TEST(StartEntryNames, ThePackagesEntryForTheManagerIsTheOneItsRunOnceValueReplaces) {
    EXPECT_TRUE(fs::exists(tavlo::testing::sourceDir() / "packaging" /
                           startEntryFileName("Tavlo Runwright")));
}

TEST(StartEntryText, StartsTheRunnerWithTheEncodedNameQuotedAsDesktopEntriesWant) {
    const struct {
        const char* what;
        fs::path runner;
        std::optional<fs::path> registry;
        std::string name, nameLine, execLine;
    } cases[] = {
        {"plain", "/usr/lib/tavlo/tavlo-autostart", std::nullopt, "Tavlo Runwright",
         "Name=Tavlo Runwright", "Exec=/usr/lib/tavlo/tavlo-autostart tavlo_20runwright"},
        {"blanks and a percent sign", "/opt/my tools/tavlo-autostart", "/home/u/100%/reg.db", "x",
         "Name=x", "Exec=\"/opt/my tools/tavlo-autostart\" --registry /home/u/100%%/reg.db x"},
        {"characters the shell would read", "/a$b/`c`\\d/tavlo-autostart", std::nullopt, "",
         "Name=", "Exec=\"/a\\\\$b/\\\\`c\\\\`\\\\\\\\d/tavlo-autostart\" \"\""},
        {"a name of two lines in Latin-1", "tavlo-autostart", std::nullopt, "a\nb\xE9",
         "Name=a\\nb\xC3\xA9", "Exec=tavlo-autostart a_0ab_e9"},
        // A control character without an escape is dropped wherever it comes from.
        {"control characters", "/opt/t\x01ools/tavlo-autostart",
         "/r\x1F"
         "eg.db",
         std::string("a\0b\x01"
                     "c\x7F\x85"
                     "d\te",
                     10),
         "Name=abcd\\te",
         "Exec=/opt/tools/tavlo-autostart --registry /reg.db a_00b_01c_7f_85d_09e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = startEntryText(c.name, c.runner, c.registry);
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\n")) << text;
        EXPECT_NE(text.find("\n" + c.nameLine + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n" + c.execLine + "\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nX-Tavlo-Start-Entry=" + encodeStartName(c.name) + "\n"),
                  std::string::npos)
            << text;
        for (const char ch : text) {
            const auto u = static_cast<unsigned char>(ch);
            EXPECT_TRUE(ch == '\n' || (u >= 0x20 && u != 0x7F)) << "byte " << int(u);
        }
    }
}

// A private registry and autostart folder.
class StartEntries : public testing::Test {
protected:
    std::set<std::string> entries() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(autostart, ec))
            names.insert(e.path().filename().string());
        return names;
    }
    static RegKey key(Hive hive, const char* path) {
        RegKey k;
        EXPECT_EQ(k.open(hive, path, true), RegStatus::Ok);
        return k;
    }

    TempDir dir;
    ScopedEnv registry{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    fs::path autostart = dir / "config" / "autostart";
};

// Each step changes the registry; the autostart folder then holds exactly the listed entries.
TEST_F(StartEntries, FollowEveryWriteAndDeleteOfTheStartKeys) {
    const std::string manager = "tavlo-start-tavlo_20runwright.desktop";
    const std::string other = "tavlo-start-other.desktop";
    const struct {
        const char* step;
        std::function<void()> change;
        std::set<std::string> expected;
    } steps[] = {
        {"RunOnce of the user",
         [] {
             key(Hive::CurrentUser, RunOnceKey).setString("Tavlo Runwright", "\"/x/Runwright\"");
         },
         {manager}},
        {"Run of the machine under the same name in other letters",
         [] { key(Hive::LocalMachine, RunKey).setString("TAVLO RUNWRIGHT", "\"/x/Runwright\""); },
         {manager}},
        {"the RunOnce value goes, the Run value keeps the entry",
         [] { key(Hive::CurrentUser, RunOnceKey).deleteValue("Tavlo Runwright"); },
         {manager}},
        {"no string, no entry",
         [] { key(Hive::CurrentUser, RunKey).setDword("other", 1); },
         {manager}},
        {"not a start key",
         [] {
             key(Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices")
                 .setString("other", "x");
         },
         {manager}},
        {"a string in its place",
         [] { key(Hive::CurrentUser, RunKey).setString("other", "x"); },
         {manager, other}},
        {"the last value of the name goes",
         [] { key(Hive::LocalMachine, RunKey).deleteValue("tavlo runwright"); },
         {other}},
        {"a key holding the start keys goes",
         [] { key(Hive::CurrentUser, "Software").deleteKey("Microsoft"); },
         {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.step);
        s.change();
        EXPECT_EQ(entries(), s.expected);
    }
}

TEST_F(StartEntries, TheEntryStartsTheRunnerOnThisRegistry) {
    key(Hive::CurrentUser, RunOnceKey).setString("Tavlo Runwright", "\"/x/Runwright\"");
    const std::string text = readFile(autostart / "tavlo-start-tavlo_20runwright.desktop");
    EXPECT_NE(text.find("Exec=tavlo-autostart --registry " + (dir / "reg.sqlite3").string() +
                        " tavlo_20runwright\n"),
              std::string::npos)
        << text;
}

TEST_F(StartEntries, AnEntryOfTheUsersOwnIsReplacedOnlyWhileAValueOfItsNameStands) {
    const fs::path own = autostart / "tavlo-start-mine.desktop";
    const std::string text = "[Desktop Entry]\nType=Application\nExec=mine\nHidden=true\n";
    fs::create_directories(autostart);
    writeFile(own, text);
    syncStartEntry("mine");
    syncStartEntries();
    EXPECT_EQ(readFile(own), text);
    key(Hive::CurrentUser, RunKey).setString("mine", "x");
    EXPECT_NE(readFile(own), text);
    key(Hive::CurrentUser, RunKey).deleteValue("mine");
    EXPECT_FALSE(fs::exists(own));
}

bool appears(const fs::path& file) {
    for (int i = 0; i < 500 && !fs::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(file);
}

// At login the session runs the entry: the name's RunOnce value runs once, its Run value
// every time.
TEST_F(StartEntries, TheRunnerStartsTheCommandsAndRunOnceValuesOnlyOnce) {
    const fs::path once = dir / "ran once", always = dir / "ran always";
    key(Hive::CurrentUser, RunOnceKey).setString("Job", "/usr/bin/touch \"" + once.string() + "\"");
    key(Hive::LocalMachine, RunKey)
        .setString("job", "\"/usr/bin/touch\" \"" + always.string() + "\"");
    const std::string reg = (dir / "reg.sqlite3").string();
    ScopedEnv noDefault{"TAVLO_REGISTRY", (dir / "elsewhere.sqlite3").string()};

    EXPECT_EQ(wintest::runProgram("tavlo-autostart", {"--registry", reg, "job"}).status, 0);
    EXPECT_TRUE(appears(once));
    EXPECT_TRUE(appears(always));
    {
        ScopedEnv same{"TAVLO_REGISTRY", reg};
        RegKey k;
        ASSERT_EQ(k.open(Hive::CurrentUser, RunOnceKey, false), RegStatus::Ok);
        EXPECT_FALSE(k.hasValue("Job"));
        EXPECT_EQ(entries(), std::set<std::string>{"tavlo-start-job.desktop"});
    }

    fs::remove(once);
    fs::remove(always);
    EXPECT_EQ(wintest::runProgram("tavlo-autostart", {"--registry", reg, "job"}).status, 0);
    EXPECT_TRUE(appears(always));
    EXPECT_FALSE(fs::exists(once));

    EXPECT_EQ(wintest::runProgram("tavlo-autostart", {"Not Encoded"}).status, 2);
}

// Asked for its usage, the runner prints it and neither makes the registry nor starts anything.
TEST_F(StartEntries, TheRunnersHelpPrintsItsUsageAndChangesNothing) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const auto result = wintest::runProgram("tavlo-autostart", {option});
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out.starts_with("usage: tavlo-autostart")) << result.out;
        EXPECT_FALSE(fs::exists(dir / "reg.sqlite3"));
        EXPECT_TRUE(entries().empty());
    }
}

} // namespace
} // namespace win

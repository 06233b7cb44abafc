/*
 * Tests how string values under the Run and RunOnce keys become desktop entries in the autostart
 * folder. Value names are folded and encoded into file names, with a hashed short form for long
 * names. The entry text must quote the runner and registry path correctly, the folder must follow
 * every registry write and delete, and tavlo-autostart must run an entry's commands and remove
 * RunOnce values. The StartEntries fixture points TAVLO_REGISTRY and XDG_CONFIG_HOME into a
 * temporary folder, so each test starts with an empty registry and no autostart folder. Entries
 * appear as a side effect of writes made through RegKey.
 */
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

// These are the keys whose string values the autostart folder mirrors, in both hives.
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
        // Decoding gives back the folded name, not the original, so spellings that differ only in
        // case share one entry.
        EXPECT_EQ(decodeStartName(c.encoded), foldName(c.name));
        EXPECT_EQ(startEntryFileName(c.name), "tavlo-start-" + c.encoded + ".desktop");
    }
    // The rejected forms are a cut-off escape, non-hex digits, an upper-case letter or a blank, an
    // escape for a byte that is never escaped (_61), and upper-case hex (_2E). Only the one
    // spelling that encodeStartName writes is accepted.
    for (const char* bad : {"_2", "_zz", "A", "a b", "_61", "_2E"})
        EXPECT_EQ(decodeStartName(bad), std::nullopt) << bad;
}

std::string repeated(std::string_view part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// With its temporary (".new" added) an entry's file name must stay within 255 bytes. A name
// that fits keeps the file name it has always had; a longer one gets a short form that is the
// same at every run and is no other name's: its first encoded bytes and the SHA-256 of the
// whole encoded name (as sha256sum gives it).
TEST(StartEntryNames, LongNamesGetAShortStableFileNameOfTheirOwn) {
    // "tavlo-start-" is 12 bytes and ".desktop" is 8, so 231 encoded bytes give 251, or 255 with
    // ".new". At 232 bytes the short form is used: 12 + 160 + 1 + 64 hex digits + 8 = 245.
    // Seventy-eight "_e9" escapes give 234 bytes; a cut at 160 would split the 54th escape, which
    // starts at byte 159, so only 53 whole escapes (159 bytes) are kept.
    const struct {
        const char* what;
        std::string name, file;
    } cases[] = {
        {"231 letters", std::string(231, 'a'), "tavlo-start-" + std::string(231, 'a') + ".desktop"},
        {"232 letters", std::string(232, 'a'),
         "tavlo-start-" + std::string(160, 'a') +
             ".1b60ca03d5e6131d14fc80a98fac52477eae68b1e49a0a61bea861da6fd488a3.desktop"},
        {"1000 letters", std::string(1000, 'A'),
         "tavlo-start-" + std::string(160, 'a') +
             ".41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3.desktop"},
        {"1000 letters, the last another", std::string(999, 'a') + "b",
         "tavlo-start-" + std::string(160, 'a') +
             ".806ea84a818130f76686a2d0426897c7051cb8fa0e7de2610ab46618d2d4c520.desktop"},
        {"77 bytes outside a to z, 231 encoded", repeated("\xC9", 77),
         "tavlo-start-" + repeated("_e9", 77) + ".desktop"},
        {"78 of them, cut where an escape starts", repeated("\xE9", 78),
         "tavlo-start-" + repeated("_e9", 53) +
             ".8bbec1c84ca876152456ea76f1cf07519cc767a1d8cd4d1c73653ac19862f107.desktop"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(startEntryFileName(c.name), c.file);
        // The 4 bytes are ".new", the suffix of the entry's temporary file.
        EXPECT_LE(startEntryFileName(c.name).size() + 4, 255u);
    }
}

// The package's start entry for the manager has the name the manager's RunOnce entry gets, so
// that the session starts the manager once when both exist.
TEST(StartEntryNames, ThePackagesEntryForTheManagerIsTheOneItsRunOnceValueReplaces) {
    // The packaged entry must carry the same file name that the RunOnce value for "Tavlo
    // Runwright" produces, so that the value replaces the packaged file instead of adding a second
    // entry.
    EXPECT_TRUE(fs::exists(tavlo::testing::sourceDir() / "packaging" /
                           startEntryFileName("Tavlo Runwright")));
}

TEST(StartEntryText, StartsTheRunnerWithTheEncodedNameQuotedAsDesktopEntriesWant) {
    // Each case checks the Exec line. A runner path with blanks or shell characters is
    // double-quoted; inside the quotes, the entry text has two backslashes before $ and ` and four
    // before a backslash. A '%' becomes "%%", and an empty name becomes "". The Name line writes a
    // newline as \n and turns Latin-1 bytes into UTF-8.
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
        // An argument left empty stays in its place.
        {"arguments of control characters only", "\x01\x02", "\x1F\x7F", "x", "Name=x",
         "Exec=\"\" --registry \"\" x"},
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
        // Apart from the newline, every byte must be 0x20 or above and not 0x7F, so no raw control
        // character reaches the file; bytes above 0x7F are allowed.
        for (const char ch : text) {
            const auto u = static_cast<unsigned char>(ch);
            EXPECT_TRUE(ch == '\n' || (u >= 0x20 && u != 0x7F)) << "byte " << int(u);
        }
    }
}

// A private registry and autostart folder.
class StartEntries : public testing::Test {
protected:
    // The error_code overload gives an empty set when the autostart folder does not exist yet,
    // instead of throwing.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(autostart, ec))
            names.insert(e.path().filename().string());
        return names;
    }
    // A status other than Ok fails the test, but the key is still returned, so the call that
    // follows reports its own result.
    static RegKey key(Hive hive, const char* path) {
        RegKey k;
        EXPECT_EQ(k.open(hive, path, true), RegStatus::Ok);
        return k;
    }

    TempDir dir;
    // `dir` is declared first so the other members can build paths from it. Members are destroyed
    // in reverse order, so both variables are restored before the folder is removed.
    ScopedEnv registry{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    fs::path autostart = dir / "config" / "autostart";
};

// Each step changes the registry; the autostart folder then holds exactly the listed entries.
TEST_F(StartEntries, FollowEveryWriteAndDeleteOfTheStartKeys) {
    const std::string manager = "tavlo-start-tavlo_20runwright.desktop";
    const std::string other = "tavlo-start-other.desktop";
    // The steps check that names differing only in case share one entry, and that the entry stays
    // while any value of its name remains. DWORD values and keys other than Run and RunOnce make
    // no entry. Deleting a key above the start keys removes every entry under them.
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
    // The Exec line names the runner without a folder and passes this fixture's registry, so the
    // session's start uses this registry.
    const std::string text = readFile(autostart / "tavlo-start-tavlo_20runwright.desktop");
    EXPECT_NE(text.find("Exec=tavlo-autostart --registry " + (dir / "reg.sqlite3").string() +
                        " tavlo_20runwright\n"),
              std::string::npos)
        << text;
}

// With Hidden=true and no value named "mine", neither sync call touches the user's file. Writing
// the value overwrites the file, and deleting the value removes it.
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

// Declared here so that the test below can use it; it is defined after that test.
bool appears(const fs::path& file);

// Every Run value gets its entry, however long its name, and the session's start of that
// entry runs the value's command; deleting the value, spelled in other letters, finds the entry.
TEST_F(StartEntries, EveryNameGetsAnEntryThatStartsItsCommandAndGoesWithIt) {
    const std::string names[] = {std::string(231, 'a'), std::string(232, 'a'),
                                 std::string(1000, 'a'), std::string(999, 'a') + "b",
                                 repeated("\xE9", 78)};
    const std::string reg = (dir / "reg.sqlite3").string();
    // Each command touches its own ran<i> file, so each run can be matched to its name.
    for (std::size_t i = 0; i < std::size(names); ++i)
        key(Hive::CurrentUser, RunKey)
            .setString(names[i],
                       "/usr/bin/touch \"" + (dir / ("ran" + std::to_string(i))).string() + "\"");
    EXPECT_EQ(entries().size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i].size());
        const fs::path entry = autostart / startEntryFileName(names[i]);
        const std::string text = readFile(entry);
        const std::size_t exec = text.find("\nExec=");
        ASSERT_NE(exec, std::string::npos) << entry;
        // The encoded name is the Exec line's last blank-separated word; it contains no blank,
        // because encoding escapes blanks.
        const std::string line = text.substr(exec + 1, text.find('\n', exec + 1) - exec - 1);
        const std::string argument = line.substr(line.rfind(' ') + 1);
        EXPECT_EQ(wintest::runProgram("tavlo-autostart", {"--registry", reg, argument}).status, 0);
        EXPECT_TRUE(appears(dir / ("ran" + std::to_string(i))));
        // The value is deleted under its capitalised spelling; the entry must still go, because
        // its file name comes from the folded name.
        std::string otherLetters = names[i];
        for (char& ch : otherLetters)
            ch = static_cast<char>(static_cast<unsigned char>(ch) - 0x20); // a to A, \xE9 to \xC9
        EXPECT_EQ(key(Hive::CurrentUser, RunKey).deleteValue(otherLetters), RegStatus::Ok);
        EXPECT_FALSE(fs::exists(entry));
    }
    EXPECT_TRUE(entries().empty());
}

bool appears(const fs::path& file) {
    // Polls up to 500 times at 10 ms, about 5 s, because the runner's commands run on their own.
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
    // The runner can find the values only through --registry, because the default now points at
    // another file.
    ScopedEnv noDefault{"TAVLO_REGISTRY", (dir / "elsewhere.sqlite3").string()};

    EXPECT_EQ(wintest::runProgram("tavlo-autostart", {"--registry", reg, "job"}).status, 0);
    EXPECT_TRUE(appears(once));
    EXPECT_TRUE(appears(always));
    {
        // Checking needs TAVLO_REGISTRY back on `reg`. The RunOnce value "Job" is gone after its
        // run, and the entry stays because the Run value "job" has the same folded name.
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

    // "Not Encoded" contains capitals and a blank, which no encoding produces, and the runner
    // rejects it with status 2.
    EXPECT_EQ(wintest::runProgram("tavlo-autostart", {"Not Encoded"}).status, 2);
}

// Asked for its usage, the runner prints it and neither makes the registry nor starts anything.
TEST_F(StartEntries, TheRunnersHelpPrintsItsUsageAndChangesNothing) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const auto result = wintest::runProgram("tavlo-autostart", {option});
        EXPECT_EQ(result.status, 0);
        EXPECT_TRUE(result.out.starts_with("usage: tavlo-autostart")) << result.out;
        // The registry file must not have been created.
        EXPECT_FALSE(fs::exists(dir / "reg.sqlite3"));
        EXPECT_TRUE(entries().empty());
    }
}

} // namespace
} // namespace win

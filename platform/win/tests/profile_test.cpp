/*
 * Tests the profile-string calls against a temporary registry store and config folder, named
 * through TAVLO_REGISTRY and XDG_CONFIG_HOME. A section listed under the IniFileMapping key for
 * kFile is read and written as registry values under the hive and path that its mapping string
 * names. Any other section lives in a plain ini file in the config folder's tavlo directory. The
 * tests check both routes for case-insensitive names, deletion, buffer cuts, writes through a
 * symlinked file, and refusal of names and values that would not read back unchanged.
 */
#include "win/profile.h"

#include "win/registry.h"

#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

using namespace win;
using tavlo::testing::readFile;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using tavlo::testing::writeFile;

namespace {

constexpr const char* kFile = "Runwright.ini";

// Members are built in declaration order, so dir exists before both environment overrides point
// into it, and each test starts with an empty folder and store.
class ProfileTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv reg{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.str()};

    // This path follows from XDG_CONFIG_HOME pointing at dir.
    std::filesystem::path ini() const { return dir / "tavlo" / kFile; }

    // What the programs do before writing a section: map it into HKLM.
    void mapSection(const std::string& section, const std::string& target) {
        RegKey map;
        ASSERT_EQ(
            map.open(
                Hive::LocalMachine,
                "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\Runwright.ini",
                true),
            RegStatus::Ok);
        // A count of target.size() + 1 stores the text with its terminating zero, the same count
        // setString uses when none is given.
        ASSERT_EQ(map.setString(section, target, static_cast<std::uint32_t>(target.size() + 1)),
                  RegStatus::Ok);
        // Must run after the mapping changes so that the next profile call sees the new section
        // mapping.
        flushProfileCache(kFile);
    }

    std::string get(const std::string& section, const std::string& key, std::size_t size = 1000) {
        // Reads default to "None" so a missing entry can be told from an empty value.
        return getProfileString(section, key, "None", size, kFile);
    }
};

TEST_F(ProfileTest, MappedSectionLivesInTheRegistry) {
    // The opens below show that SYS: lands under HKLM\SOFTWARE and USR: under HKCU. Section lookup
    // ignores case, since "prefs" reaches the Prefs mapping.
    mapSection("Devices", "SYS:Corvany\\Runwright\\Devices");
    mapSection("Prefs", "USR:Software\\Corvany\\Prefs");
    ASSERT_TRUE(writeProfileString("Devices", "PID641ID0", "C:\\Lay outs\\a.lay", kFile));
    ASSERT_TRUE(writeProfileString("prefs", "Colour", "Blue", kFile));

    RegKey dev;
    ASSERT_EQ(dev.open(Hive::LocalMachine, "SOFTWARE\\Corvany\\Runwright\\Devices", false),
              RegStatus::Ok);
    EXPECT_EQ(dev.queryString("PID641ID0").value, "C:\\Lay outs\\a.lay");
    RegKey prefs;
    ASSERT_EQ(prefs.open(Hive::CurrentUser, "Software\\Corvany\\Prefs", false), RegStatus::Ok);
    EXPECT_EQ(prefs.queryString("Colour").value, "Blue");

    EXPECT_EQ(get("DEVICES", "pid641id0"), "C:\\Lay outs\\a.lay");
    // Writes to mapped sections never create the ini file.
    EXPECT_FALSE(std::filesystem::exists(ini()));

    // A mapped value of another type reads as missing.
    ASSERT_EQ(dev.setDword("Odd", 7), RegStatus::Ok);
    EXPECT_EQ(get("Devices", "Odd"), "None");
}

TEST_F(ProfileTest, UnmappedSectionIsAPlainIniFile) {
    mapSection("Devices", "SYS:Corvany\\Runwright\\Devices");
    ASSERT_TRUE(writeProfileString("Applications", "App0", "Notepad", kFile));
    ASSERT_TRUE(writeProfileString("Applications", "App1", "Editor", kFile));
    ASSERT_TRUE(writeProfileString("Other", "x", "1", kFile));
    ASSERT_TRUE(writeProfileString("applications", "APP0", "Viewer", kFile));
    // Names keep their first spelling and position: the write to "applications"/"APP0" replaces
    // App0's value in place rather than adding a section or a line.
    EXPECT_EQ(readFile(ini()), "[Applications]\nApp0=Viewer\nApp1=Editor\n[Other]\nx=1\n");
    EXPECT_EQ(get("Applications", "app0"), "Viewer");
}

// A settings file kept as a link (as a dotfiles manager keeps it) stays one: the entry goes
// into the file it names, with that file's permissions.
TEST_F(ProfileTest, AnIniFileKeptAsALinkStaysOne) {
    const auto kept = dir / "dotfiles" / kFile;
    std::filesystem::create_directories(kept.parent_path());
    writeFile(kept, "[Other]\nx=1\n");
    std::filesystem::permissions(kept, std::filesystem::perms(0600));
    std::filesystem::create_directories(ini().parent_path());
    // The relative target resolves from the ini file's own folder to the dotfiles copy.
    std::filesystem::create_symlink("../dotfiles/Runwright.ini", ini());

    ASSERT_TRUE(writeProfileString("Applications", "App0", "Notepad", kFile));
    EXPECT_TRUE(std::filesystem::is_symlink(ini()));
    // The new section is appended to the linked file, and the path is still a link afterwards.
    EXPECT_EQ(readFile(kept), "[Other]\nx=1\n[Applications]\nApp0=Notepad\n");
    EXPECT_EQ(std::filesystem::status(kept).permissions(), std::filesystem::perms(0600));
    EXPECT_EQ(get("Applications", "App0"), "Notepad");
}

TEST_F(ProfileTest, ReadsOfAnIniFileFollowItsRules) {
    std::filesystem::create_directories(ini().parent_path());
    // CRLF endings, blanks inside the brackets, blanks around '=' and around values, a quoted
    // value and a line before any header are all in one file, so each row below tests one rule.
    writeFile(ini(), "top=0\r\n[ S ]\r\n  k1 =  spaced  \r\nq=\"quoted \"\r\n[T]\r\nk1=other\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::string want;
    } cases[] = {
        {"s", "K1", "spaced"},     // blanks around names and values go
        {"S", "q", "quoted "},     // quotes go, what they hold stays
        {"T", "k1", "other"},      // same key, another section
        {"S", "top", "None"},      // a line before any section belongs to none
        {"S", "missing", "None"},  // missing key
        {"Missing", "k1", "None"}, // missing section
    };
    for (const auto& c : cases)
        EXPECT_EQ(get(c.section, c.key), c.want) << c.section << "/" << c.key;
    // A file that does not exist yields the caller's default.
    EXPECT_EQ(getProfileString("S", "k1", "x", 1000, "Absent.ini"), "x");
}

TEST_F(ProfileTest, DefaultAndResultAreCutToTheBuffer) {
    ASSERT_TRUE(writeProfileString("S", "k", "abcdef", kFile));
    // The size includes room for a terminating zero: size 4 gives the 3 bytes "abc", and sizes 1
    // and 0 give nothing.
    EXPECT_EQ(get("S", "k", 4), "abc");
    EXPECT_EQ(get("S", "k", 1), "");
    EXPECT_EQ(get("S", "k", 0), "");
    // Trailing blanks of the default are dropped before the cut, so " def  " becomes " def", and
    // "default" cut to size 4 gives "def".
    EXPECT_EQ(getProfileString("S", "nokey", " def  ", 1000, kFile), " def");
    EXPECT_EQ(getProfileString("S", "nokey", "default", 4, kFile), "def");
}

TEST_F(ProfileTest, AbsentValueDeletesKeyAndAbsentKeyDeletesSection) {
    mapSection("Layouts", "SYS:Corvany\\Runwright\\Layouts");
    for (const char* section : {"Layouts", "Plain"}) {
        SCOPED_TRACE(section);
        ASSERT_TRUE(writeProfileString(section, "a", "1", kFile));
        ASSERT_TRUE(writeProfileString(section, "b", "2", kFile));
        // Key names match without case, so deleting "A" removes "a" and leaves "b".
        ASSERT_TRUE(writeProfileString(section, "A", std::nullopt, kFile));
        EXPECT_EQ(get(section, "a"), "None");
        EXPECT_EQ(get(section, "b"), "2");
        // With no key, the whole section goes, in the registry and in the file alike.
        ASSERT_TRUE(writeProfileString(section, std::nullopt, std::nullopt, kFile));
        EXPECT_EQ(get(section, "b"), "None");
        // Deleting what is not there is no failure.
        EXPECT_TRUE(writeProfileString(section, "zz", std::nullopt, kFile));
    }
    // The deleted plain section leaves no text behind, not even an empty header.
    EXPECT_EQ(readFile(ini()), "");
    EXPECT_TRUE(writeProfileString(std::nullopt, std::nullopt, std::nullopt, kFile));
}

TEST_F(ProfileTest, LineBreaksCannotPlantEntriesInAFile) {
    // A value or key holding a line break is refused, so the "[Evil]" text never becomes a
    // section.
    EXPECT_FALSE(writeProfileString("S", "k", "v\n[Evil]\nx=1", kFile));
    EXPECT_FALSE(writeProfileString("S", "k\r", "v", kFile));
    EXPECT_EQ(getProfileString("Evil", "x", "None", 1000, kFile), "None");
}

// A name the reading rules would read as another is refused rather than written and lost.
TEST_F(ProfileTest, NamesThatCannotBeReadBackAreRefused) {
    // Each name either holds '=' or a leading '[' that the reader would split on, has edge blanks
    // the reader trims, or holds ']' that would end the header early.
    const struct {
        const char* section;
        const char* key;
    } refused[] = {
        {"S", "a=b"}, {"S", " k"}, {"S", "k "},  {"S", "k\t"}, {"S", "[k"},
        {" S", "k"},  {"S ", "k"}, {"a]b", "k"}, {"]", "k"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.section) + "/" + r.key);
        EXPECT_FALSE(writeProfileString(r.section, r.key, "v", kFile));
    }
    EXPECT_FALSE(writeProfileString("a]b", std::nullopt, std::nullopt, kFile));
    // Refused writes do not even create the file.
    EXPECT_FALSE(std::filesystem::exists(ini()));

    // A mapped section reads its names back as written.
    mapSection("Mapped", "SYS:Corvany\\Runwright\\Mapped");
    // Registry value names are not parsed as ini lines, so '=' survives there.
    ASSERT_TRUE(writeProfileString("Mapped", "a=b", "1", kFile));
    EXPECT_EQ(get("Mapped", "a=b"), "1");
}

// A value is written only when it reads back exactly; a refused one leaves the old value.
TEST_F(ProfileTest, ValuesThatCannotBeReadBackAreRefused) {
    mapSection("Mapped", "SYS:Corvany\\Runwright\\Mapped");
    // The string literal would end at the zero, so the length 3 keeps "a\0b" whole.
    const std::string zero("a\0b", 3);
    // Values that lose quotes or edge blanks when read are refused only in the file. A value
    // holding a zero is refused in both, since the read ends there. Unbalanced or inner quotes
    // read back as written, so they pass in both.
    const struct {
        std::string value;
        bool inFile, inMappedSection;
    } cases[] = {
        {"\"v \"", false, true}, // the file's reader drops the quotes
        {"\"\"v\"\"", false, true}, {"'v'", false, true},
        {" v", false, true}, // and the blanks around a value
        {"v ", false, true},        {"\tv", false, true},
        {"  \"v\"  ", false, true}, {zero, false, false}, // a profile string ends at a zero
        {"a \"b\" c", true, true},  {"\"v", true, true},
        {"v\"", true, true},        {"\"", true, true},
        {"'v\"", true, true},       {"", true, true},
    };
    for (const auto& c : cases) {
        for (const char* section : {"Plain", "Mapped"}) {
            SCOPED_TRACE(section + (" value <" + c.value + ">"));
            const bool accepted = section == std::string("Plain") ? c.inFile : c.inMappedSection;
            // Writing "old" first each round lets a refused write show up as leaving the earlier
            // value in place.
            ASSERT_TRUE(writeProfileString(section, "k", "old", kFile));
            EXPECT_EQ(writeProfileString(section, "k", c.value, kFile), accepted);
            EXPECT_EQ(get(section, "k"), accepted ? c.value : "old");
        }
    }
}

} // namespace

/*
 * Tests RecentFiles, a most-recent-first list of at most four file names: its add rule, loading
 * and saving through a store, and the menu captions made from an entry. MemoryRecentFilesStore
 * holds the four names in an array. RegistryRecentFilesStore uses a registry key, which this test
 * points through TAVLO_REGISTRY at a file in a temporary folder.
 */
#include "designer/recent_files.h"
#include "tavlo/testing/temp_dir.h"
#include "win/registry.h"

#include <gtest/gtest.h>
#include <vector>

using namespace designer;

namespace {
// Copies entries 0 to count() - 1 into a vector so whole lists can be compared.
std::vector<std::string> list(const RecentFiles& r) {
    std::vector<std::string> out;
    for (int i = 0; i < r.count(); ++i)
        out.push_back(r.entry(i));
    return out;
}
} // namespace

TEST(RecentFilesTest, AddKeepsTheFourNewestMostRecentFirst) {
    struct Case {
        const char* name;
        std::vector<std::string> adds;
        std::vector<std::string> expected;
    };
    // A name already listed moves to the front rather than appearing twice, and a fifth new name
    // drops the oldest. Names compare with case, so A.qz1 and a.qz1 are two entries.
    const std::vector<Case> cases = {
        {"one", {"a"}, {"a"}},
        {"five in turn", {"a", "b", "c", "d", "e"}, {"e", "d", "c", "b"}},
        {"third again moves to the front", {"a", "b", "c", "d", "e", "c"}, {"c", "e", "d", "b"}},
        {"the first again changes nothing", {"a", "b", "b"}, {"b", "a"}},
        {"the oldest again", {"a", "b", "c", "d", "a"}, {"a", "d", "c", "b"}},
        {"case counts", {"/x/A.qz1", "/x/a.qz1"}, {"/x/a.qz1", "/x/A.qz1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecentFiles r;
        for (const auto& name : c.adds)
            r.add(name);
        EXPECT_EQ(list(r), c.expected);
    }
}

TEST(RecentFilesTest, LoadCountsUpToTheLastStoredName) {
    MemoryRecentFilesStore store;
    RecentFiles r;
    r.load(store);
    EXPECT_EQ(r.count(), 0);

    // count reaches the last nonempty name: an empty name in the middle is kept as an entry, and
    // an empty one after it is not.
    store.stored = std::array<std::string, 4>{"a", "", "c", ""};
    r.load(store);
    EXPECT_EQ(list(r), (std::vector<std::string>{"a", "", "c"}));

    store.stored = std::array<std::string, 4>{};
    r.load(store);
    EXPECT_EQ(r.count(), 0);
}

TEST(RecentFilesTest, SaveWritesTheListInOrder) {
    MemoryRecentFilesStore store;
    RecentFiles r;
    r.add("old");
    r.add("new");
    ASSERT_TRUE(r.save(store));
    RecentFiles back;
    back.load(store);
    EXPECT_EQ(list(back), (std::vector<std::string>{"new", "old"}));
}

TEST(RecentFilesTest, RegistryStoreReadsWhatItWrote) {
    tavlo::testing::TempDir dir;
    // The registry is redirected to a file in dir for this test only.
    tavlo::testing::ScopedEnv registry("TAVLO_REGISTRY", (dir / "registry.sqlite3").string());
    RegistryRecentFilesStore store;
    EXPECT_FALSE(store.read()); // the key does not exist yet

    RecentFiles r;
    r.add("/a/first.qz1");
    r.add("/b/second.qz2");
    ASSERT_TRUE(r.save(store));
    RecentFiles back;
    back.load(store);
    EXPECT_EQ(list(back), (std::vector<std::string>{"/b/second.qz2", "/a/first.qz1"}));

    // A value of another type reads as an empty entry.
    win::RegKey key;
    ASSERT_EQ(key.open(win::Hive::LocalMachine, "Software\\Corvany\\Plotwell", false),
              win::RegStatus::Ok);
    // file1 to file4 hold the four slots. A DWORD in file1 reads as an empty entry, and file3,
    // written directly, becomes the third entry.
    key.setDword("file1", 7);
    key.setString("file3", "/c/third.qz3");
    back.load(store);
    EXPECT_EQ(list(back), (std::vector<std::string>{"", "/a/first.qz1", "/c/third.qz3"}));
}

TEST(RecentFilesTest, ItemCaptions) {
    // One pixel per character keeps the arithmetic visible.
    const auto width = [](const std::string& s) { return static_cast<int>(s.size()); };
    struct Case {
        const char* name;
        std::string entry;
        std::string caption;
    };
    const std::string deep = "/home/user/documents/layouts/" + std::string(100, 'd') + "/pad.qz1";
    // An entry directly in the program's folder, matched without regard to case, shows only its
    // file name. Any other entry shows its full path, losing leading folders when too wide. The
    // caption starts with & and the number.
    const std::vector<Case> cases = {
        {"in the program's folder", "/opt/tavlo/bin/pad.qz1", "&2 pad.qz1"},
        {"program's folder in other case", "/OPT/Tavlo/BIN/pad.qz1", "&2 pad.qz1"},
        {"below the program's folder", "/opt/tavlo/bin/sub/pad.qz1",
         "&2 /opt/tavlo/bin/sub/pad.qz1"},
        {"short path elsewhere", "/tmp/pad.qz1", "&2 /tmp/pad.qz1"},
        {"long path loses its leading folders", deep,
         "&2 /.../layouts/" + std::string(100, 'd') + "/pad.qz1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(recentItemCaption(2, c.entry, "/opt/tavlo/bin", width), c.caption);
    }
    // Dropping leading folders cannot bring the 200-character folder under 130, so only the file
    // name is left after /...
    EXPECT_EQ(minimizeName("/a/" + std::string(200, 'x') + "/f", 130, width), "/.../f");
}

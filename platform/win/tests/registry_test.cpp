/*
 * Tests RegKey, a registry kept in an SQLite file named by TAVLO_REGISTRY, with each test given
 * its own file in a temporary folder. Keys are opened by hive and backslash path, with parents
 * created on request, and hold string, dword and binary values. Names and paths compare without
 * case but keep their first spelling. Later tests drive one store from forked processes and from
 * threads, switch or remove the file between calls, and rename a backup over it while two programs
 * hold it open. The tavlo-reg tool acts as a further writer, and SQLite's integrity check judges
 * the result.
 */
#include "win/registry.h"

#include "run_program.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <poll.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace win;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;

namespace {

// The fixture's store file does not exist until a test first opens a key with create set.
class RegistryTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv env{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
};

TEST_F(RegistryTest, OpenWithoutCreateFailsUntilCreated) {
    RegKey key;
    EXPECT_EQ(key.open(Hive::LocalMachine, "Software\\Corvany\\Plotwell", false),
              RegStatus::NotFound);
    EXPECT_FALSE(key.isOpen());
    ASSERT_EQ(key.open(Hive::LocalMachine, "Software\\Corvany\\Plotwell", true), RegStatus::Ok);
    // Parents were created along the way.
    RegKey parent;
    EXPECT_EQ(parent.open(Hive::LocalMachine, "SOFTWARE\\corvany", false), RegStatus::Ok);
    // The hives are apart.
    RegKey user;
    EXPECT_EQ(user.open(Hive::CurrentUser, "Software\\Corvany", false), RegStatus::NotFound);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepFirstSpelling) {
    RegKey key;
    // Leading and trailing backslashes are dropped, so the key is stored as "Software\Corvany".
    ASSERT_EQ(key.open(Hive::LocalMachine, "\\Software\\Corvany\\", true), RegStatus::Ok);
    ASSERT_EQ(key.setString("File1", "a.lay"), RegStatus::Ok);
    // A second set in another case overwrites the data of File1 but does not rename it.
    ASSERT_EQ(key.setString("FILE1", "b.lay"), RegStatus::Ok);

    RegKey again;
    ASSERT_EQ(again.open(Hive::LocalMachine, "SOFTWARE\\CORVANY", true), RegStatus::Ok);
    // path() reports the spelling first stored, not the one passed to open.
    EXPECT_EQ(again.path(), "Software\\Corvany");
    EXPECT_EQ(again.queryString("file1").value, "b.lay");
    const auto values = again.values();
    ASSERT_TRUE(values.ok());
    ASSERT_EQ(values.value.size(), 1u);
    EXPECT_EQ(values.value[0].name, "File1");

    RegKey root;
    // An empty path opens the hive root, whose only subkey here is the one created above.
    ASSERT_EQ(root.open(Hive::LocalMachine, "", false), RegStatus::Ok);
    EXPECT_EQ(root.subkeys().value, std::vector<std::string>{"Software"});
    RegKey opened;
    ASSERT_EQ(opened.open(Hive::LocalMachine, "software\\CORVANY", false), RegStatus::Ok);
    EXPECT_EQ(opened.path(), "Software\\Corvany");
}

TEST_F(RegistryTest, TypedValuesRoundTripAndMissingDiffersFromWrongType) {
    RegKey key;
    ASSERT_EQ(key.open(Hive::LocalMachine, "Software\\Corvany\\Runwright", true), RegStatus::Ok);
    // The high bit is set, so this checks that all 32 bits come back unsigned.
    ASSERT_EQ(key.setDword("PID641ID0BackLight", 0xDEADBEEF), RegStatus::Ok);
    // The data holds a zero and a 0xFF byte, so it must not be cut at the zero or have its bytes
    // altered.
    ASSERT_EQ(key.setBinary("Blob", std::string("\0\1\xff", 3)), RegStatus::Ok);
    ASSERT_EQ(key.setString("Name", "Tavlo \xe9t\xe9"), RegStatus::Ok);

    EXPECT_EQ(key.queryDword("PID641ID0BackLight").value, 0xDEADBEEFu);
    EXPECT_EQ(key.queryBinary("Blob").value, std::string("\0\1\xff", 3));
    EXPECT_EQ(key.queryString("Name").value, "Tavlo \xe9t\xe9");

    // NotFound for an absent name and WrongType for a present value of another type are separate
    // statuses.
    EXPECT_EQ(key.queryDword("Missing").status, RegStatus::NotFound);
    EXPECT_EQ(key.queryString("Missing").status, RegStatus::NotFound);
    EXPECT_EQ(key.queryDword("Name").status, RegStatus::WrongType);
    EXPECT_EQ(key.queryString("PID641ID0BackLight").status, RegStatus::WrongType);
    EXPECT_EQ(key.queryBinary("Name").status, RegStatus::WrongType);

    // A value may change its type.
    ASSERT_EQ(key.setString("PID641ID0BackLight", "1"), RegStatus::Ok);
    EXPECT_EQ(key.queryString("PID641ID0BackLight").value, "1");
}

TEST_F(RegistryTest, StringKeepsTheWritersByteCount) {
    RegKey key;
    ASSERT_EQ(key.open(Hive::LocalMachine, "K", true), RegStatus::Ok);
    // The mapping has 29 characters. With no count, setString stores 30 bytes, the text plus a
    // zero. A count of 35 stores 35 bytes but still reads back only the text. A count of 4 stores
    // and reads "SYS:" with no zero, and 0 stores nothing.
    const std::string mapping = "SYS:Corvany\\Runwright\\Devices";
    struct Case {
        std::optional<std::uint32_t> count;
        std::size_t stored;
        std::string read;
    };
    for (const Case& c : {Case{std::nullopt, mapping.size() + 1, mapping}, Case{35, 35, mapping},
                          Case{4, 4, "SYS:"}, Case{0, 0, ""}}) {
        ASSERT_EQ(key.setString("Devices", mapping, c.count), RegStatus::Ok);
        const auto v = key.queryValue("Devices");
        EXPECT_EQ(v.value.type, RegType::String);
        EXPECT_EQ(v.value.data.size(), c.stored);
        EXPECT_EQ(key.queryString("Devices").value, c.read);
    }
}

TEST_F(RegistryTest, DeleteValueAndKey) {
    RegKey key;
    ASSERT_EQ(key.open(Hive::LocalMachine, "A\\B\\C", true), RegStatus::Ok);
    ASSERT_EQ(key.setDword("x", 1), RegStatus::Ok);
    RegKey a;
    ASSERT_EQ(a.open(Hive::LocalMachine, "A", false), RegStatus::Ok);
    ASSERT_EQ(a.setDword("keep", 2), RegStatus::Ok);
    RegKey ab2;
    ASSERT_EQ(ab2.open(Hive::LocalMachine, "A\\BB", true), RegStatus::Ok);
    ASSERT_EQ(ab2.setDword("keep", 3), RegStatus::Ok);

    // Value deletion ignores case; deleting the same value again reports NotFound.
    EXPECT_EQ(key.deleteValue("X"), RegStatus::Ok);
    EXPECT_EQ(key.deleteValue("x"), RegStatus::NotFound);

    // Deleting B takes C along but leaves its sibling BB, whose name starts the same.
    ASSERT_EQ(key.setDword("x", 1), RegStatus::Ok);
    // deleteKey works relative to a and ignores case. It removes B with its whole subtree, but it
    // does not match names by prefix, so BB survives.
    EXPECT_EQ(a.deleteKey("b"), RegStatus::Ok);
    EXPECT_EQ(a.deleteKey("b"), RegStatus::NotFound);
    RegKey probe;
    EXPECT_EQ(probe.open(Hive::LocalMachine, "A\\B\\C", false), RegStatus::NotFound);
    EXPECT_EQ(a.subkeys().value, std::vector<std::string>{"BB"});
    EXPECT_EQ(a.queryDword("keep").value, 2u);
    EXPECT_EQ(ab2.queryDword("keep").value, 3u);

    // A key deleted under an open handle takes no more writes.
    EXPECT_EQ(key.setDword("x", 1), RegStatus::NotFound);
    // Recreating it leaves no stale value behind.
    ASSERT_EQ(key.open(Hive::LocalMachine, "A\\B\\C", true), RegStatus::Ok);
    EXPECT_EQ(key.queryDword("x").status, RegStatus::NotFound);
}

TEST_F(RegistryTest, ClosedKeyFails) {
    RegKey key;
    // An unopened key reports Failed, which differs from the NotFound of an open key with no such
    // value.
    EXPECT_EQ(key.setDword("x", 1), RegStatus::Failed);
    EXPECT_EQ(key.queryDword("x").status, RegStatus::Failed);
    RegKey bad;
    // An empty path component gives NotFound even with create set.
    EXPECT_EQ(bad.open(Hive::LocalMachine, "A\\\\B", true), RegStatus::NotFound);
}

TEST_F(RegistryTest, UnwritableStoreFails) {
    // The store's folder does not exist, so the store cannot be made and open reports Failed
    // rather than NotFound.
    ScopedEnv elsewhere("TAVLO_REGISTRY", (dir / "no-such-folder" / "reg.sqlite3").string());
    RegKey key;
    EXPECT_EQ(key.open(Hive::LocalMachine, "A", true), RegStatus::Failed);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWriters = 2;
    constexpr int kValues = 150;
    // This process has the store open when it forks; each child still gets a store of its own
    // to use, and sees what was there.
    RegKey before;
    ASSERT_EQ(before.open(Hive::CurrentUser, "Software\\Before", true), RegStatus::Ok);
    ASSERT_EQ(before.setString("parent", "wrote this"), RegStatus::Ok);
    std::vector<pid_t> children;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child reads through a handle the parent opened before the fork.
            int failures = before.queryString("parent").value == "wrote this" ? 0 : 1;
            for (int i = 0; i < kValues; ++i) {
                // Each write opens its own key path and creates the shared parent again.
                RegKey key;
                if (key.open(Hive::CurrentUser, "Software\\Shared\\W" + std::to_string(w), true) !=
                    RegStatus::Ok)
                    ++failures;
                else if (key.setDword("v" + std::to_string(i), static_cast<std::uint32_t>(i)) !=
                         RegStatus::Ok)
                    ++failures;
                RegKey shared;
                // Each child adds its own value names to one shared key. The parent can then
                // expect kWriters * kValues = 300 values there, and any lost write would show as
                // fewer.
                if (shared.open(Hive::CurrentUser, "Software\\Shared", true) != RegStatus::Ok ||
                    shared.setString("w" + std::to_string(w) + "_" + std::to_string(i), "x") !=
                        RegStatus::Ok)
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        // waitForExit returns no status if the child is still running when the 60 seconds run out.
        const auto status = tavlo::testing::waitForExit(pid, std::chrono::seconds(60));
        ASSERT_TRUE(status) << "a writer did not end within 60 s";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    RegKey shared;
    ASSERT_EQ(shared.open(Hive::CurrentUser, "Software\\Shared", false), RegStatus::Ok);
    EXPECT_EQ(shared.values().value.size(), static_cast<std::size_t>(kWriters * kValues));
    for (int w = 0; w < kWriters; ++w) {
        RegKey key;
        ASSERT_EQ(key.open(Hive::CurrentUser, "Software\\Shared\\W" + std::to_string(w), false),
                  RegStatus::Ok);
        EXPECT_EQ(key.values().value.size(), static_cast<std::size_t>(kValues));
    }
    // The parent's handle, opened before the fork, still writes after the children are done.
    EXPECT_EQ(before.setString("parent", "and this"), RegStatus::Ok);
    EXPECT_EQ(before.queryString("parent").value, "and this");
}

TEST_F(RegistryTest, ThreadsWritingAndReadingAtOnceLoseNothing) {
    constexpr int kThreads = 4;
    constexpr int kValues = 100;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            RegKey key;
            if (key.open(Hive::CurrentUser, "Software\\Threads\\T" + std::to_string(t), true) !=
                RegStatus::Ok) {
                ++failures;
                return;
            }
            for (int i = 0; i < kValues; ++i) {
                const std::string name = "v" + std::to_string(i);
                // Every write is read back at once on the same handle, so a read that races
                // another thread's write shows up as a failure.
                if (key.setDword(name, static_cast<std::uint32_t>(i)) != RegStatus::Ok ||
                    key.queryDword(name).value != static_cast<std::uint32_t>(i))
                    ++failures;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    for (int t = 0; t < kThreads; ++t) {
        RegKey key;
        ASSERT_EQ(key.open(Hive::CurrentUser, "Software\\Threads\\T" + std::to_string(t), false),
                  RegStatus::Ok);
        EXPECT_EQ(key.values().value.size(), static_cast<std::size_t>(kValues));
    }
}

// The process keeps its store open between calls, but each call uses the file the registry
// names at that moment.
TEST_F(RegistryTest, EachCallUsesTheStoreTheFileNamesThen) {
    // Both helpers open a new key on each call, so each call uses whatever store the variable
    // names at that moment.
    auto write = [](const char* value) {
        RegKey key;
        return key.open(Hive::CurrentUser, "Software\\Which", true) == RegStatus::Ok &&
               key.setString("store", value) == RegStatus::Ok;
    };
    auto read = [] {
        RegKey key;
        if (key.open(Hive::CurrentUser, "Software\\Which", false) != RegStatus::Ok)
            return std::string("none");
        return key.queryString("store").value;
    };
    ASSERT_TRUE(write("first"));
    {
        ScopedEnv other("TAVLO_REGISTRY", (dir / "other.sqlite3").string());
        // The other file has no such key yet, so the read gives "none".
        EXPECT_EQ(read(), "none");
        ASSERT_TRUE(write("second"));
        EXPECT_EQ(read(), "second");
    }
    EXPECT_EQ(read(), "first");

    // Another store put in its place, as a copy restored over it.
    {
        ScopedEnv other("TAVLO_REGISTRY", (dir / "copy.sqlite3").string());
        // The tool runs as a separate process and writes its value into copy.sqlite3.
        ASSERT_EQ(wintest::runProgram("tavlo-reg", {"add", "HKCU\\Software\\Which", "/v", "store",
                                                    "/d", "copied", "/f"})
                      .status,
                  0);
    }
    // The rename replaces the file this process last used, and the next read sees "copied", so a
    // changed file at the path is picked up.
    std::filesystem::rename(dir / "copy.sqlite3", dir / "reg.sqlite3");
    EXPECT_EQ(read(), "copied");

    // Removed: the next call starts a new store, on disk.
    std::filesystem::remove(dir / "reg.sqlite3");
    // After the removal the read finds no key, and the write that follows creates the file again.
    EXPECT_EQ(read(), "none");
    ASSERT_TRUE(write("third"));
    EXPECT_TRUE(std::filesystem::exists(dir / "reg.sqlite3"));
    EXPECT_EQ(read(), "third");
}

// A backup put back over the store by rename (as a restore or a file-sync tool does it) while
// this program and another one have the store open and have written since: every program reads
// the backup from then on and writes into it, and the store stays sound. The backup is one of
// today's, or one an older build kept with a write-ahead log.
TEST_F(RegistryTest, AStoreRestoredByRenameWhileProgramsRunReadsAsTheBackupInEachOfThem) {
    // Enough written to span several pages of the store.
    auto writeSince = [](const std::string& who) {
        RegKey key;
        if (key.open(Hive::CurrentUser, "Software\\Restore", true) != RegStatus::Ok ||
            key.setString("which", who) != RegStatus::Ok)
            return false;
        for (int i = 0; i < 10; ++i)
            if (key.setString(who + std::to_string(i), std::string(2000, 'x')) != RegStatus::Ok)
                return false;
        return true;
    };
    auto read = [](const std::string& name) {
        RegKey key;
        if (key.open(Hive::CurrentUser, "Software\\Restore", false) != RegStatus::Ok)
            return std::string("no key");
        const auto v = key.queryString(name);
        // Tells a missing value ("none") from one present but not readable as a string
        // ("unreadable").
        return v ? v.value : v.status == RegStatus::NotFound ? "none" : "unreadable";
    };
    // Opens the file read-only and returns SQLite's first integrity_check row, which is "ok" for a
    // sound file. It returns "cannot check" if the open, prepare or step fails.
    auto integrity = [](const std::filesystem::path& file) {
        sqlite3* db = nullptr;
        sqlite3_stmt* check = nullptr;
        std::string result = "cannot check";
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        sqlite3_finalize(check);
        sqlite3_close(db);
        return result;
    };

    // Each pass uses its own folder, so files left by one journal mode cannot affect the other
    // pass.
    for (const char* journal : {"DELETE", "WAL"}) {
        SCOPED_TRACE(std::string("backup kept with journal mode ") + journal);
        const std::filesystem::path folder = dir / journal;
        std::filesystem::create_directory(folder);
        const auto store = folder / "reg.sqlite3", backup = folder / "backup.sqlite3";
        ScopedEnv here("TAVLO_REGISTRY", store.string());
        {
            // The backup is made by the tool in another process. Its journal mode is then set
            // directly, and SQLite keeps WAL mode in the file itself.
            ScopedEnv other("TAVLO_REGISTRY", backup.string());
            ASSERT_EQ(wintest::runProgram("tavlo-reg", {"add", "HKCU\\Software\\Restore", "/v",
                                                        "which", "/d", "backup", "/f"})
                          .status,
                      0);
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open_v2(backup.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
                      SQLITE_OK);
            const std::string mode = std::string("PRAGMA journal_mode=") + journal;
            EXPECT_EQ(sqlite3_exec(db, mode.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
        }
        // This process writes to the live store, so it holds the store open with data the backup
        // lacks.
        ASSERT_TRUE(writeSince("live"));

        // The other program writes, then keeps running until told to look again.
        int ready[2], go[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(go), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            char c = 0;
            if (!writeSince("other") || ::write(ready[1], "r", 1) != 1)
                ::_exit(1);
            pollfd p{go[0], POLLIN, 0};
            if (::poll(&p, 1, 30000) != 1 || ::read(go[0], &c, 1) != 1)
                ::_exit(2);
            // After the restore, the child must see the backup's "which" and no longer see its own
            // "other0".
            if (read("which") != "backup" || read("other0") != "none")
                ::_exit(3);
            RegKey key;
            if (key.open(Hive::CurrentUser, "Software\\Restore", false) != RegStatus::Ok ||
                key.setString("after", "other") != RegStatus::Ok)
                ::_exit(4);
            ::_exit(0);
        }
        // The child's pid is held in OwnedChild until release hands it to waitForExit.
        tavlo::testing::OwnedChild other(pid);
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        ASSERT_EQ(::poll(&p, 1, 30000), 1) << "the other program did not write within 30 s";
        ASSERT_EQ(::read(ready[0], &c, 1), 1);

        // The rename puts the backup at the store's path while both processes still hold the old
        // file open.
        std::filesystem::rename(backup, store);

        // The first read after the rename must already see the backup and not this process's
        // "live" writes.
        EXPECT_EQ(read("which"), "backup");
        EXPECT_EQ(read("live0"), "none");
        // A third program opening the path fresh must see the backup as well.
        const auto queried =
            wintest::runProgram("tavlo-reg", {"query", "HKCU\\Software\\Restore", "/v", "which"});
        EXPECT_EQ(queried.status, 0);
        EXPECT_NE(queried.out.find("backup"), std::string::npos) << queried.out;
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        const auto status = tavlo::testing::waitForExit(other.release(), std::chrono::seconds(60));
        ASSERT_TRUE(status) << "the other program did not end within 60 s";
        // A nonzero exit code names the step at which the child failed.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "the other program failed at step " << WEXITSTATUS(*status);
        // The child's write after the restore must land in the restored store, where this process
        // can read it.
        EXPECT_EQ(read("after"), "other");
        for (int fd : {ready[0], ready[1], go[0], go[1]})
            ::close(fd);
        // After writes from every program, the file at the store path must still pass SQLite's
        // integrity check.
        EXPECT_EQ(integrity(store), "ok");
    }
}

} // namespace

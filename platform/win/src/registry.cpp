#include "win/registry.h"

#include "win/start_entries.h"
#include "win/user_folders.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace win {

namespace {

// The store's connection: one per process, opened on first use and kept, with its prepared
// statements, since opening the store costs far more than a read. Each statement outside a
// transaction reads what other processes committed up to then, so the view stays current.
// The connection stays tied to the file it opened: a call after TAVLO_REGISTRY names another
// file, or after the file was replaced or removed, opens that one. A connection must not be
// used on both sides of a fork: it is closed before one (and opened again on next use), and a
// child that got one all the same leaves it alone and opens its own. Calls from several
// threads take turns; a call made inside another on the same thread (a start entry written
// from a registry write) shares its turn.
class Connection {
public:
    static Connection& instance() {
        // Never destroyed: calls may come during the program's exit; closed by atexit instead.
        static Connection* c = [] {
            auto* made = new Connection;
            ::pthread_atfork([] { instance().beforeFork(); }, [] { instance().afterFork(false); },
                             [] { instance().afterFork(true); });
            std::atexit([] { instance().closeAtExit(); });
            return made;
        }();
        return *c;
    }

    // Starts a turn; the outermost one of a thread opens the store when needed.
    sqlite3* enter() {
        if (owner_.load() != std::this_thread::get_id()) {
            mutex_.lock();
            owner_ = std::this_thread::get_id();
        }
        if (depth_++ == 0)
            follow();
        return db_;
    }
    void leave() {
        if (--depth_ == 0) {
            // No call leaves a transaction open behind it, not even one whose end failed.
            if (db_ && !sqlite3_get_autocommit(db_))
                exec("ROLLBACK");
            owner_ = std::thread::id();
            mutex_.unlock();
        }
    }

    // A prepared statement of `sql` (a string literal, so its address names it), reset and
    // unbound; nullptr when it cannot be prepared. Give it back with `put`.
    sqlite3_stmt* take(const char* sql) {
        auto& idle = statements_[sql];
        if (!idle.empty()) {
            sqlite3_stmt* st = idle.back();
            idle.pop_back();
            return st;
        }
        sqlite3_stmt* st = nullptr;
        if (!db_ || sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) !=
                        SQLITE_OK) {
            sqlite3_finalize(st);
            return nullptr;
        }
        return st;
    }
    void put(const char* sql, sqlite3_stmt* st) {
        if (!st)
            return;
        // Reset at once: a statement left mid-way would hold its read transaction open.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        statements_[sql].push_back(st);
    }

private:
    // Makes the connection the one of the file the call is to use.
    void follow() {
        const std::string file = registryPath().string();
        if (db_ && file == path_ && opened(file))
            return;
        // A store replaced or removed under the connection is let go as it is: the usual close
        // would check its log into it and then remove the log by name, which may by now be
        // another store's.
        if (db_ && !opened(path_))
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        close();
        if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return;
        }
        sqlite3_busy_timeout(db_, 10000);
        // A rollback journal, not a write-ahead log: between writes the store is this one file
        // with nothing beside it, so a copy of it is whole and a backup renamed over it is read
        // as it is. A log (and its index, which running programs keep mapped) would stay beside
        // the file and be read into whatever file takes its name. A store still kept with a log
        // goes back to a journal here once no other program has it open. A commit reaches the
        // disk before it returns.
        exec("PRAGMA journal_mode=DELETE");
        exec("PRAGMA synchronous=FULL");
        // Pages read through a mapping: a read of the store costs one system call less, and
        // with a journal every read already pays for locking the file and looking for a journal.
        exec("PRAGMA mmap_size=67108864");
        if (!exec("CREATE TABLE IF NOT EXISTS keys(hive INTEGER NOT NULL, lpath BLOB NOT NULL, "
                  "parent BLOB NOT NULL, name BLOB NOT NULL, PRIMARY KEY(hive, lpath));"
                  "CREATE INDEX IF NOT EXISTS keys_parent ON keys(hive, parent);"
                  "CREATE TABLE IF NOT EXISTS vals(hive INTEGER NOT NULL, lkey BLOB NOT NULL, "
                  "lname BLOB NOT NULL, name BLOB NOT NULL, type INTEGER NOT NULL, data BLOB NOT "
                  "NULL, "
                  "PRIMARY KEY(hive, lkey, lname))")) {
            close();
            return;
        }
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0) {
            close();
            return;
        }
        path_ = file;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
        pid_ = ::getpid();
    }

    // Whether `file` is still the file the connection opened.
    bool opened(const std::string& file) const {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
    }

    bool exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    void close() {
        for (auto& [sql, idle] : statements_)
            for (sqlite3_stmt* st : idle)
                sqlite3_finalize(st);
        statements_.clear();
        if (db_)
            sqlite3_close(db_);
        db_ = nullptr;
    }

    // Drops a connection opened by the parent process without touching it: closing it here
    // could clean up the store's files under the parent.
    void abandon() {
        statements_.clear();
        db_ = nullptr;
    }

    void beforeFork() {
        if (owner_.load() == std::this_thread::get_id())
            return; // forked inside a call: the child leaves the connection alone
        mutex_.lock();
        lockedForFork_ = true;
        close();
    }
    void afterFork(bool child) {
        if (child && db_)
            abandon();
        if (lockedForFork_) {
            lockedForFork_ = false;
            mutex_.unlock();
        }
    }

    void closeAtExit() {
        // A thread still inside a call keeps the connection; the store stays sound either way.
        if (owner_.load() == std::this_thread::get_id() || !mutex_.try_lock())
            return;
        if (db_ && pid_ != ::getpid())
            abandon();
        close();
        mutex_.unlock();
    }

    std::mutex mutex_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0;
    bool lockedForFork_ = false;
    sqlite3* db_ = nullptr;
    std::string path_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    pid_t pid_ = 0;
    std::unordered_map<const char*, std::vector<sqlite3_stmt*>> statements_;
};

// The connection for one call: its turn lasts as long as this object.
class Db {
public:
    Db() : db_(Connection::instance().enter()) {}
    ~Db() { Connection::instance().leave(); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    bool ok() const { return db_ != nullptr; }
    sqlite3* get() const { return db_; }

    bool exec(const char* sql) {
        return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

private:
    sqlite3* db_;
};

class Stmt {
public:
    Stmt(const Db& db, const char* sql)
        : sql_(sql), st_(db.ok() ? Connection::instance().take(sql) : nullptr) {}
    ~Stmt() { Connection::instance().put(sql_, st_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return st_ != nullptr; }
    Stmt& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(st_, i, v);
        return *this;
    }
    // Names are Latin-1 byte strings, not UTF-8: they go in as blobs and compare bytewise.
    Stmt& bind(int i, std::string_view bytes) {
        sqlite3_bind_blob(st_, i, bytes.empty() ? "" : bytes.data(), static_cast<int>(bytes.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return sqlite3_step(st_); }
    std::string blob(int col) const {
        const void* p = sqlite3_column_blob(st_, col);
        const int n = sqlite3_column_bytes(st_, col);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }
    std::int64_t integer(int col) const { return sqlite3_column_int64(st_, col); }

private:
    const char* sql_;
    sqlite3_stmt* st_;
};

// A write transaction that rolls back unless committed.
class Tx {
public:
    explicit Tx(Db& db) : db_(db) { begun_ = db_.exec("BEGIN IMMEDIATE"); }
    ~Tx() {
        if (begun_ && !done_)
            db_.exec("ROLLBACK");
    }
    bool begun() const { return begun_; }
    bool commit() {
        done_ = db_.exec("COMMIT");
        return done_;
    }

private:
    Db& db_;
    bool begun_ = false;
    bool done_ = false;
};

// Splits a key path into its names; nullopt when a name is empty.
std::optional<std::vector<std::string>> splitPath(std::string_view path) {
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    std::vector<std::string> names;
    if (path.empty())
        return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::string_view name =
            path.substr(start, end == std::string_view::npos ? path.npos : end - start);
        if (name.empty())
            return std::nullopt;
        names.emplace_back(name);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return names;
}

// A key path without its leading and trailing "\", as the store keeps it once folded; nullopt
// when a name in it is empty.
std::optional<std::string_view> trimmedPath(std::string_view path) {
    while (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    if (path.find("\\\\") != std::string_view::npos)
        return std::nullopt;
    return path;
}

std::string join(const std::string& a, const std::string& b) {
    return a.empty() ? b : a + "\\" + b;
}

bool keyExists(const Db& db, Hive hive, const std::string& lpath) {
    if (lpath.empty())
        return true;
    Stmt st(db, "SELECT 1 FROM keys WHERE hive=? AND lpath=?");
    st.bind(1, static_cast<std::int64_t>(hive)).bind(2, lpath);
    return st.ok() && st.step() == SQLITE_ROW;
}

// The stored spelling of an existing key, or nullopt.
std::optional<std::string> storedName(const Db& db, Hive hive, const std::string& lpath) {
    Stmt st(db, "SELECT name FROM keys WHERE hive=? AND lpath=?");
    st.bind(1, static_cast<std::int64_t>(hive)).bind(2, lpath);
    if (st.ok() && st.step() == SQLITE_ROW)
        return st.blob(0);
    return std::nullopt;
}

RegStatus writeValue(Hive hive, const std::string& lkey, std::string_view name, RegType type,
                     std::string_view data) {
    Db db;
    if (!db.ok())
        return RegStatus::Failed;
    Tx tx(db);
    if (!tx.begun())
        return RegStatus::Failed;
    // Another program may have deleted the key since it was opened.
    if (!keyExists(db, hive, lkey))
        return RegStatus::NotFound;
    // An existing value keeps the spelling of its name.
    Stmt st(db,
            "INSERT INTO vals(hive, lkey, lname, name, type, data) VALUES(?,?,?,?,?,?) "
            "ON CONFLICT(hive, lkey, lname) DO UPDATE SET type=excluded.type, data=excluded.data");
    if (!st.ok())
        return RegStatus::Failed;
    st.bind(1, static_cast<std::int64_t>(hive)).bind(2, lkey).bind(3, foldName(name)).bind(4, name);
    st.bind(5, static_cast<std::int64_t>(type)).bind(6, data);
    if (st.step() != SQLITE_DONE || !tx.commit())
        return RegStatus::Failed;
    return RegStatus::Ok;
}

// A value of the key `lkey` (folded); a missing key reads as a missing value.
RegResult<RegValue> readValue(Hive hive, const std::string& lkey, std::string_view name) {
    RegResult<RegValue> r;
    Db db;
    if (!db.ok())
        return r;
    Stmt st(db, "SELECT name, type, data FROM vals WHERE hive=? AND lkey=? AND lname=?");
    if (!st.ok())
        return r;
    st.bind(1, static_cast<std::int64_t>(hive)).bind(2, lkey).bind(3, foldName(name));
    const int rc = st.step();
    if (rc == SQLITE_ROW) {
        r.value = {st.blob(0), static_cast<RegType>(st.integer(1)), st.blob(2)};
        r.status = RegStatus::Ok;
    } else if (rc == SQLITE_DONE) {
        r.status = RegStatus::NotFound;
    }
    return r;
}

// A string value up to its first zero byte.
RegResult<std::string> stringOf(const RegResult<RegValue>& v) {
    if (!v)
        return {v.status, {}};
    if (v.value.type != RegType::String)
        return {RegStatus::WrongType, {}};
    const std::string& d = v.value.data;
    return {RegStatus::Ok, d.substr(0, d.find('\0'))};
}

} // namespace

RegReadScope::RegReadScope() {
    Connection::instance().enter();
    Db db;
    Stmt begin(db, "BEGIN");
    begun_ = begin.ok() && begin.step() == SQLITE_DONE;
}

RegReadScope::~RegReadScope() {
    if (begun_) {
        Db db;
        Stmt commit(db, "COMMIT");
        if (commit.ok())
            commit.step();
    }
    // Ends the transaction should the commit have failed.
    Connection::instance().leave();
}

std::filesystem::path registryPath() {
    if (const char* file = std::getenv("TAVLO_REGISTRY"); file && *file)
        return file;
    return configDir() / "registry.sqlite3";
}

const char* hiveName(Hive hive) {
    return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string foldName(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
            c = static_cast<char>(u + 0x20);
    }
    return out;
}

RegStatus RegKey::open(Hive hive, std::string_view path, bool create) {
    open_ = false;
    const auto trimmed = trimmedPath(path);
    if (!trimmed)
        return RegStatus::NotFound;
    Db db;
    if (!db.ok())
        return RegStatus::Failed;
    std::string lpath, spelled;
    if (!create) {
        // A key's parents are created with it and deleted with it: the key alone tells. Its
        // stored spelling is looked up only when asked for (path()).
        spelled = *trimmed;
        lpath = foldName(spelled);
        if (!keyExists(db, hive, lpath))
            return RegStatus::NotFound;
    } else {
        Tx tx(db);
        if (!tx.begun())
            return RegStatus::Failed;
        for (const auto& name : splitPath(*trimmed).value_or(std::vector<std::string>{})) {
            const std::string lchild = join(lpath, foldName(name));
            auto stored = storedName(db, hive, lchild);
            if (!stored) {
                Stmt st(db, "INSERT INTO keys(hive, lpath, parent, name) VALUES(?,?,?,?)");
                st.bind(1, static_cast<std::int64_t>(hive))
                    .bind(2, lchild)
                    .bind(3, lpath)
                    .bind(4, name);
                if (!st.ok() || st.step() != SQLITE_DONE)
                    return RegStatus::Failed;
                stored = name;
            }
            lpath = lchild;
            spelled = join(spelled, *stored);
        }
        if (!tx.commit())
            return RegStatus::Failed;
    }
    hive_ = hive;
    path_ = spelled;
    pathAsStored_ = create;
    folded_ = lpath;
    open_ = true;
    return RegStatus::Ok;
}

const std::string& RegKey::path() const {
    if (pathAsStored_ || !open_)
        return path_;
    Db db;
    if (!db.ok())
        return path_;
    const auto names = splitPath(folded_);
    std::string lpath, spelled;
    for (const auto& name : names.value_or(std::vector<std::string>{})) {
        lpath = join(lpath, name);
        const auto stored = storedName(db, hive_, lpath);
        if (!stored)
            return path_; // deleted since: the path as it was opened
        spelled = join(spelled, *stored);
    }
    path_ = spelled;
    pathAsStored_ = true;
    return path_;
}

RegStatus RegKey::setString(std::string_view name, std::string_view text,
                            std::optional<std::uint32_t> byteCount) {
    if (!open_)
        return RegStatus::Failed;
    std::string bytes(text);
    bytes.push_back('\0');
    if (byteCount)
        bytes.resize(*byteCount, '\0');
    return startEntryFollows(name, writeValue(hive_, folded_, name, RegType::String, bytes));
}

RegStatus RegKey::setDword(std::string_view name, std::uint32_t value) {
    if (!open_)
        return RegStatus::Failed;
    char bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return startEntryFollows(
        name, writeValue(hive_, folded_, name, RegType::Dword, std::string_view(bytes, 4)));
}

RegStatus RegKey::setBinary(std::string_view name, std::string_view bytes) {
    if (!open_)
        return RegStatus::Failed;
    return startEntryFollows(name, writeValue(hive_, folded_, name, RegType::Binary, bytes));
}

RegStatus RegKey::startEntryFollows(std::string_view name, RegStatus written) const {
    if (written == RegStatus::Ok && isStartKey(folded_))
        syncStartEntry(name);
    return written;
}

RegResult<RegValue> RegKey::queryValue(std::string_view name) const {
    if (!open_)
        return {};
    return readValue(hive_, folded_, name);
}

RegResult<std::string> RegKey::queryString(std::string_view name) const {
    return stringOf(queryValue(name));
}

RegResult<std::string> queryStringAt(Hive hive, std::string_view path, std::string_view name) {
    const auto trimmed = trimmedPath(path);
    if (!trimmed)
        return {RegStatus::NotFound, {}};
    return stringOf(readValue(hive, foldName(*trimmed), name));
}

RegResult<std::uint32_t> RegKey::queryDword(std::string_view name) const {
    const auto v = queryValue(name);
    if (!v)
        return {v.status, 0};
    if (v.value.type != RegType::Dword || v.value.data.size() != 4)
        return {RegStatus::WrongType, 0};
    std::uint32_t x = 0;
    for (int i = 3; i >= 0; --i)
        x = (x << 8) | static_cast<unsigned char>(v.value.data[static_cast<std::size_t>(i)]);
    return {RegStatus::Ok, x};
}

RegResult<std::string> RegKey::queryBinary(std::string_view name) const {
    const auto v = queryValue(name);
    if (!v)
        return {v.status, {}};
    if (v.value.type != RegType::Binary)
        return {RegStatus::WrongType, {}};
    return {RegStatus::Ok, v.value.data};
}

RegStatus RegKey::deleteValue(std::string_view name) {
    if (!open_)
        return RegStatus::Failed;
    Db db;
    if (!db.ok())
        return RegStatus::Failed;
    Stmt st(db, "DELETE FROM vals WHERE hive=? AND lkey=? AND lname=?");
    if (!st.ok())
        return RegStatus::Failed;
    st.bind(1, static_cast<std::int64_t>(hive_)).bind(2, folded_).bind(3, foldName(name));
    if (st.step() != SQLITE_DONE)
        return RegStatus::Failed;
    return startEntryFollows(name,
                             sqlite3_changes(db.get()) > 0 ? RegStatus::Ok : RegStatus::NotFound);
}

RegStatus RegKey::deleteKey(std::string_view path) {
    if (!open_)
        return RegStatus::Failed;
    const auto names = splitPath(path);
    if (!names || names->empty())
        return RegStatus::NotFound;
    std::string target = folded_;
    for (const auto& n : *names)
        target = join(target, foldName(n));
    Db db;
    if (!db.ok())
        return RegStatus::Failed;
    Tx tx(db);
    if (!tx.begun())
        return RegStatus::Failed;
    if (!keyExists(db, hive_, target))
        return RegStatus::NotFound;
    const std::string below = target + "\\";
    const auto h = static_cast<std::int64_t>(hive_);
    Stmt k(db, "DELETE FROM keys WHERE hive=? AND (lpath=? OR substr(lpath, 1, ?)=?)");
    Stmt v(db, "DELETE FROM vals WHERE hive=? AND (lkey=? OR substr(lkey, 1, ?)=?)");
    if (!k.ok() || !v.ok())
        return RegStatus::Failed;
    const auto n = static_cast<std::int64_t>(below.size());
    k.bind(1, h).bind(2, target).bind(3, n).bind(4, below);
    v.bind(1, h).bind(2, target).bind(3, n).bind(4, below);
    if (k.step() != SQLITE_DONE || v.step() != SQLITE_DONE || !tx.commit())
        return RegStatus::Failed;
    if (holdsStartKey(target))
        syncStartEntries();
    return RegStatus::Ok;
}

RegResult<std::vector<std::string>> RegKey::subkeys() const {
    RegResult<std::vector<std::string>> r;
    if (!open_)
        return r;
    Db db;
    if (!db.ok())
        return r;
    if (!keyExists(db, hive_, folded_)) {
        r.status = RegStatus::NotFound;
        return r;
    }
    Stmt st(db, "SELECT name FROM keys WHERE hive=? AND parent=? ORDER BY lpath");
    if (!st.ok())
        return r;
    st.bind(1, static_cast<std::int64_t>(hive_)).bind(2, folded_);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        r.value.push_back(st.blob(0));
    if (rc == SQLITE_DONE)
        r.status = RegStatus::Ok;
    return r;
}

RegResult<std::vector<RegValue>> RegKey::values() const {
    RegResult<std::vector<RegValue>> r;
    if (!open_)
        return r;
    Db db;
    if (!db.ok())
        return r;
    if (!keyExists(db, hive_, folded_)) {
        r.status = RegStatus::NotFound;
        return r;
    }
    Stmt st(db, "SELECT name, type, data FROM vals WHERE hive=? AND lkey=? ORDER BY rowid");
    if (!st.ok())
        return r;
    st.bind(1, static_cast<std::int64_t>(hive_)).bind(2, folded_);
    int rc;
    while ((rc = st.step()) == SQLITE_ROW)
        r.value.push_back({st.blob(0), static_cast<RegType>(st.integer(1)), st.blob(2)});
    if (rc == SQLITE_DONE)
        r.status = RegStatus::Ok;
    return r;
}

} // namespace win

#pragma once

// The registry stand-in: one SQLite file shared by every program of ours (TAVLO_REGISTRY, else
// configDir()/registry.sqlite3), with the two hives the programs use. Key and value names are
// byte strings compared without regard to case and kept as first written; key paths use "\".
// Every write is one transaction, so concurrent writers in several processes lose nothing.
// A process keeps one connection to the store, to the file TAVLO_REGISTRY names at each call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

enum class Hive { LocalMachine, CurrentUser };

// The value types, numbered as the system numbers them.
enum class RegType : std::uint32_t { String = 1, Binary = 3, Dword = 4 };

enum class RegStatus {
    Ok,
    NotFound,  // the key or value does not exist
    WrongType, // the value exists with another type
    Failed,    // the store could not be opened or written, or the key is not open
};

template <typename T> struct RegResult {
    RegStatus status = RegStatus::Failed;
    T value{};
    bool ok() const { return status == RegStatus::Ok; }
    explicit operator bool() const { return ok(); }
};

struct RegValue {
    std::string name;
    RegType type = RegType::String;
    std::string data; // the stored bytes; a string keeps the byte count its writer gave
};

// The store file the next call uses.
std::filesystem::path registryPath();

// "HKEY_LOCAL_MACHINE" / "HKEY_CURRENT_USER".
const char* hiveName(Hive hive);

// An open key. It names a key by its path; each call does its work in one transaction of its
// own on the process's connection to the store, so a key stays valid across other processes'
// writes.
class RegKey {
public:
    RegKey() = default;

    // Opens `path` in `hive` ("" is the hive itself). With `create` the key and its missing
    // parents are created. A leading or trailing "\" is ignored.
    RegStatus open(Hive hive, std::string_view path, bool create);
    bool isOpen() const { return open_; }
    void close() { open_ = false; }

    Hive hive() const { return hive_; }
    // The path as stored (each name spelled as first written).
    const std::string& path() const;

    // Stores `text` as a string value. The stored bytes are the text and its terminating
    // zero, cut or padded with zeros to `byteCount` when one is given.
    RegStatus setString(std::string_view name, std::string_view text,
                        std::optional<std::uint32_t> byteCount = std::nullopt);
    RegStatus setDword(std::string_view name, std::uint32_t value);
    RegStatus setBinary(std::string_view name, std::string_view bytes);

    // A string reads up to its first zero byte.
    RegResult<std::string> queryString(std::string_view name) const;
    RegResult<std::uint32_t> queryDword(std::string_view name) const;
    RegResult<std::string> queryBinary(std::string_view name) const;
    RegResult<RegValue> queryValue(std::string_view name) const;
    bool hasValue(std::string_view name) const { return queryValue(name).ok(); }

    RegStatus deleteValue(std::string_view name);
    // Deletes the subkey `path` (relative to this key) with all its subkeys and values.
    RegStatus deleteKey(std::string_view path);

    RegResult<std::vector<std::string>> subkeys() const;
    RegResult<std::vector<RegValue>> values() const;

private:
    // A value of a start key changed: its autostart entry follows (start_entries.h).
    RegStatus startEntryFollows(std::string_view name, RegStatus written) const;

    Hive hive_ = Hive::LocalMachine;
    mutable std::string path_;
    mutable bool pathAsStored_ = false;
    std::string folded_;
    bool open_ = false;
};

// The string value `name` of the key `path` in `hive`, read without opening the key first (one
// look-up instead of two): a missing key reads as a missing value.
RegResult<std::string> queryStringAt(Hive hive, std::string_view path, std::string_view name);

// Registry reads that share one look at the store: while this object lives, the calls on this
// thread run in one read transaction, so several keys read together cost one and agree with
// each other. Writes made meanwhile fail.
class RegReadScope {
public:
    RegReadScope();
    ~RegReadScope();
    RegReadScope(const RegReadScope&) = delete;
    RegReadScope& operator=(const RegReadScope&) = delete;

private:
    bool begun_ = false;
};

// The case-folded form under which names are compared (ASCII and Latin-1 letters).
std::string foldName(std::string_view name);

} // namespace win

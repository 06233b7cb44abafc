#include "win/profile.h"

#include "win/registry.h"
#include "win/user_folders.h"

#include "tavlo/replace_file.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

constexpr std::string_view kMappingKey =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    return foldName(a) == foldName(b);
}

std::string_view baseName(std::string_view fileName) {
    const std::size_t slash = fileName.rfind('/');
    return slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
}

struct Mapping {
    Hive hive;
    std::string path;
};

// The registry key a section of the file is mapped to, if any.
std::optional<Mapping> mappingFor(std::string_view fileName, std::string_view section) {
    const auto target = queryStringAt(
        Hive::LocalMachine, std::string(kMappingKey) + std::string(baseName(fileName)), section);
    if (!target)
        return std::nullopt;
    const std::string& t = target.value;
    if (t.size() >= 4 && sameName(t.substr(0, 4), "SYS:"))
        return Mapping{Hive::LocalMachine, "SOFTWARE\\" + t.substr(4)};
    if (t.size() >= 4 && sameName(t.substr(0, 4), "USR:"))
        return Mapping{Hive::CurrentUser, t.substr(4)};
    return std::nullopt;
}

std::filesystem::path iniPath(std::string_view fileName) {
    const std::filesystem::path p{std::string(fileName)};
    return p.is_absolute() ? p : configDir() / p;
}

std::vector<std::string> readLines(const std::filesystem::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The section name of a header line, or nullopt for any other line.
std::optional<std::string_view> sectionOf(std::string_view line) {
    line = trim(line);
    if (line.empty() || line.front() != '[')
        return std::nullopt;
    const std::size_t close = line.find(']');
    return trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
}

// The key of a "key=value" line, or nullopt.
std::optional<std::string_view> keyOf(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || sectionOf(line))
        return std::nullopt;
    return trim(line.substr(0, eq));
}

std::optional<std::string> readIni(const std::filesystem::path& p, std::string_view section,
                                   std::string_view key) {
    bool inSection = false;
    for (const std::string& line : readLines(p)) {
        if (const auto s = sectionOf(line)) {
            inSection = sameName(*s, section);
            continue;
        }
        if (!inSection)
            continue;
        if (const auto k = keyOf(line); k && sameName(*k, key)) {
            std::string_view v = trim(std::string_view(line).substr(line.find('=') + 1));
            // A value in matching quotes reads without them.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return std::string(v);
        }
    }
    return std::nullopt;
}

// Holds an exclusive lock on the file's folder so that two programs' read-modify-write cycles
// do not interleave; the file itself is replaced by a rename, which a lock on it would not survive.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder) {
        fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd_ >= 0)
            ::flock(fd_, LOCK_EX);
    }
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_ = -1;
};

bool replaceLines(const std::filesystem::path& p, const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines)
        text += l + "\n";
    return !tavlo::replaceFile(p, text);
}

bool hasLineBreak(std::optional<std::string_view> s) {
    return s && s->find_first_of("\r\n") != std::string_view::npos;
}

// Names the reading rules would turn into other names: blanks around them are dropped, a
// section ends at its first "]", a key at its first "=", and a line starting with "[" is a
// section. Written, they would report success and never be found again.
bool unreadableName(std::string_view section, std::optional<std::string_view> key) {
    auto blankEdged = [](std::string_view name) { return trim(name) != name; };
    if (blankEdged(section) || section.find(']') != std::string_view::npos)
        return true;
    return key && (blankEdged(*key) || key->find('=') != std::string_view::npos ||
                   (!key->empty() && key->front() == '['));
}

// Values the reader would give back changed: it drops blanks around a value and one pair of
// matching quotes around it.
bool unreadableValue(std::optional<std::string_view> value) {
    if (!value)
        return false;
    const std::string_view v = *value;
    return trim(v) != v ||
           (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front());
}

bool writeIni(const std::filesystem::path& p, std::string_view section,
              std::optional<std::string_view> key, std::optional<std::string_view> value) {
    // A line break would end the line early and plant whatever follows as another entry.
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value))
        return false;
    if (unreadableName(section, key) || unreadableValue(value))
        return false;
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    FolderLock lock(p.parent_path());
    const std::vector<std::string> lines = readLines(p);
    std::vector<std::string> out;
    bool inSection = false, sectionSeen = false, done = false;
    std::size_t sectionEnd = 0; // where a new key of the section goes
    for (const std::string& line : lines) {
        if (const auto s = sectionOf(line)) {
            inSection = sameName(*s, section);
            if (inSection && !key) {
                sectionSeen = true;
                continue; // the whole section goes
            }
            if (inSection) {
                sectionSeen = true;
                out.push_back(line);
                sectionEnd = out.size();
                continue;
            }
            out.push_back(line);
            continue;
        }
        if (inSection && !key)
            continue;
        if (inSection && !done) {
            if (const auto k = keyOf(line); k && sameName(*k, *key)) {
                done = true;
                if (value)
                    out.push_back(std::string(*k) + "=" + std::string(*value));
                continue;
            }
        }
        out.push_back(line);
        if (inSection && !trim(line).empty())
            sectionEnd = out.size();
    }
    if (!key) {
        if (!sectionSeen)
            return true;
    } else if (!done && value) {
        const std::string entry = std::string(*key) + "=" + std::string(*value);
        if (sectionSeen) {
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        } else {
            out.push_back("[" + std::string(section) + "]");
            out.push_back(entry);
        }
    } else if (!done) {
        return true; // nothing to delete
    }
    return replaceLines(p, out);
}

} // namespace

std::string getProfileString(std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t size,
                             std::string_view fileName) {
    std::optional<std::string> found;
    std::optional<Mapping> mapping;
    {
        // The mapping and the mapped value, read in one go.
        RegReadScope together;
        mapping = mappingFor(fileName, section);
        if (mapping)
            if (auto v = queryStringAt(mapping->hive, mapping->path, key))
                found = std::move(v.value);
    }
    if (!mapping)
        found = readIni(iniPath(fileName), section, key);
    std::string result = found ? std::move(*found) : std::string(defaultValue);
    if (!found)
        while (!result.empty() && result.back() == ' ')
            result.pop_back();
    if (size == 0)
        return {};
    if (result.size() > size - 1)
        result.resize(size - 1);
    return result;
}

bool writeProfileString(std::optional<std::string_view> section,
                        std::optional<std::string_view> key, std::optional<std::string_view> value,
                        std::string_view fileName) {
    if (!section) {
        flushProfileCache(fileName);
        return !key && !value;
    }
    // A profile string ends at its first zero: the part after it could never be read back.
    if (value && value->find('\0') != std::string_view::npos)
        return false;
    if (const auto m = mappingFor(fileName, *section)) {
        RegKey k;
        if (k.open(m->hive, m->path, true) != RegStatus::Ok)
            return false;
        if (!key) {
            const auto values = k.values();
            if (!values)
                return false;
            for (const auto& v : values.value)
                if (k.deleteValue(v.name) == RegStatus::Failed)
                    return false;
            return true;
        }
        if (!value)
            return k.deleteValue(*key) != RegStatus::Failed;
        return k.setString(*key, *value) == RegStatus::Ok;
    }
    return writeIni(iniPath(fileName), *section, key, value);
}

void flushProfileCache(std::string_view) {}

} // namespace win

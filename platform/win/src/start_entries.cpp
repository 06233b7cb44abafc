#include "win/start_entries.h"

#include "win/system.h"

#include "tavlo/replace_file.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <unistd.h>

namespace win {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view StartKeys[] = {"software\\microsoft\\windows\\currentversion\\run",
                                          "software\\microsoft\\windows\\currentversion\\runonce"};
constexpr std::string_view FilePrefix = "tavlo-start-";
constexpr std::string_view FileSuffix = ".desktop";
// Marks the entries we write, so an entry of the user's own is never removed.
constexpr std::string_view Marker = "X-Tavlo-Start-Entry=";

// The start keys in the order the session runs them.
struct StartKey {
    Hive hive;
    const char* path;
    bool once;
};
constexpr StartKey RunOrder[] = {
    {Hive::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", true},
    {Hive::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
    {Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", false},
    {Hive::CurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", true},
};

bool keptInName(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Latin-1 bytes as UTF-8, which desktop entries are written in. The C1 control characters
// (0x80-0x9F) are dropped: an entry's value holds no control characters.
std::string utf8(std::string_view latin1) {
    std::string out;
    for (char c : latin1) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 && u <= 0x9F)
            continue;
        if (u < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// A value of a desktop entry: backslashes, line breaks and tabs escaped. Other control
// characters have no escape and no place in a value (a reader may end the line or the text
// there): they are dropped.
std::string entryValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out.push_back(c);
        }
    }
    return out;
}

// One argument of an Exec line: quoted when it holds a character the line reserves.
std::string execArgument(std::string_view arg) {
    std::string escaped;
    bool quote = arg.empty();
    for (char c : arg) {
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
            quote = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            escaped.push_back('\\');
        if (c == '%')
            escaped.push_back('%'); // a field code otherwise
        escaped.push_back(c);
    }
    return quote ? "\"" + escaped + "\"" : escaped;
}

fs::path runnerPath() {
    const fs::path beside = programFolder() / "tavlo-autostart";
    return ::access(beside.c_str(), X_OK) == 0 ? beside : fs::path("tavlo-autostart");
}

bool hasStartValue(std::string_view valueName) {
    for (const auto& key : RunOrder) {
        RegKey k;
        if (k.open(key.hive, key.path, false) == RegStatus::Ok && k.queryString(valueName).ok())
            return true;
    }
    return false;
}

// The encoded name of one of our entries, or nullopt for any other file.
std::optional<std::string> ourEntry(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(Marker))
            return line.substr(Marker.size());
    return std::nullopt;
}

bool writeAtomically(const fs::path& file, const std::string& text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    return !tavlo::replaceFile(file, text);
}

} // namespace

bool isStartKey(std::string_view foldedKeyPath) {
    for (auto key : StartKeys)
        if (foldedKeyPath == key)
            return true;
    return false;
}

bool holdsStartKey(std::string_view foldedKeyPath) {
    for (auto key : StartKeys)
        if (key == foldedKeyPath ||
            (key.starts_with(foldedKeyPath) && key[foldedKeyPath.size()] == '\\'))
            return true;
    return false;
}

fs::path autostartDir() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return fs::path(xdg) / "autostart";
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config" / "autostart";
    return fs::path("/tmp") / "autostart";
}

std::string encodeStartName(std::string_view valueName) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (char c : foldName(valueName)) {
        const auto u = static_cast<unsigned char>(c);
        if (keptInName(u)) {
            out.push_back(c);
        } else {
            out.push_back('_');
            out.push_back(Hex[u >> 4]);
            out.push_back(Hex[u & 15]);
        }
    }
    return out;
}

std::optional<std::string> decodeStartName(std::string_view encoded) {
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const auto u = static_cast<unsigned char>(encoded[i]);
        if (keptInName(u)) {
            out.push_back(encoded[i]);
            continue;
        }
        if (u != '_' || i + 2 >= encoded.size())
            return std::nullopt;
        const int high = hexDigit(encoded[i + 1]), low = hexDigit(encoded[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        const auto byte = static_cast<unsigned char>(high * 16 + low);
        if (keptInName(byte))
            return std::nullopt; // one name, one spelling
        out.push_back(static_cast<char>(byte));
        i += 2;
    }
    return out;
}

std::string startEntryFileName(std::string_view valueName) {
    return std::string(FilePrefix) + encodeStartName(valueName) + std::string(FileSuffix);
}

std::string startEntryText(std::string_view valueName, const fs::path& runner,
                           const std::optional<fs::path>& registry) {
    std::string exec = execArgument(runner.string());
    if (registry)
        exec += " --registry " + execArgument(registry->string());
    exec += " " + execArgument(encodeStartName(valueName));
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n";
    text += "Name=" + entryValue(utf8(valueName)) + "\n";
    text += "Comment=A start entry of the registry's Run and RunOnce values\n";
    text += "Exec=" + entryValue(exec) + "\n";
    text += "TryExec=" + entryValue(runner.string()) + "\n";
    text += "NoDisplay=true\n"
            "X-GNOME-Autostart-enabled=true\n";
    text += std::string(Marker) + encodeStartName(valueName) + "\n";
    return text;
}

void syncStartEntry(std::string_view valueName) {
    const fs::path file = autostartDir() / startEntryFileName(valueName);
    if (hasStartValue(valueName)) {
        std::optional<fs::path> registry;
        if (const char* chosen = std::getenv("TAVLO_REGISTRY"); chosen && *chosen)
            registry = fs::absolute(chosen);
        writeAtomically(file, startEntryText(valueName, runnerPath(), registry));
    } else if (ourEntry(file)) {
        std::error_code ec;
        fs::remove(file, ec);
    }
}

void syncStartEntries() {
    std::set<std::string> names;
    for (const auto& key : RunOrder) {
        RegKey k;
        if (k.open(key.hive, key.path, false) != RegStatus::Ok)
            continue;
        if (auto values = k.values())
            for (const auto& v : values.value)
                if (v.type == RegType::String)
                    names.insert(foldName(v.name));
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(autostartDir(), ec)) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with(FilePrefix) || !file.ends_with(FileSuffix))
            continue;
        if (const auto encoded = ourEntry(entry.path()))
            if (const auto name = decodeStartName(*encoded))
                names.insert(*name);
    }
    for (const auto& name : names)
        syncStartEntry(name);
}

std::vector<StartCommand> takeStartCommands(std::string_view valueName) {
    std::vector<StartCommand> commands;
    for (const auto& key : RunOrder) {
        RegKey k;
        if (k.open(key.hive, key.path, false) != RegStatus::Ok)
            continue;
        const auto command = k.queryString(valueName);
        if (!command)
            continue;
        // Deleted before it runs: a command that fails or hangs is not run again.
        if (key.once && k.deleteValue(valueName) != RegStatus::Ok)
            continue;
        commands.push_back({key.hive, key.once, command.value});
    }
    return commands;
}

} // namespace win

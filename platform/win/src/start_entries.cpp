#include "win/start_entries.h"

#include "win/system.h"

#include "tavlo/replace_file.h"

#include <cstdint>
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
// File names hold at most 255 bytes: an encoded name of up to 231 bytes is used whole, as it
// always was (the temporary the entry is written through is cut to fit). A longer one is cut to
// its first 160 bytes and followed by the digest of the whole.
constexpr std::size_t LongestWholeName = 231;
constexpr std::size_t LongNamePrefix = 160;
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

// SHA-256 (FIPS 180-4) of `bytes`, in lower-case hex.
std::string sha256Hex(std::string_view bytes) {
    static constexpr std::uint32_t K[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::string message(bytes);
    const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
    message.push_back(static_cast<char>(0x80));
    while (message.size() % 64 != 56)
        message.push_back('\0');
    for (int i = 7; i >= 0; --i)
        message.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    const auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[64];
        for (int t = 0; t < 16; ++t) {
            w[t] = 0;
            for (int b = 0; b < 4; ++b)
                w[t] = (w[t] << 8) | static_cast<unsigned char>(
                                         message[block + static_cast<std::size_t>(4 * t + b)]);
        }
        for (int t = 16; t < 64; ++t) {
            const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6],
                      k = h[7];
        for (int t = 0; t < 64; ++t) {
            const std::uint32_t t1 =
                k + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[t] + w[t];
            const std::uint32_t t2 =
                (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            k = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
        h[5] += f;
        h[6] += g;
        h[7] += k;
    }
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    for (std::uint32_t word : h)
        for (int shift = 28; shift >= 0; shift -= 4)
            out.push_back(Hex[(word >> shift) & 15]);
    return out;
}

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

// One argument of an Exec line: quoted when it holds a character the line reserves. The
// control characters the entry's value cannot hold go first, so that an argument left empty
// is written as "" rather than vanish and shift the ones after it.
std::string execArgument(std::string_view text) {
    std::string arg;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n' || c == '\r')
            if (c != 0x7F)
                arg.push_back(c);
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
    const std::string encoded = encodeStartName(valueName);
    if (encoded.size() <= LongestWholeName)
        return std::string(FilePrefix) + encoded + std::string(FileSuffix);
    // Cut where an escape starts, not inside it; the digest tells the names apart, and the "."
    // keeps the short form apart from every whole name, which never holds one.
    std::size_t cut = LongNamePrefix;
    while (cut > 0 && (encoded[cut - 1] == '_' || (cut > 1 && encoded[cut - 2] == '_')))
        --cut;
    return std::string(FilePrefix) + encoded.substr(0, cut) + "." + sha256Hex(encoded) +
           std::string(FileSuffix);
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

// tavlo-reg: reads and sets values of the registry stand-in from a shell, in the forms of the
// system's own reg command:
//   tavlo-reg query KEY [/v NAME]
//   tavlo-reg add KEY /v NAME [/t REG_SZ|REG_DWORD] /d DATA [/f]
//   tavlo-reg delete KEY [/v NAME] [/f]
//   tavlo-reg --help
// KEY starts with HKLM or HKCU (or the hive's full name). Exit status 0 on success, 1 when the
// key or value is missing or the command cannot be done.

#include "win/registry.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using win::Hive;
using win::RegKey;
using win::RegStatus;
using win::RegType;

// Printed for every failing status except Failed, and for a value that delete cannot find.
constexpr const char* kMissing =
    "ERROR: The system was unable to find the specified registry key or value.";
constexpr const char* kDone = "The operation completed successfully.";

void printUsage(std::ostream& to) {
    to << "usage: tavlo-reg query KEY [/v NAME]\n"
          "       tavlo-reg add KEY /v NAME [/t REG_SZ|REG_DWORD] /d DATA [/f]\n"
          "       tavlo-reg delete KEY [/v NAME] [/f]\n"
          "       tavlo-reg --help\n"
          "KEY starts with HKLM or HKCU.\n";
}

// Prints the usage to standard error and gives the same exit status 1 as any other failure.
int usage() {
    printUsage(std::cerr);
    return 1;
}

// Changes ASCII letters only; other bytes pass unchanged.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

struct KeyName {
    Hive hive;
    std::string path;
};

// The hive is the text before the first backslash, in any case; the rest is the path, empty when
// there is no backslash. Example: "hkcu\Software\X" gives CurrentUser and "Software\X".
std::optional<KeyName> parseKey(const std::string& key) {
    const std::size_t sep = key.find('\\');
    const std::string root = upper(key.substr(0, sep));
    const std::string path = sep == std::string::npos ? std::string() : key.substr(sep + 1);
    if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE")
        return KeyName{Hive::LocalMachine, path};
    if (root == "HKCU" || root == "HKEY_CURRENT_USER")
        return KeyName{Hive::CurrentUser, path};
    return std::nullopt;
}

// REG_BINARY can be shown by query although add cannot make it.
const char* typeName(RegType t) {
    switch (t) {
    case RegType::String:
        return "REG_SZ";
    case RegType::Dword:
        return "REG_DWORD";
    case RegType::Binary:
        return "REG_BINARY";
    }
    return "REG_NONE";
}

// A string stops at its first NUL. DWORD bytes are read low byte first: bytes 2A 00 00 00 print as
// 0x2a. Binary prints two uppercase hex digits per byte; buf holds "0x" and eight digits.
std::string dataText(const win::RegValue& v) {
    char buf[16];
    switch (v.type) {
    case RegType::String:
        return v.data.substr(0, v.data.find('\0'));
    case RegType::Dword: {
        std::uint32_t x = 0;
        for (std::size_t i = v.data.size(); i-- > 0;)
            x = (x << 8) | static_cast<unsigned char>(v.data[i]);
        std::snprintf(buf, sizeof buf, "0x%x", x);
        return buf;
    }
    case RegType::Binary: {
        std::string out;
        for (unsigned char c : v.data) {
            std::snprintf(buf, sizeof buf, "%02X", c);
            out += buf;
        }
        return out;
    }
    }
    return {};
}

// A value with an empty name is shown as (Default).
void printValue(const win::RegValue& v) {
    std::cout << "    " << (v.name.empty() ? "(Default)" : v.name) << "    " << typeName(v.type)
              << "    " << dataText(v) << "\n";
}

// Asks before overwriting or deleting, as the system's tool does without /f.
bool confirm(const std::string& question) {
    std::cout << question << " (Yes/No)? " << std::flush;
    std::string answer;
    // End of input counts as No; only an answer starting with y or Y counts as Yes.
    if (!std::getline(std::cin, answer))
        return false;
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int fail(RegStatus s) {
    // Failed means the store itself could not be used; any other status is reported as a missing
    // key or value.
    std::cerr << (s == RegStatus::Failed ? "ERROR: The registry store could not be read or written."
                                         : kMissing)
              << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    // Only in the command's place: after it, "--help" may be a value's name or data.
    if (argc >= 2 && std::string(argv[1]) == "--help") {
        printUsage(std::cout);
        return 0;
    }
    // At least an operation and a key are needed.
    if (argc < 3)
        return usage();
    // The operation is matched regardless of case.
    const std::string op = upper(argv[1]);
    const auto key = parseKey(argv[2]);
    if (!key) {
        std::cerr << "ERROR: Invalid key name.\n";
        return usage();
    }
    std::optional<std::string> name, type, data;
    bool force = false;
    // Options are matched regardless of case; a repeated option keeps its last value. next() takes
    // the following argument and moves i past it, so a flag missing its argument ends in usage.
    for (int i = 3; i < argc; ++i) {
        const std::string opt = upper(argv[i]);
        auto next = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc)
                return std::nullopt;
            return std::string(argv[++i]);
        };
        if (opt == "/V") {
            if (!(name = next()))
                return usage();
        } else if (opt == "/VE") {
            // /ve names the default value, whose name is empty.
            name = std::string();
        } else if (opt == "/T") {
            if (!(type = next()))
                return usage();
        } else if (opt == "/D") {
            if (!(data = next()))
                return usage();
        } else if (opt == "/F") {
            force = true;
        } else {
            std::cerr << "ERROR: Invalid syntax: " << argv[i] << "\n";
            return usage();
        }
    }

    // The canonical hive name followed by the path as typed, used in the key-delete prompt.
    const std::string shown =
        std::string(win::hiveName(key->hive)) + (key->path.empty() ? "" : "\\" + key->path);

    if (op == "QUERY") {
        RegKey k;
        if (const RegStatus s = k.open(key->hive, key->path, false); s != RegStatus::Ok)
            return fail(s);
        // Built from the path the opened key reports, not from the path as typed.
        const std::string full =
            std::string(win::hiveName(key->hive)) + (k.path().empty() ? "" : "\\" + k.path());
        if (name) {
            const auto v = k.queryValue(*name);
            if (!v)
                return fail(v.status);
            std::cout << full << "\n";
            printValue(v.value);
            return 0;
        }
        const auto values = k.values();
        const auto subkeys = k.subkeys();
        if (!values || !subkeys)
            return fail(values ? subkeys.status : values.status);
        std::cout << full << "\n";
        for (const auto& v : values.value)
            printValue(v);
        if (!subkeys.value.empty())
            std::cout << "\n";
        for (const auto& s : subkeys.value)
            std::cout << full << "\\" << s << "\n";
        return 0;
    }

    if (op == "ADD") {
        if (!name || !data)
            return usage();
        // Without /t the data is stored as a string.
        const std::string t = type ? upper(*type) : "REG_SZ";
        std::uint32_t dword = 0;
        if (t == "REG_DWORD") {
            char* end = nullptr;
            // Base 0 takes decimal, 0x hex or leading-0 octal: "0x10" gives 16, "010" gives 8.
            // Empty data, trailing characters, more than 32 bits and a leading '-' are rejected.
            const unsigned long long v = std::strtoull(data->c_str(), &end, 0);
            if (data->empty() || *end != '\0' || v > 0xFFFFFFFFull || data->front() == '-') {
                std::cerr << "ERROR: Invalid DWORD data: " << *data << "\n";
                return 1;
            }
            dword = static_cast<std::uint32_t>(v);
        } else if (t != "REG_SZ") {
            std::cerr << "ERROR: Unsupported type: " << *type << "\n";
            return 1;
        }
        RegKey k;
        // open's third argument is true here and false for query and delete.
        if (const RegStatus s = k.open(key->hive, key->path, true); s != RegStatus::Ok)
            return fail(s);
        // Without /f, the prompt appears only when the value already exists.
        if (!force && k.hasValue(*name) &&
            !confirm("Value " + (name->empty() ? std::string("(Default)") : *name) +
                     " exists, overwrite")) {
            std::cout << "The operation was cancelled.\n";
            return 1;
        }
        const RegStatus s = t == "REG_DWORD" ? k.setDword(*name, dword) : k.setString(*name, *data);
        if (s != RegStatus::Ok)
            return fail(s);
        std::cout << kDone << "\n";
        return 0;
    }

    if (op == "DELETE") {
        // Delete takes neither /t nor /d.
        if (type || data)
            return usage();
        if (name) {
            RegKey k;
            if (const RegStatus s = k.open(key->hive, key->path, false); s != RegStatus::Ok)
                return fail(s);
            // Checked before any prompt, so a missing value fails without asking.
            if (!k.hasValue(*name))
                return fail(RegStatus::NotFound);
            if (!force && !confirm("Delete the registry value " + *name)) {
                std::cout << "The operation was cancelled.\n";
                return 1;
            }
            if (const RegStatus s = k.deleteValue(*name); s != RegStatus::Ok)
                return fail(s);
        } else {
            // An empty path or one of only backslashes, such as "HKCU\", names the hive itself.
            if (key->path.find_first_not_of('\\') == std::string::npos) {
                std::cerr << "ERROR: A hive cannot be deleted.\n";
                return 1;
            }
            // The key is deleted through its hive's root; probe opens the key first so that a
            // missing key fails before any prompt.
            RegKey root;
            if (const RegStatus s = root.open(key->hive, "", false); s != RegStatus::Ok)
                return fail(s);
            RegKey probe;
            if (const RegStatus s = probe.open(key->hive, key->path, false); s != RegStatus::Ok)
                return fail(s);
            if (!force && !confirm("Permanently delete the registry key " + shown)) {
                std::cout << "The operation was cancelled.\n";
                return 1;
            }
            if (const RegStatus s = root.deleteKey(key->path); s != RegStatus::Ok)
                return fail(s);
        }
        std::cout << kDone << "\n";
        return 0;
    }
    // Any other operation is a usage error.
    return usage();
}

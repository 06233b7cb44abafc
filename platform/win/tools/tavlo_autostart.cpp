// tavlo-autostart: what the desktop session starts at login for a start entry of the registry
// (start_entries.h). It runs the commands of one value name from the Run and RunOnce keys of
// both hives, deleting each RunOnce value before its command starts.
//   tavlo-autostart [--registry FILE] NAME
//   tavlo-autostart --help
// NAME is the value name as the entry encodes it. Exit status 0 when every command started.

#include "win/shell.h"
#include "win/start_entries.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* Usage =
    "usage: tavlo-autostart [--registry FILE] NAME\n"
    "Starts the commands of the start entry NAME from the Run and RunOnce keys of the\n"
    "registry (FILE, else the user's), deleting each RunOnce value before its command starts.\n";

} // namespace

int main(int argc, char** argv) {
    // Asked how to use it, it touches neither the registry nor any command.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(Usage, stdout);
        return 0;
    }
    int i = 1;
    if (argc == 4 && std::string(argv[1]) == "--registry") {
        // The programs it starts use the same registry.
        ::setenv("TAVLO_REGISTRY", argv[2], 1);
        i = 3;
    }
    const auto name = i + 1 == argc ? win::decodeStartName(argv[i]) : std::nullopt;
    if (!name) {
        std::fputs(Usage, stderr);
        return 2;
    }
    int failed = 0;
    for (const auto& command : win::takeStartCommands(*name)) {
        if (win::runCommandLine(command.commandLine) <= 32) {
            std::fprintf(stderr, "tavlo-autostart: cannot start %s\n", command.commandLine.c_str());
            failed = 1;
        }
    }
    return failed;
}

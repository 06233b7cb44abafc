#pragma once

// The registry's start entries: the string values of the keys "Run" and "RunOnce" under
// "Software\Microsoft\Windows\CurrentVersion" of either hive start their command line when the
// user logs in; a RunOnce value is deleted before its command starts, so it runs once. Here
// each value name gets an autostart entry of the desktop session (XDG autostart), kept in line
// by the registry itself whenever such a value is written or deleted. The entry starts
// tavlo-autostart, which runs the name's commands from the registry at login.

#include "win/registry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// The start keys, as the registry folds their paths.
bool isStartKey(std::string_view foldedKeyPath);
// True when deleting the key `foldedKeyPath` deletes a start key with it.
bool holdsStartKey(std::string_view foldedKeyPath);

// The session's autostart folder: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::filesystem::path autostartDir();

// A value name as it appears in the entry's file name and command: the name as the registry
// compares it (letter case folded), letters, digits and "-" kept, every other byte as "_" and
// two lower-case hex digits. decodeStartName gives back the folded name, or nullopt.
std::string encodeStartName(std::string_view valueName);
std::optional<std::string> decodeStartName(std::string_view encoded);

// "tavlo-start-" + the encoded name + ".desktop". An encoded name longer than 231 bytes, which
// with the file's temporary would pass the file system's 255 bytes, is cut to its first 160
// (at an escape's start) and followed by "." and the SHA-256 of the whole encoded name in hex:
// the same for the name at every run, and no other name's. A system-wide entry of the same
// name (the package's entry for "Tavlo Runwright") gives way to the user's while it exists.
std::string startEntryFileName(std::string_view valueName);

// The autostart entry for `valueName`, starting `runner` with the registry file when one is
// given (else the runner uses the default one).
std::string startEntryText(std::string_view valueName, const std::filesystem::path& runner,
                           const std::optional<std::filesystem::path>& registry);

// Writes the entry of `valueName` while a start value of that name exists in either hive, and
// removes our entry of that name once none does. Failures are ignored: the registry write
// stands either way.
void syncStartEntry(std::string_view valueName);
// The same for every name that has a start value or one of our entries.
void syncStartEntries();

// A start command of a name, in the order the session runs them at login: RunOnce and Run of
// HKEY_LOCAL_MACHINE, then Run and RunOnce of HKEY_CURRENT_USER.
struct StartCommand {
    Hive hive;
    bool once;
    std::string commandLine;
};
// The commands of `valueName`; the RunOnce values among them are deleted.
std::vector<StartCommand> takeStartCommands(std::string_view valueName);

} // namespace win

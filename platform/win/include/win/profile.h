#pragma once

// The profile (INI) functions. A section of a file is read from the registry when
// HKLM "SOFTWARE\Microsoft\Windows NT\CurrentVersion\IniFileMapping\<file name>" has a string
// value named after the section: "SYS:" + path maps it to the string values of
// HKLM "SOFTWARE\" + path, "USR:" + path to those of HKCU path. Any other section is kept in a
// plain INI file: configDir()/<file name>, or the file name itself when it is absolute.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace win {

// The value of `key` in `section`, or `defaultValue` (trailing blanks removed) when the file,
// section, key or mapped value is missing. The result is cut to `size` - 1 bytes, as it would
// be in a buffer of `size` bytes with its terminating zero.
std::string getProfileString(std::string_view section, std::string_view key,
                             std::string_view defaultValue, std::size_t size,
                             std::string_view fileName);

// Writes `value` for `key` in `section`. An absent value deletes the key, an absent key
// deletes the section; all absent only flushes the cache (see flushProfileCache). Returns
// false when nothing could be written, and for what could not be read back as written: a value
// with a zero byte; in a file, a section or key that would be found by another name (blanks
// around it, "]" in a section, "=" in a key or "[" at its start), and a value with blanks at
// either end or enclosed in matching quotes.
bool writeProfileString(std::optional<std::string_view> section,
                        std::optional<std::string_view> key, std::optional<std::string_view> value,
                        std::string_view fileName);

// Makes later reads see mapping changes. Nothing is cached between calls here, so this only
// exists for the callers that flush after changing a mapping.
void flushProfileCache(std::string_view fileName);

} // namespace win

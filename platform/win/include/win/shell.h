#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Failure results of shellExecute, numbered as the callers expect them; above 32 is success.
constexpr std::intptr_t kShellFileNotFound = 2;
constexpr std::intptr_t kShellPathNotFound = 3;
constexpr std::intptr_t kShellNoAssociation = 31;
constexpr std::intptr_t kShellOk = 42;

constexpr int kShowNormal = 1;

// Carries out `verb` ("open", or empty for it) on `file`. A program file is started with
// `parameters` split by the Windows command-line rules and never through a shell; "X.exe" names
// the program "X" in the same folder, "X.hlp" the help page "X.html" when there is no "X.hlp".
// Any other file, or an address, is handed to xdg-open as
// one argument. A relative file is looked for in `directory` when one is given, which is also
// the started program's working folder. Returns above 32 on success, or 2 (no such file),
// 3 (no such folder) or 31 (nothing to open it with).
std::intptr_t shellExecute(std::string_view verb, std::string_view file,
                           std::string_view parameters = {}, std::string_view directory = {},
                           int showCommand = kShowNormal);

// Starts a whole command line as a start entry's command is started: the program is named
// first (in double quotes when it holds blanks), the rest of the line is its parameters.
// Results as shellExecute's.
std::intptr_t runCommandLine(std::string_view line);

// Splits a command line into arguments the way Windows programs split theirs: blanks separate,
// double quotes group, backslashes are literal except before a double quote.
std::vector<std::string> splitCommandLine(std::string_view line);

// One argument in double quotes that splitCommandLine gives back unchanged: a double quote or
// backslash inside it cannot end the argument early and add arguments of its own.
std::string quoteArgument(std::string_view text);

} // namespace win

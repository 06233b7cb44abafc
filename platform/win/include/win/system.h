#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace win {

// The running program's file and the folder it is in.
std::filesystem::path programPath();
std::filesystem::path programFolder();

// The file the install puts beside the programs: a folder holding it is an installed one.
inline constexpr std::string_view InstalledMarker = "tavlo-installed";

// Where a file or folder the programs keep beside themselves ("Plotwell Files", "Clipboard")
// is. Running from the build it is in the program folder. An installed program folder is
// never written, nor one the system refuses to let us write: then it is the same name in the
// user's data folder (userDataDir()), seeded with what the program folder ships under that
// name: what is missing there is copied, nothing is overwritten, so the user's changes stay.
std::filesystem::path besideProgram(const std::filesystem::path& programFolder,
                                    std::string_view name);
// The same, told whether the program folder is to be written.
std::filesystem::path besideProgram(const std::filesystem::path& programFolder,
                                    std::string_view name, bool programFolderWritable);

// Milliseconds from the clock seam, cut to 32 bits as callers of a tick count expect.
std::uint32_t tickCount();

// The system's default beep. Its sound is the user interface's, which installs it with
// setMessageBeep (the forms' services do); until then the beep is silent.
void messageBeep();
void setMessageBeep(void (*beep)());

} // namespace win

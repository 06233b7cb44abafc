#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace win {

// The running program's file and the folder it is in.
std::filesystem::path programPath();
std::filesystem::path programFolder();

// Where a file or folder the programs keep beside themselves ("Plotwell Files", "Clipboard")
// is. When the program folder may be written (running from the build) it is there. An
// installed program folder may not be: then it is the same name in the user's data folder
// (userDataDir()), seeded with what the program folder ships under that name: what is
// missing there is copied, nothing is overwritten, so the user's changes stay.
std::filesystem::path besideProgram(const std::filesystem::path& programFolder,
                                    std::string_view name);
// The same, told whether the program folder may be written.
std::filesystem::path besideProgram(const std::filesystem::path& programFolder,
                                    std::string_view name, bool programFolderWritable);

// Milliseconds from the clock seam, cut to 32 bits as callers of a tick count expect.
std::uint32_t tickCount();

// The system's default beep, through the UI services.
void messageBeep();

} // namespace win

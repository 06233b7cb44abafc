#pragma once

#include <cstdint>
#include <filesystem>

namespace win {

// The running program's file and the folder it is in.
std::filesystem::path programPath();
std::filesystem::path programFolder();

// Milliseconds from the clock seam, cut to 32 bits as callers of a tick count expect.
std::uint32_t tickCount();

// The system's default beep, through the UI services.
void messageBeep();

} // namespace win

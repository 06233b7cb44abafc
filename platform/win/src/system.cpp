#include "win/system.h"

#include "tavlo/clock.h"
#include "vcl/services.h"

#include <system_error>

namespace win {

std::filesystem::path programPath() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::filesystem::path programFolder() {
    return programPath().parent_path();
}

std::uint32_t tickCount() {
    return static_cast<std::uint32_t>(tavlo::nowMs());
}

void messageBeep() {
    vcl::beep();
}

} // namespace win

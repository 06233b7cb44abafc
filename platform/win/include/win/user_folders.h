#pragma once

#include <filesystem>

namespace win {

// The folder of the settings files: $XDG_CONFIG_HOME/tavlo, else ~/.config/tavlo (created).
std::filesystem::path configDir();

// The user's data folder of our programs: $XDG_DATA_HOME/tavlo, else ~/.local/share/tavlo
// (not created here).
std::filesystem::path userDataDir();

} // namespace win

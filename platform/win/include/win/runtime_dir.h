#pragma once

#include <filesystem>

namespace win {

// The per-user folder where our programs meet at run time (window list, sockets):
// $XDG_RUNTIME_DIR/tavlo, else a private folder under /tmp. Created with mode 0700 and
// refused when another user owns it.
std::filesystem::path runtimeDir();

// The folder of the settings files: $XDG_CONFIG_HOME/tavlo, else ~/.config/tavlo (created).
std::filesystem::path configDir();

// The user's data folder of our programs: $XDG_DATA_HOME/tavlo, else ~/.local/share/tavlo
// (not created here).
std::filesystem::path userDataDir();

} // namespace win

#pragma once

// Replacing a file whole: the new bytes go to a temporary file beside it, which is renamed over
// the old one only when everything was written, so a failed write leaves the old file as it was.

#include <filesystem>
#include <optional>
#include <string>

namespace tavlo {

// Replaces the file at `path` with `bytes`, keeping the old file's permissions. A symbolic link
// (or a chain of them) stays as it is and the file it names is replaced, or created when it is
// not there yet. The folder is synced after the rename, so that the new file survives a power
// cut. Returns the reason of a failure.
std::optional<std::string> replaceFile(const std::filesystem::path& path, const std::string& bytes);

} // namespace tavlo

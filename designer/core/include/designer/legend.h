#pragma once

// Import of another layout file in the legend program's record form, and the export the legend
// program Tagsmith is started with.

#include "designer/key_assignments.h"
#include "designer/layout_file.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace designer {

enum class ImportStatus { Imported, NotFound, InvalidDeviceType };

struct ImportResult {
    ImportStatus status = ImportStatus::NotFound;
    // Set when the records stopped at one whose first three numbers could not be read.
    std::optional<StopPlace> stoppedAt;
    // Fields longer than the reader keeps, in file order.
    std::vector<CutField> cutFields;
};

// Reads the records of the file at `path` into `keys` over what they hold, `Param` divided by
// 100 and the captions as written. The header's device type is only checked: a number outside
// 0..12 refuses the file, and then, as when the file does not open, `keys` stay as they were.
ImportResult importRecords(const std::filesystem::path& path, KeyAssignments& keys);

// The file the legend program is handed, in the folder of the sample layouts (`plotwellFiles`):
// a fixed name with the layout's extension (none when its name has none).
std::string legendExportPath(const std::string& plotwellFiles, const std::string& fileName);

// Tagsmith's parameters: the export file's path in double quotes, a blank and the layer.
std::string tagsmithParameters(const std::string& exportPath, int layer);

} // namespace designer

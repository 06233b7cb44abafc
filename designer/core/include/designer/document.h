#pragma once

// The document state the main window keeps beside the key assignments, and the reading and
// writing of its layout file with the messages the user sees.

#include "designer/catalogue.h"
#include "designer/key_assignments.h"
#include "designer/layout_file.h"
#include "designer/recent_files.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace designer {

// After a file was read: a beep when its records stopped early, and one message naming every
// key and layer whose text was cut and where the records stopped.
void reportReading(const std::vector<CutField>& cut, const std::optional<StopPlace>& stop);

class Document {
public:
    Document();

    // KeyAssignments: one entry per key and layer.
    designer::KeyAssignments& keys() { return *keys_; }
    const designer::KeyAssignments& keys() const { return *keys_; }

    int DeviceType = Pad20;
    std::string FileName;
    bool Modified = false;
    bool SaveAsDone = false;
    // The file last loaded or saved per device type since the program started.
    std::array<std::string, DeviceTypeCount> DeviceFileNames;
    RecentFiles Recent;

    // Reads the layout at `path` into the document. On failure the message is shown and
    // nothing changes; on success DeviceType and the keys are replaced, Modified is cleared,
    // FileName and DeviceFileNames[DeviceType] become `path`.
    bool load(const std::string& path);

    // Writes the document to FileName with the keys present on the page shown. A field the
    // reader could not read back, or a file that cannot be written, is reported and leaves
    // the old file, Modified and DeviceFileNames as they were.
    bool write(const std::array<bool, 128>& present);

private:
    std::unique_ptr<designer::KeyAssignments> keys_ = std::make_unique<designer::KeyAssignments>();
};

} // namespace designer

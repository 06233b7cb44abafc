/*
 * Loads and saves the key layout of the current device type and reports every problem in a message
 * box. load reads into a fresh LoadedLayout and replaces the keys, device type and file name only
 * once the status is Loaded. write first refuses an overlong field, then builds the bytes and
 * replaces the file. On success both clear Modified and record the file name for the device type.
 */
#include "designer/document.h"

#include "designer/layout_file.h"
#include "vcl/services.h"

namespace designer {

// Beeps when reading stopped early, and shows a warning only when readingNotice produced any text.
void reportReading(const std::vector<CutField>& cut, const std::optional<StopPlace>& stop) {
    if (stop)
        vcl::beep();
    const std::string notice = readingNotice(cut, stop);
    if (!notice.empty())
        vcl::messageBox(notice, ProgramCaption, vcl::Buttons::OK, vcl::Icon::Warning);
}

Document::Document() : FileName(untitledName(Pad20)) {}

bool Document::load(const std::string& path) {
    auto loaded = std::make_unique<LoadedLayout>();
    loadLayout(path, DeviceType, *loaded);
    switch (loaded->status) {
    case LoadStatus::NotFound:
        vcl::messageBox(FileNotFoundText, ProgramCaption);
        return false;
    case LoadStatus::InvalidDeviceType:
        vcl::messageBox(InvalidDeviceText, ProgramCaption);
        return false;
    case LoadStatus::Loaded:
        break;
    }
    // Cut fields and an early stop are only reported, and the keys that were read are still taken
    // over.
    reportReading(loaded->cutFields, loaded->stoppedAt);
    *keys_ = std::move(loaded->keys);
    DeviceType = loaded->deviceType;
    Modified = false;
    FileName = path;
    DeviceFileNames[static_cast<std::size_t>(DeviceType)] = path;
    return true;
}

bool Document::write(const std::array<bool, 128>& present) {
    if (const auto refusal = overlongField(*keys_, present)) {
        vcl::messageBox(*refusal, ProgramCaption, vcl::Buttons::OK, vcl::Icon::Error);
        return false;
    }
    const std::string bytes = layoutFileBytes(*keys_, DeviceType, present);
    // replaceFile gives a reason only on failure; Modified then stays set and the file name is not
    // recorded.
    if (const auto reason = replaceFile(FileName, bytes)) {
        vcl::messageBox("Cannot save " + FileName + ": " + *reason, ProgramCaption,
                        vcl::Buttons::OK, vcl::Icon::Error);
        return false;
    }
    Modified = false;
    DeviceFileNames[static_cast<std::size_t>(DeviceType)] = FileName;
    return true;
}

} // namespace designer

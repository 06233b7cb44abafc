#include "manager/paste_keys.h"

#include "manager/clip_file.h"
#include "manager/qv_string.h"
#include "qvbus/public.h"
#include "tavlo/layout_writer.h"
#include "tavlo/replace_file.h"
#include "vcl/services.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace manager {

namespace {

// The keyboard usages of Left Control, C and V.
constexpr int LeftControl = qvbus::FirstModifierUsage;
constexpr int KeyC = 6;
constexpr int KeyV = 25;

// Ctrl+C and Ctrl+V, each with its marker after it.
constexpr StepCode CopyCodes[] = {LeftControl, KeyC, step::keyUp(KeyC), step::keyUp(LeftControl),
                                  step::Copy};
constexpr StepCode PasteCodes[] = {LeftControl, KeyV, step::keyUp(KeyV), step::keyUp(LeftControl),
                                   step::Clip};

std::string joined(const QvString& folder, const std::string& name) {
    return *(folder + name.c_str());
}

// The folder exists, or is created one level deep inside the clipboard folder.
bool haveFolder(const std::string& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error))
        return true;
    return ::mkdir(folder.c_str(), 0777) == 0;
}

} // namespace

std::string PasteKeys::LayoutFolderName(std::string_view layoutPath) {
    std::string_view name = layoutPath.substr(layoutPath.find_last_of('/') + 1);
    auto blankOrControl = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    while (!name.empty() && blankOrControl(name.front()))
        name.remove_prefix(1);
    while (!name.empty() && blankOrControl(name.back()))
        name.remove_suffix(1);
    std::string folder(name);
    if (const auto dot = folder.find('.'); dot != std::string::npos)
        folder.erase(dot, 1);
    // "." and ".." would put the clip files into the clipboard folder or the one above it.
    if (folder.empty() || folder == "." || folder == "..")
        return {};
    return folder;
}

std::string PasteKeys::ClipFilePath(int slot, int key) const {
    const std::string folder = LayoutFolderName(core_.SlotLayoutPath(slot));
    if (folder.empty())
        return {};
    return joined(ClipboardFolder,
                  folder + "/" +
                      DeviceKey(core_.DeviceProductIds[slot], core_.DeviceUnitIds[slot]) + "Key" +
                      std::to_string(key) + ".bin");
}

std::string PasteKeys::UserClipboardPath() {
    return joined(ClipboardFolder, "buffer.bin");
}

_LayerNo* PasteKeys::entry(int slot, int key) {
    if (slot < 0 || slot >= static_cast<int>(core_.Layouts.size()) || key < 0)
        return nullptr;
    DeviceLayout& layout = core_.Layouts[slot];
    if (key >= layout.keyCount || key >= static_cast<int>(layout.keys.size()))
        return nullptr;
    return &layout.keys[key].layers[core_.CurrentLayer[slot] == 1 ? 1 : 0];
}

// ---------------------------------------------------------------- keys

void PasteKeys::CopyKeyPress(int, int) {
    CopyRequested = true;
    CopyKeyHeld = true;
    if (core_.Playback.append(CopyCodes, 5))
        CopyQueued = true;
}

void PasteKeys::CopyKeyRelease(int, int) {
    CopyRequested = false;
    CopyKeyHeld = false;
}

void PasteKeys::PasteKeyPress(int slot, int key) {
    if (CopyRequested && !CopyQueued) {
        if (record(slot, key))
            CopyRequested = false;
    } else if (!CopyRequested && !CopyKeyHeld) {
        paste(slot, key);
    }
}

void PasteKeys::ProtectedPasteKeyPress(int slot, int key) {
    const _LayerNo* e = entry(slot, key);
    if (!e)
        return;
    if (CopyRequested && !CopyQueued && e->TimeDelays == 0) {
        const int answer = vcl::messageBox(
            "You are about to write to a protected paste key.  Continue with paste?", Title,
            vcl::Buttons::YesNo, vcl::Icon::None, true);
        CopyRequested = false;
        if (answer != vcl::IDYES)
            return;
        // Marked only when its one recording was saved: a key marked without one would never
        // take a recording again.
        const std::optional<bool> saved = record(slot, key);
        _LayerNo* recorded = entry(slot, key);
        if (saved.value_or(false) && recorded) {
            recorded->TimeDelays = 1;
            RewriteLayoutFile(slot, core_.SlotLayoutPath(slot));
        }
    } else if (e->TimeDelays == 1) {
        paste(slot, key);
    }
}

void PasteKeys::copyPlayed() {
    CopyQueued = false;
}

void PasteKeys::restoreClipboard() {
    // A marker that no paste queued (a hand-written code string) has nothing to put back.
    if (!RestorePending)
        return;
    if (ScheduleRestore)
        ScheduleRestore(RestoreDelayMs);
    else
        RestoreUserClipboard();
}

// ---------------------------------------------------------------- record and paste

std::optional<bool> PasteKeys::record(int slot, int key) {
    const std::string name = LayoutFolderName(core_.SlotLayoutPath(slot));
    const std::string folder = joined(ClipboardFolder, name);
    if (name.empty() || !haveFolder(folder)) {
        vcl::services().showException("Cannot create" + folder);
        return std::nullopt;
    }
    return SaveClipboardToFile(ClipFilePath(slot, key), Owner);
}

void PasteKeys::paste(int slot, int key) {
    // While an earlier paste's restore is pending, buffer.bin already holds the user's
    // clipboard and the clipboard holds that key's contents: saving again would lose it.
    const bool kept = RestorePending && win::clipboardSequenceNumber() == pasteSequence_;
    if (!kept) {
        userClipboardEmpty_ = win::countClipboardFormats() == 0;
        // The user's clipboard is replaced only once it is safe in buffer.bin.
        if (!userClipboardEmpty_ && !SaveClipboardToFile(UserClipboardPath(), Owner))
            return;
    }
    if (RejoinViewerChain)
        RejoinViewerChain();
    const std::string clip = ClipFilePath(slot, key);
    if (!clip.empty())
        RestoreClipboardFromFile(clip, Owner);
    pasteSequence_ = win::clipboardSequenceNumber();
    RestorePending = true;
    // Without room for the Ctrl+V nothing will paste: the user's clipboard comes back at once.
    if (!core_.Playback.append(PasteCodes, 5))
        RestoreUserClipboard();
}

void PasteKeys::RestoreUserClipboard() {
    if (!RestorePending)
        return;
    RestorePending = false;
    // Something new copied since the paste stays where it is.
    if (win::clipboardSequenceNumber() != pasteSequence_)
        return;
    if (!userClipboardEmpty_) {
        RestoreClipboardFromFile(UserClipboardPath(), Owner);
    } else if (win::openClipboard(Owner)) {
        win::emptyClipboard();
        win::closeClipboard();
    }
}

// ---------------------------------------------------------------- layout file

void PasteKeys::RewriteLayoutFile(int slot, const std::string& path) {
    if (slot < 0 || slot >= static_cast<int>(core_.Layouts.size()))
        return;
    const DeviceLayout& layout = core_.Layouts[slot];
    // The file's own header: a Treadle of product id 0x268 shares the designer's Treadle files,
    // and a Treadle of 0x261 may hold a ContactBox or Grid128 file.
    std::string out = std::to_string(layout.fileHeader) + "\n";
    const int count = std::min(layout.keyCount, static_cast<int>(layout.keys.size()));
    for (int layer = 0; layer < 2; ++layer)
        for (int key = 0; key < count; ++key) {
            const KeyEntry& k = layout.keys[key];
            if (!k.inFile[layer])
                continue;
            const _LayerNo& e = k.layers[layer];
            const auto disabled = layout.disabledCodes.find({key, layer});
            const std::string& codes =
                disabled == layout.disabledCodes.end() ? e.Codes : disabled->second;
            // Written as read, but a caption is held to the length the designer saves: earlier
            // readers lost the numbers after a longer one, the recording mark among them.
            const std::string_view caption =
                std::string_view(e.Caption).substr(0, tavlo::MaxCaptionField);
            out += tavlo::LayoutRecordLine(key, layer, e.FunctionType, caption, e.AutoRepeat,
                                           std::to_string(e.Param), e.TimeDelays, codes);
        }
    // Line feeds inside a field go out as CR LF too, as the designer writes them, so that a CR
    // before one reads back. Through a temporary file: a failed write leaves the layout as it was.
    tavlo::replaceFile(path, tavlo::TextFileBytes(out));
}

} // namespace manager

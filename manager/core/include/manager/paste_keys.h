#pragma once

// Paste keys: a copy key copies the selection (Ctrl+C) and, held, lets a clip key record the
// clipboard into that key's clip file; a clip key on its own pastes its recording (Ctrl+V) with
// the user's clipboard saved before and put back after. A protected clip key takes one
// recording only, after a question, and is then marked in the layout file.
//
// Clip files lie in the clipboard folder, in a folder named after the layout file (its name
// with the first "." removed), as "PID<product id>ID<unit ID>Key<key>.bin"; the user's clipboard
// is kept in "buffer.bin" in the clipboard folder itself (ClipboardFolder, qv_string.h).

#include "manager/runwright_core.h"
#include "manager/tick.h"
#include "win/clipboard.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace manager {

class PasteKeys final : public PlaybackHooks {
public:
    // The program that pastes fetches the key's contents from our event loop: the user's
    // clipboard comes back this long after the paste has been played.
    static constexpr int RestoreDelayMs = 500;

    explicit PasteKeys(Runwright& core) : core_(core) {}

    // A copy key was pressed and its copy has not yet been recorded into a clip key.
    bool CopyRequested = false;
    // A copy key is down.
    bool CopyKeyHeld = false;
    // The copy's Ctrl+C still waits in the step queue.
    bool CopyQueued = false;
    // The user's clipboard is kept and waits to come back after a paste.
    bool RestorePending = false;

    // The main window: the clipboard's owner while it is open.
    win::ClipboardWindow Owner = 0;
    // Leaves the clipboard viewer chain and joins it again.
    std::function<void()> RejoinViewerChain;
    // Runs RestoreUserClipboard after the given time; unset, it runs at once.
    std::function<void(int ms)> ScheduleRestore;

    // Press of a key whose first code is step::Copy, Clip or ProtectedClip; release of a copy key.
    void CopyKeyPress(int slot, int key) override;
    void CopyKeyRelease(int slot, int key) override;
    void PasteKeyPress(int slot, int key) override;
    void ProtectedPasteKeyPress(int slot, int key) override;
    // The markers: step::Copy (the copy's Ctrl+C was played), Clip (a paste was played).
    void copyPlayed() override;
    void restoreClipboard() override;

    // Puts the user's clipboard back after a paste, unless another program has changed the
    // clipboard since.
    void RestoreUserClipboard();

    // Writes the slot's loaded layout back to its file, as loaded but for the records' changes,
    // so that it reads back as held: a caption is written no longer than the designer saves
    // one, and line feeds inside fields as CR LF, as the designer writes them.
    void RewriteLayoutFile(int slot, const std::string& path);

    // The name of a layout's folder of clip files: the file name, trimmed, without its first
    // ".". Empty when it would name no folder of its own inside the clipboard folder.
    static std::string LayoutFolderName(std::string_view layoutPath);
    // The clip file of a slot's key; empty when its layout has no folder of its own.
    std::string ClipFilePath(int slot, int key) const;
    // The file that keeps the user's clipboard during a paste.
    static std::string UserClipboardPath();

private:
    // Records the clipboard into the key's clip file: whether it was saved, or nothing when
    // the layout's folder could not be had (the press ends there).
    std::optional<bool> record(int slot, int key);
    void paste(int slot, int key);
    _LayerNo* entry(int slot, int key);

    Runwright& core_;
    // What the user's clipboard held when the paste began: nothing at all, or buffer.bin.
    bool userClipboardEmpty_ = false;
    // The clipboard's change count once the key's contents were in it.
    std::uint32_t pasteSequence_ = 0;
};

} // namespace manager

#pragma once

// The clipboard, global memory blocks and the clipboard viewer chain. A program opens the
// clipboard for one of its windows, lists the formats it holds, takes their data as global
// memory blocks, or empties it and sets new blocks, which reach the desktop when it closes the
// clipboard again. Behind it sits a backend: the desktop's clipboard through Qt in the programs
// (win/qt_clipboard.h), an in-process one in tests and tools.
//
// Formats and their bytes. The common formats keep the byte form they have on Windows, so that
// files holding clipboard blocks move between systems unchanged:
//
// | number      | name            | kind   | bytes                                  | desktop    |
// |-------------|-----------------|--------|----------------------------------------|------------|
// | 13          | CF_UNICODETEXT  | memory | UTF-16LE text, lines ending in CR LF,  | text/plain |
// |             |                 |        | then a NUL character (two zero bytes)  |            |
// | 1           | CF_TEXT         | memory | Windows-1252 text, lines ending in CR  | text/plain |
// |             |                 |        | LF, then a NUL; "?" for what it lacks  |            |
// | 2           | CF_BITMAP       | handle | none (listed when there is an image)   | image      |
// | 14          | CF_ENHMETAFILE  | handle | none (listed when there is an image)   | image      |
// | 8           | CF_DIB          | memory | a BMP file without its 14-byte file    | image      |
// |             |                 |        | header: BITMAPINFOHEADER, colour table |            |
// |             |                 |        | and pixel rows                         |            |
// | 3           | CF_METAFILEPICT | handle | none (listed when there is an image)   | image      |
// | 17          | CF_DIBV5        | memory | as CF_DIB with a larger header (read)  | image      |
// | 0xC000 and  | "HTML Format"   | memory | the "Version:0.9" header with the byte | text/html  |
// | up, by name |                 |        | offsets StartHTML, EndHTML,            |            |
// |             |                 |        | StartFragment and EndFragment, the     |            |
// |             |                 |        | HTML in UTF-8, then a NUL              |            |
// | 0xC000 and  | the MIME type   | memory | the MIME data as the desktop gives it  | that type  |
// | up, by name |                 |        |                                        |            |
//
// The desktop's formats are listed in the order of the table: text, then an image, then
// "HTML Format", then every other MIME type in the order the clipboard's owner offers them
// (names without a "/" belong to the desktop's own protocol and are not listed). Numbers of
// 0xC000 and up are registered by name (compared without case) and kept in the registry,
// HKEY_CURRENT_USER "Software\Tavlo\Clipboard Formats", one REG_DWORD value per name, so that
// they stay the same from run to run. Handle formats have no bytes: their data is a handle whose
// block size is 0.

#include "win/messages.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace win {

using GlobalHandle = std::uintptr_t; // 0 = none
using ClipboardWindow = std::uintptr_t;

constexpr std::uint32_t CF_TEXT = 1;
constexpr std::uint32_t CF_BITMAP = 2;
constexpr std::uint32_t CF_METAFILEPICT = 3;
constexpr std::uint32_t CF_DIB = 8;
constexpr std::uint32_t CF_UNICODETEXT = 13;
constexpr std::uint32_t CF_ENHMETAFILE = 14;
constexpr std::uint32_t CF_DIBV5 = 17;
constexpr std::uint32_t FirstRegisteredFormat = 0xC000;
constexpr std::uint32_t LastRegisteredFormat = 0xFFFF;

constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
constexpr std::uint32_t GMEM_DDESHARE = 0x2000;

// --- Global memory blocks. A block lives until it is freed, or until the clipboard that owns it
// lets go of it. Handles of the handle formats are blocks too, of size 0, that do not lock.
GlobalHandle globalAlloc(std::uint32_t flags, std::size_t bytes); // 0 when it cannot be had
void* globalLock(GlobalHandle block);                             // null for size 0 and handles
bool globalUnlock(GlobalHandle block); // false once the last lock is gone
std::size_t globalSize(GlobalHandle block);
GlobalHandle globalFree(GlobalHandle block); // 0 on success, else the handle

// --- The clipboard.
// Opens it for `owner`; fails while another window has it open, or when the desktop's
// clipboard cannot be reached (held by another program).
bool openClipboard(ClipboardWindow owner);
// Closes it; contents set since it was emptied go to the desktop now.
bool closeClipboard();
// Empties it; this owner's blocks set afterwards are its new contents.
bool emptyClipboard();
// The format after `format` (0: the first); 0 at the end. The clipboard must be open.
std::uint32_t enumClipboardFormats(std::uint32_t format);
int countClipboardFormats();
// The data of a format as a block the clipboard owns (valid until it is closed or emptied);
// 0 when the format is not there.
GlobalHandle getClipboardData(std::uint32_t format);
// Hands `data` to the clipboard, which owns it from now on; 0 on failure (the clipboard is not
// open or was not emptied by its owner).
GlobalHandle setClipboardData(std::uint32_t format, GlobalHandle data);
// Counts every change of the contents, this process's and other programs'.
std::uint32_t clipboardSequenceNumber();

// Registered formats: the same name always gives the same number (0 when the range is full).
std::uint32_t registerClipboardFormat(std::string_view name);
// The name a number was registered under; empty for the standard formats and unknown numbers.
std::string clipboardFormatName(std::uint32_t format);

// --- The viewer chain of this process's windows. A window joins at the front and keeps the
// window that was first before it, to which it hands on WM_DRAWCLIPBOARD and WM_CHANGECBCHAIN.
using ViewerSink =
    std::function<void(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>;
// `window` becomes the first viewer; `sink` receives its messages. Returns the former first.
ClipboardWindow setClipboardViewer(ClipboardWindow window, ViewerSink sink);
// `remove` leaves the chain, followed by `next`: WM_CHANGECBCHAIN (remove, next) goes to the
// first viewer, which passes it along until the window before `remove` takes `next`.
bool changeClipboardChain(ClipboardWindow remove, ClipboardWindow next);
// Hands a chain message to a viewer (what a viewer does for the one after it).
void sendViewerMessage(ClipboardWindow to, std::uint32_t msg, std::uintptr_t wParam,
                       std::intptr_t lParam);

// --- Backends.
struct ClipboardFormat {
    std::uint32_t format = 0;
    bool memory = true; // false: a handle format without bytes
};

struct ClipboardItem {
    std::uint32_t format = 0;
    std::string bytes;
};

class ClipboardBackend {
public:
    virtual ~ClipboardBackend() = default;
    // False while the desktop's clipboard cannot be opened.
    virtual bool available() { return true; }
    // The formats the desktop's clipboard holds, in order.
    virtual std::vector<ClipboardFormat> formats() = 0;
    // The bytes of a memory format, or nothing when the data cannot be had.
    virtual std::optional<std::string> data(std::uint32_t format) = 0;
    // Replaces the desktop's contents with `items` (none: empty).
    virtual void write(const std::vector<ClipboardItem>& items) = 0;
};

// The backend the clipboard uses; nullptr restores the in-process default.
void setClipboardBackend(ClipboardBackend* backend);
// A backend reports that another program has changed the desktop's clipboard.
void clipboardChangedElsewhere();

// An in-process clipboard whose contents a test sets and reads; the default backend.
class ScriptedClipboard final : public ClipboardBackend {
public:
    struct Entry {
        std::uint32_t format = 0;
        bool memory = true;
        std::string bytes;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    // Another program has the clipboard open: opening it fails.
    bool heldByOther = false;
    int writes = 0;

    bool available() override { return !heldByOther; }
    std::vector<ClipboardFormat> formats() override;
    std::optional<std::string> data(std::uint32_t format) override;
    void write(const std::vector<ClipboardItem>& items) override;

    // The bytes of a format, or nothing when the clipboard does not hold it.
    std::optional<std::string> bytesOf(std::uint32_t format) const;
};

// Installs a backend for a scope and puts the previous one back.
class ScopedClipboardBackend {
public:
    explicit ScopedClipboardBackend(ClipboardBackend& backend);
    ~ScopedClipboardBackend();
    ScopedClipboardBackend(const ScopedClipboardBackend&) = delete;
    ScopedClipboardBackend& operator=(const ScopedClipboardBackend&) = delete;

private:
    ClipboardBackend* previous_;
};

} // namespace win

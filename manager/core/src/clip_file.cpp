/*
 * Saves one clipboard format to a file and puts a file's formats back on the clipboard. The file
 * holds a magic and an entry count at byte 8, then per entry a format, a size and (on save) an
 * offset, then the blocks in entry order. SaveClipboardToFile always writes one entry;
 * RestoreClipboardFromFile reads any count, checks every length against the bytes still unread
 * before using it, and reads each block straight after the previous one. Both close the clipboard
 * on every way out once they have opened it.
 */
#include "manager/clip_file.h"

#include "tavlo/replace_file.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace manager {

namespace {

// Little-endian: 0x12345678 is written as the bytes 78 56 34 12, the order getU32 reads back.
void putU32(std::ostream& out, std::uint32_t v) {
    const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                           static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out.write(bytes, 4);
}

std::uint32_t getU32(const char* b) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[3])) << 24;
}

// Bitmaps and metafiles are handles, not memory blocks: the bitmap's device-independent form
// lies two formats further on, the metafile's one further.
std::uint32_t recordedFormat() {
    std::uint32_t f = win::enumClipboardFormats(0);
    // Example: a first format of CF_METAFILEPICT sets further to 1, so the next format in the list
    // is recorded; any first format not named here is recorded as it is.
    int further = f == win::CF_BITMAP || f == win::CF_ENHMETAFILE ? 2
                  : f == win::CF_METAFILEPICT                     ? 1
                                                                  : 0;
    // Past the end of the list there is no format (0 would start the list again).
    for (; further > 0 && f != 0; --further)
        f = win::enumClipboardFormats(f);
    return f;
}

} // namespace

bool WriteGlobalBlock(std::ostream& out, win::GlobalHandle block) {
    const std::size_t size = win::globalSize(block);
    // A zero-length block writes nothing and counts as a failure, so an empty recording is never
    // saved.
    if (size == 0)
        return false;
    const void* bytes = win::globalLock(block);
    if (!bytes)
        return false;
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    win::globalUnlock(block);
    // True only when the stream took every byte; the block is unlocked before the result is read.
    return static_cast<bool>(out);
}

bool SaveClipboardToFile(const std::string& path, win::ClipboardWindow owner) {
    if (!win::openClipboard(owner))
        return false;
    const std::uint32_t format = recordedFormat();
    const win::GlobalHandle block = format ? win::getClipboardData(format) : 0;
    const std::size_t size = win::globalSize(block);
    // The file's total-length field holds header, entry and block in 32 bits, so a block that
    // would overflow it is refused before anything is written.
    if (size > std::numeric_limits<std::uint32_t>::max() - ClipHeaderSize - ClipEntrySize) {
        win::closeClipboard();
        return false;
    }
    const auto size32 = static_cast<std::uint32_t>(size);
    std::ostringstream file(std::ios::binary);
    file.write(ClipMagic, sizeof ClipMagic);
    // One entry; the total length and the block's offset both count the header and that single
    // entry.
    putU32(file, 1);
    putU32(file, ClipHeaderSize + ClipEntrySize + size32);
    putU32(file, format);
    putU32(file, size32);
    putU32(file, ClipHeaderSize + ClipEntrySize);
    // The clipboard stays open until the block is copied, since the handle belongs to it.
    const bool written = WriteGlobalBlock(file, block);
    win::closeClipboard();
    if (!written)
        return false;
    // Written beside the old file and renamed over it, so a failed save keeps the old recording.
    if (tavlo::replaceFile(path, file.str()))
        throw std::runtime_error("Cannot create file " + path);
    return true;
}

bool RestoreClipboardFromFile(const std::string& path, win::ClipboardWindow owner) {
    std::error_code error;
    // Only a regular file: opening a pipe or a device would hang the poll tick.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const auto fileSize = std::filesystem::file_size(path, error);
    if (error || fileSize < ClipHeaderSize)
        return false;
    char header[ClipHeaderSize];
    if (!in.read(header, sizeof header) || std::memcmp(header, ClipMagic, sizeof ClipMagic) != 0)
        return false;
    // Zero entries is refused, so a restore always places at least one format.
    const std::uint32_t count = getU32(header + 8);
    if (count == 0)
        return false;
    // Entries or blocks longer than the file are short reads, found before anything is taken
    // for them.
    std::uintmax_t left = fileSize - ClipHeaderSize;
    // The product is taken in uintmax_t so a huge count cannot wrap; e.g. count 1 in a file of
    // ClipHeaderSize + 10 bytes passes only if ClipEntrySize is at most 10.
    if (std::uintmax_t{count} * ClipEntrySize > left)
        return false;
    std::vector<char> entries(std::size_t{count} * ClipEntrySize);
    if (!in.read(entries.data(), static_cast<std::streamsize>(entries.size())))
        return false;
    left -= entries.size();

    if (!win::openClipboard(owner))
        return false;
    if (!win::emptyClipboard()) {
        win::closeClipboard();
        return false;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* entry = entries.data() + std::size_t{i} * ClipEntrySize;
        const std::uint32_t format = getU32(entry);
        const std::uint32_t size = getU32(entry + 4);
        // Checked before allocating, so a size field larger than the rest of the file allocates
        // nothing.
        if (size > left) {
            win::closeClipboard();
            return false;
        }
        const win::GlobalHandle block =
            win::globalAlloc(win::GMEM_MOVEABLE | win::GMEM_DDESHARE, size);
        if (!block) {
            win::closeClipboard();
            return false;
        }
        // A zero-size entry is placed as an empty block, with no lock or read.
        if (size > 0) {
            void* bytes = win::globalLock(block);
            const bool read =
                bytes && in.read(static_cast<char*>(bytes), static_cast<std::streamsize>(size));
            if (bytes)
                win::globalUnlock(block);
            if (!read) {
                win::globalFree(block);
                win::closeClipboard();
                return false;
            }
            // left keeps the count of unread bytes, so each later size is checked against what
            // remains.
            left -= size;
        }
        // On success the clipboard owns the block; only a refused block is freed here.
        if (!win::setClipboardData(format, block))
            win::globalFree(block);
    }
    win::closeClipboard();
    return true;
}

} // namespace manager

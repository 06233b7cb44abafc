// Clip files: the bytes the manager writes, what it reads back into the clipboard, and what it
// does with damaged files, on a scripted clipboard.

#include "manager/clip_file.h"

#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace manager::test {
namespace {

using namespace std::string_literals;
using tavlo::testing::readFile;
using tavlo::testing::writeFile;
using Entries = std::vector<win::ScriptedClipboard::Entry>;

// A second window, Owner + 1, can open the clipboard after each call only if the call under test
// closed it again, on success, failure and throw alike.
constexpr win::ClipboardWindow Owner = 0x51;

// Four bytes, low byte first: u32(34) gives 34, 0, 0, 0.
std::string u32(std::uint32_t v) {
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// One clipboard format and the raw bytes stored for it.
struct Block {
    std::uint32_t format;
    std::string bytes;
};

// A clip file as the manager lays it out.
std::string clipFile(const std::vector<Block>& blocks) {
    // The header is 16 bytes: the 8-byte magic, the block count and the total size. The 12-byte
    // entries (format, size, offset) follow, then the data in entry order.
    std::string head = "QvClip\0\0"s + u32(static_cast<std::uint32_t>(blocks.size()));
    std::string entries, data;
    // With one block the data starts at 16 + 12 = 28. After a 6-byte block the running offset is
    // 34, which is also the file length written as the total.
    std::uint32_t offset = 16 + 12 * static_cast<std::uint32_t>(blocks.size());
    for (const Block& b : blocks) {
        entries += u32(b.format) + u32(static_cast<std::uint32_t>(b.bytes.size())) + u32(offset);
        offset += static_cast<std::uint32_t>(b.bytes.size());
        data += b.bytes;
    }
    return head + u32(offset) + entries + data;
}

// The scripted clipboard is the backend for the fixture's lifetime. It starts with the user's
// text, so each case can show whether that text was replaced.
class ClipFileTest : public ::testing::Test {
protected:
    tavlo::testing::TempDir dir;
    win::ScriptedClipboard clipboard;
    win::ScopedClipboardBackend scoped{clipboard};
    const std::string path = (dir / "PID641ID0Key5.bin").string();
    const Entries userContents = {{win::CF_TEXT, true, "user\0"s}};

    ClipFileTest() { clipboard.entries = userContents; }
};

TEST_F(ClipFileTest, RestoresTheBlocksOfAClipFile) {
    const std::string one = clipFile({{win::CF_TEXT, "hi\0"s}});
    const std::string two =
        clipFile({{win::CF_UNICODETEXT, "h\0i\0\0\0"s}, {win::CF_TEXT, "hi\0"s}});
    std::string wrongOffsets = two;
    // Bytes 24 and 36 are the offset fields of the first and second entries (16 + 4 + 4, then +
    // 12).
    wrongOffsets.replace(24, 4, u32(0xFFFFFF00));
    wrongOffsets.replace(36, 4, u32(3));
    std::string wrongTotal = one;
    // Byte 12 is the total-size field.
    wrongTotal.replace(12, 4, u32(7));
    const std::string countFar = "QvClip\0\0"s + u32(0xFFFFFFFF) + u32(0);
    std::string sizeFar = clipFile({{win::CF_TEXT, "hi\0"s}});
    // Byte 20 is the first entry's size field.
    sizeFar.replace(20, 4, u32(0xFFFFFFF0));

    struct Case {
        const char* name;
        std::string file;
        bool restored;
        Entries after;
    };
    // Failures found before any block is read leave the user's text. A block size past the file's
    // end fails after the clipboard was emptied, so nothing is left. A short second block keeps
    // the first block already set.
    const Case cases[] = {
        {"one block", one, true, {{win::CF_TEXT, true, "hi\0"s}}},
        {"two blocks in order",
         two,
         true,
         {{win::CF_UNICODETEXT, true, "h\0i\0\0\0"s}, {win::CF_TEXT, true, "hi\0"s}}},
        {"offsets and total size are not looked at",
         wrongOffsets,
         true,
         {{win::CF_UNICODETEXT, true, "h\0i\0\0\0"s}, {win::CF_TEXT, true, "hi\0"s}}},
        {"wrong total size", wrongTotal, true, {{win::CF_TEXT, true, "hi\0"s}}},
        {"a size 0 block is set too",
         clipFile({{0xC123, ""}, {win::CF_TEXT, "x\0"s}}),
         true,
         {{0xC123, true, ""}, {win::CF_TEXT, true, "x\0"s}}},
        {"bad magic", "QvClap\0\0"s + one.substr(8), false, userContents},
        {"count 0", "QvClip\0\0"s + u32(0) + u32(16), false, userContents},
        {"short entries", one.substr(0, 24), false, userContents},
        {"a count far beyond the file", countFar, false, userContents},
        {"short header", "QvCl", false, userContents},
        // The clipboard was emptied for the blocks; those read before the short one stay.
        {"short data of the second block",
         two.substr(0, two.size() - 1),
         false,
         {{win::CF_UNICODETEXT, true, "h\0i\0\0\0"s}}},
        {"a size far beyond the file", sizeFar, false, {}},
    };
    // Each case starts from the user's text, so one case's result cannot carry into the next.
    for (const Case& c : cases) {
        clipboard.entries = userContents;
        writeFile(path, c.file);
        EXPECT_EQ(RestoreClipboardFromFile(path, Owner), c.restored) << c.name;
        EXPECT_EQ(clipboard.entries, c.after) << c.name;
        EXPECT_TRUE(win::openClipboard(Owner + 1)) << c.name << ": the clipboard was closed";
        win::closeClipboard();
    }
}

// A missing file, a folder and a clipboard held by another window all return false. In none of
// them is anything written to the clipboard.
TEST_F(ClipFileTest, RestoreChangesNothingWithoutAFileOrAClipboard) {
    EXPECT_FALSE(RestoreClipboardFromFile(path, Owner)) << "never recorded";
    EXPECT_FALSE(RestoreClipboardFromFile(dir.str(), Owner)) << "a folder is no clip file";
    writeFile(path, clipFile({{win::CF_TEXT, "hi\0"s}}));
    clipboard.heldByOther = true;
    EXPECT_FALSE(RestoreClipboardFromFile(path, Owner));
    EXPECT_EQ(clipboard.entries, userContents);
    EXPECT_EQ(clipboard.writes, 0);
}

// Only the first format is kept. That gives count 1, total 34, entry (CF_UNICODETEXT, 6, 28) and
// then the 6 data bytes.
TEST_F(ClipFileTest, SavesTheFirstFormatAsOneBlockAt28) {
    clipboard.entries = {{win::CF_UNICODETEXT, true, "h\0i\0\0\0"s}, {win::CF_TEXT, true, "hi\0"}};
    ASSERT_TRUE(SaveClipboardToFile(path, Owner));
    EXPECT_EQ(readFile(path), "QvClip\0\0"s + u32(1) + u32(34) + u32(win::CF_UNICODETEXT) + u32(6) +
                                  u32(28) + "h\0i\0\0\0"s);
    EXPECT_TRUE(win::openClipboard(Owner + 1)) << "the clipboard was closed";
    win::closeClipboard();
    // Reading the formats counts as no write, so the user's clipboard is untouched by a save.
    EXPECT_EQ(clipboard.writes, 0) << "saving leaves the clipboard as it is";

    // Read back into the clipboard it gives the same contents.
    clipboard.entries.clear();
    ASSERT_TRUE(RestoreClipboardFromFile(path, Owner));
    // The CF_TEXT format on the clipboard before the save is not in the file, so the restore
    // brings back the one Unicode block alone.
    EXPECT_EQ(clipboard.entries, (Entries{{win::CF_UNICODETEXT, true, "h\0i\0\0\0"s}}));
}

// Formats held as handles without bytes are not saved themselves. A bitmap or enhanced metafile
// first takes the third listed format, and a metafile picture first takes the second.
TEST_F(ClipFileTest, BitmapsAndMetafilesAreRecordedByTheFormatBehindThem) {
    const Entries handles = {{win::CF_BITMAP, false, ""},
                             {win::CF_ENHMETAFILE, false, ""},
                             {win::CF_DIB, true, "dib bytes"},
                             {win::CF_METAFILEPICT, false, ""}};
    struct Case {
        const char* name;
        Entries clipboard;
        // Zero here means the save must return false and leave the file as it was.
        std::uint32_t recorded; // 0: nothing can be recorded
    };
    const Case cases[] = {
        {"a bitmap first: the third format", handles, win::CF_DIB},
        {"an enhanced metafile first: the third format",
         {handles[1], handles[3], handles[2]},
         win::CF_DIB},
        {"a metafile picture first: the next format", {handles[3], handles[2]}, win::CF_DIB},
        {"text first", {{win::CF_TEXT, true, "t\0"s}, handles[0]}, win::CF_TEXT},
        {"the list runs out: no format", {handles[0], handles[2]}, 0},
        {"a bitmap alone", {handles[0]}, 0},
        {"an empty clipboard", {}, 0},
        {"an empty block", {{win::CF_TEXT, true, ""}}, 0},
    };
    for (const Case& c : cases) {
        const std::string earlier = "earlier recording";
        // Writing an earlier recording first shows whether a failed save leaves the file alone.
        writeFile(path, earlier);
        clipboard.entries = c.clipboard;
        EXPECT_EQ(SaveClipboardToFile(path, Owner), c.recorded != 0) << c.name;
        const std::string file = readFile(path);
        if (c.recorded) {
            // Bytes 16 to 19 are the format field of the one entry.
            EXPECT_EQ(file.substr(16, 4), u32(c.recorded)) << c.name;
        } else {
            EXPECT_EQ(file, earlier) << c.name << ": a failed save keeps the earlier recording";
        }
    }
}

TEST_F(ClipFileTest, SaveFailures) {
    writeFile(path, "earlier recording");
    clipboard.heldByOther = true;
    EXPECT_FALSE(SaveClipboardToFile(path, Owner));
    EXPECT_EQ(readFile(path), "earlier recording");
    clipboard.heldByOther = false;

    // The folder does not exist, so the file cannot be created. The save throws a runtime_error
    // naming the path instead of returning false.
    const std::string nowhere = (dir / "missing" / "PID641ID0Key5.bin").string();
    try {
        SaveClipboardToFile(nowhere, Owner);
        ADD_FAILURE() << "no file error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + nowhere);
    }
    // The clipboard must be closed even though the save left by an exception.
    EXPECT_TRUE(win::openClipboard(Owner + 1)) << "the clipboard was closed";
    win::closeClipboard();
}

} // namespace
} // namespace manager::test

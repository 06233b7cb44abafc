/*
 * Exercises the clipboard functions against a scripted desktop clipboard that the fixture installs
 * as the backend, with the registry pointed at a file in a fresh temporary folder. The tests cover
 * movable memory blocks and their lock counts, opening by one window at a time, reading the
 * desktop's formats, writes that reach the desktop only on close, registered format numbers kept
 * in the registry, and the chain of clipboard viewers.
 */
#include "win/clipboard.h"

#include "win/registry.h"

#include "tavlo/testing/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

using namespace win;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using ::testing::ElementsAre;

namespace {

constexpr ClipboardWindow Manager = 0x100;
constexpr ClipboardWindow Other = 0x200;

class ClipboardTest : public ::testing::Test {
protected:
    TempDir dir;
    // Registered format numbers are stored in this file, so each test starts with no names
    // registered.
    ScopedEnv registry{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
    ScriptedClipboard desktop;
    ScopedClipboardBackend scoped{desktop};

    // Closes the clipboard even when a failed assertion left it open, so the next test can open it
    // with any window.
    ~ClipboardTest() override { closeClipboard(); }

    static std::string bytesOf(GlobalHandle h) {
        const void* p = globalLock(h);
        std::string out(static_cast<const char*>(p), globalSize(h));
        globalUnlock(h);
        return out;
    }
    // Copies in only non-empty contents, because an empty block does not lock, as the first test
    // checks.
    static GlobalHandle block(const std::string& bytes) {
        const GlobalHandle h = globalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
        if (!bytes.empty()) {
            std::memcpy(globalLock(h), bytes.data(), bytes.size());
            globalUnlock(h);
        }
        return h;
    }
    // Walks the open clipboard's formats: each call gives the format after its argument, and 0
    // both starts the walk and ends it.
    static std::vector<std::uint32_t> listed() {
        std::vector<std::uint32_t> out;
        for (std::uint32_t f = enumClipboardFormats(0); f; f = enumClipboardFormats(f))
            out.push_back(f);
        return out;
    }
};

TEST_F(ClipboardTest, GlobalBlocksLockUnlockAndFree) {
    const GlobalHandle h = globalAlloc(GMEM_MOVEABLE, 5);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(globalSize(h), 5u);
    auto* p = static_cast<unsigned char*>(globalLock(h));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 0) << "a new block starts zeroed";
    EXPECT_EQ(globalLock(h), p) << "a second lock gives the same bytes";
    // Two locks are held. Each unlock reports whether a lock is still left, so the first unlock
    // gives true and the second gives false.
    EXPECT_TRUE(globalUnlock(h)) << "still locked once";
    EXPECT_FALSE(globalUnlock(h));
    EXPECT_FALSE(globalUnlock(h)) << "no lock left to undo";
    // Freeing returns 0 on success and the handle itself on failure.
    EXPECT_EQ(globalFree(h), 0u);
    EXPECT_EQ(globalSize(h), 0u);
    EXPECT_EQ(globalLock(h), nullptr);
    EXPECT_EQ(globalFree(h), h) << "a freed handle is refused";

    const GlobalHandle empty = globalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, 0u);
    EXPECT_EQ(globalLock(empty), nullptr) << "an empty block does not lock";
    globalFree(empty);
}

TEST_F(ClipboardTest, OpenByOneWindowAtATimeAndNotWhileAnotherProgramHoldsIt) {
    ASSERT_TRUE(openClipboard(Manager));
    EXPECT_TRUE(openClipboard(Manager)) << "its owner may open it again";
    EXPECT_FALSE(openClipboard(Other));
    EXPECT_TRUE(closeClipboard());
    EXPECT_FALSE(closeClipboard());
    EXPECT_TRUE(openClipboard(Other));
    closeClipboard();

    // The scripted desktop now reports the clipboard as held by another program, so even a window
    // with no rival here fails to open it.
    desktop.heldByOther = true;
    EXPECT_FALSE(openClipboard(Manager));
    EXPECT_EQ(enumClipboardFormats(0), 0u) << "nothing is listed without opening";
}

TEST_F(ClipboardTest, ListsTheDesktopsFormatsAndHandsOutTheirDataUntilClosed) {
    desktop.entries = {{CF_BITMAP, false, ""}, {CF_ENHMETAFILE, false, ""}, {CF_DIB, true, "dib"}};
    EXPECT_EQ(countClipboardFormats(), 3);
    ASSERT_TRUE(openClipboard(Manager));
    EXPECT_THAT(listed(), ElementsAre(CF_BITMAP, CF_ENHMETAFILE, CF_DIB));
    EXPECT_EQ(enumClipboardFormats(CF_TEXT), 0u) << "a format it does not hold ends the list";

    const GlobalHandle bitmap = getClipboardData(CF_BITMAP);
    EXPECT_NE(bitmap, 0u);
    EXPECT_EQ(globalSize(bitmap), 0u) << "a handle format has no memory block";
    EXPECT_EQ(globalLock(bitmap), nullptr);
    const GlobalHandle dib = getClipboardData(CF_DIB);
    EXPECT_EQ(bytesOf(dib), "dib");
    EXPECT_EQ(getClipboardData(CF_TEXT), 0u);

    closeClipboard();
    EXPECT_EQ(globalSize(dib), 0u) << "the clipboard's blocks go when it closes";
    EXPECT_EQ(desktop.writes, 0) << "reading changes nothing";
}

TEST_F(ClipboardTest, EmptiedContentsReachTheDesktopWhenClosed) {
    // The desktop starts out holding old text, which the emptied and rewritten clipboard replaces
    // when it closes.
    desktop.entries = {{CF_TEXT, true, std::string("old\0", 4)}};
    const std::uint32_t before = clipboardSequenceNumber();
    ASSERT_TRUE(openClipboard(Manager));
    EXPECT_EQ(setClipboardData(CF_TEXT, block("x")), 0u) << "only after emptying it";
    ASSERT_TRUE(emptyClipboard());
    EXPECT_EQ(enumClipboardFormats(0), 0u);
    const GlobalHandle text = block(std::string("new\0", 4));
    // Setting data hands the block to the clipboard and returns it; format 0 is refused with 0
    // below.
    EXPECT_EQ(setClipboardData(CF_TEXT, text), text);
    EXPECT_NE(setClipboardData(CF_UNICODETEXT, block("")), 0u) << "an empty block is set too";
    EXPECT_EQ(setClipboardData(0, block("y")), 0u);
    EXPECT_THAT(listed(), ElementsAre(CF_TEXT, CF_UNICODETEXT));
    EXPECT_EQ(getClipboardData(CF_TEXT), text);
    EXPECT_EQ(desktop.writes, 0) << "nothing leaves before the clipboard closes";
    closeClipboard();

    EXPECT_EQ(desktop.writes, 1);
    EXPECT_EQ(desktop.bytesOf(CF_TEXT), std::string("new\0", 4));
    EXPECT_EQ(desktop.bytesOf(CF_UNICODETEXT), "");
    EXPECT_EQ(globalSize(text), 0u) << "the set blocks belonged to the clipboard";
    // The sequence number rises by one for the write on close, and by one more for a change
    // reported from elsewhere.
    EXPECT_EQ(clipboardSequenceNumber(), before + 1);
    clipboardChangedElsewhere();
    EXPECT_EQ(clipboardSequenceNumber(), before + 2);

    // Emptying with nothing set still counts as a write, so closing clears the desktop's entries.
    ASSERT_TRUE(openClipboard(Manager));
    emptyClipboard();
    closeClipboard();
    EXPECT_TRUE(desktop.entries.empty()) << "emptied and closed: the desktop's clipboard is empty";
}

TEST_F(ClipboardTest, RegisteredFormatsKeepTheirNumbersInTheRegistry) {
    const std::uint32_t html = registerClipboardFormat("HTML Format");
    const std::uint32_t png = registerClipboardFormat("image/png");
    EXPECT_GE(html, FirstRegisteredFormat);
    // Numbers are handed out in order from FirstRegisteredFormat, one per new name.
    EXPECT_EQ(png, html + 1);
    EXPECT_EQ(registerClipboardFormat("html format"), html) << "names compare without case";
    EXPECT_EQ(registerClipboardFormat(""), 0u);
    EXPECT_EQ(clipboardFormatName(png), "image/png");
    EXPECT_EQ(clipboardFormatName(CF_TEXT), "");
    EXPECT_EQ(clipboardFormatName(0xFFFE), "");

    RegKey key;
    ASSERT_EQ(key.open(Hive::CurrentUser, "Software\\Tavlo\\Clipboard Formats", false),
              RegStatus::Ok);
    // The number is stored as a DWORD named after the format, under the current user's clipboard
    // formats key.
    EXPECT_EQ(key.queryDword("HTML Format").value, html);

    // Another run with this registry (the numbers are looked up afresh): the same numbers, and
    // a new name after them.
    TempDir other;
    {
        ScopedEnv elsewhere{"TAVLO_REGISTRY", (other / "reg.sqlite3").string()};
        // A fresh registry file has no names, so the first name registered in it takes the first
        // number.
        EXPECT_EQ(registerClipboardFormat("text/uri-list"), FirstRegisteredFormat);
    }
    // Back on the first registry, its names keep their numbers, and a name registered only in the
    // other file is new here and so follows png.
    EXPECT_EQ(clipboardFormatName(png), "image/png");
    EXPECT_EQ(registerClipboardFormat("HTML Format"), html);
    EXPECT_EQ(registerClipboardFormat("text/uri-list"), png + 1);
}

TEST_F(ClipboardTest, ViewerChainHandsMessagesOnAndLetsWindowsLeave) {
    std::vector<std::string> seen;
    struct Viewer {
        ClipboardWindow self, next = 0;
    };
    Viewer a{1}, b{2}, c{3};
    // Records each message and then handles it as a chain member must. On WM_CHANGECBCHAIN, wParam
    // is the leaving window and lParam is its successor: the viewer that points at the leaving
    // window takes the successor and stops the message there, and any other viewer passes the
    // message on.
    auto sinkFor = [&](Viewer& v) {
        return [&seen, &v](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
            seen.push_back(std::to_string(v.self) +
                           (msg == WM_DRAWCLIPBOARD ? " draw" : " change"));
            if (msg == WM_CHANGECBCHAIN && w == v.next)
                v.next = static_cast<ClipboardWindow>(l);
            else if (v.next)
                sendViewerMessage(v.next, msg, w, l);
        };
    };
    // Each new viewer goes to the front and gets back the old front, so the chain runs c, b, a.
    a.next = setClipboardViewer(a.self, sinkFor(a));
    b.next = setClipboardViewer(b.self, sinkFor(b));
    c.next = setClipboardViewer(c.self, sinkFor(c));
    EXPECT_EQ(c.next, b.self);

    ASSERT_TRUE(openClipboard(Manager));
    emptyClipboard();
    closeClipboard();
    EXPECT_THAT(seen, ElementsAre("3 draw", "2 draw", "1 draw"));

    seen.clear();
    changeClipboardChain(b.self, b.next); // from the middle: c takes a
    EXPECT_THAT(seen, ElementsAre("3 change"));
    EXPECT_EQ(c.next, a.self);
    changeClipboardChain(c.self, c.next); // the first: a is first now
    seen.clear();
    // After c removed itself, only a is left, so a single draw reaches it.
    clipboardChangedElsewhere();
    EXPECT_THAT(seen, ElementsAre("1 draw"));
    changeClipboardChain(a.self, a.next);
    seen.clear();
    clipboardChangedElsewhere();
    EXPECT_TRUE(seen.empty());
}

} // namespace

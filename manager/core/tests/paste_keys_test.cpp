// Paste keys on a simulated Pad20 with a scripted clipboard: what the copy, clip and protected
// clip keys queue, record and paste, the user's clipboard around a paste, and the rewrite of the
// layout file that marks a protected key.

#include "simulated_playback_fixture.h"

#include "manager/clip_file.h"
#include "manager/paste_keys.h"
#include "manager/qv_string.h"
#include "tavlo/layout_writer.h"
#include "tavlo/testing/long_fields.h"
#include "tavlo/text_reader.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace manager::test {
namespace {

using namespace std::string_literals;
using tavlo::testing::readFile;
using tavlo::testing::writeFile;

// Keys 0 copy, 1 and 3 clip, 2 protected clip, 4 a macro that ends in the paste marker.
const std::string PadLayout =
    "1\r\n" + layoutRecord(0, 0, 10, "Copy", "4500,/,4500") +
    layoutRecord(1, 0, 10, "Clip", "4600") + layoutRecord(2, 0, 10, "Protected", "4700") +
    layoutRecord(3, 0, 10, "Clip", "4600") + layoutRecord(4, 0, 1, "a", "4,1004,4600,") +
    layoutRecord(0, 1, 0, "", "") + layoutRecord(1, 1, 0, "", "") + layoutRecord(2, 1, 0, "", "") +
    layoutRecord(3, 1, 0, "", "") + layoutRecord(4, 1, 0, "", "");

// Fixture with one Pad20 of product id 0x281 in slot 0, loaded from PadLayout, with a scripted
// clipboard and a PasteKeys hooked into the core. Restores are only recorded when scheduled; they
// run when a script step asks for them.
class PasteKeysTest : public SimulatedPlaybackTest {
protected:
    win::ScriptedClipboard clipboard;
    // Declared after clipboard, so it is built after the backend it installs, and it is destroyed
    // before that backend.
    win::ScopedClipboardBackend scopedClipboard{clipboard};
    PasteKeys keys{core};
    // Each delay handed to ScheduleRestore, in call order. Nothing runs the restore until a
    // "restore" step or a direct RestoreUserClipboard call.
    std::vector<int> scheduled;
    int pad = -1;

    PasteKeysTest() {
        // The global folder keeps its trailing slash and is cleared in the destructor, so no later
        // test sees this temporary directory.
        ClipboardFolder = (dir.str() + "/Clipboard/").c_str();
        std::filesystem::create_directories(dir / "Clipboard");
        keys.Owner = 0x77;
        // Records the delay instead of waiting. TheQuestionAndTheMarkersTiming sets this to
        // nullptr to reach the immediate restore.
        keys.ScheduleRestore = [this](int ms) { scheduled.push_back(ms); };
        // Set before start(). RecordingsOutliveARestart points it at a second PasteKeys and calls
        // start() again.
        hooks = &keys;
        // The clip folder for this layout is "MyPad.qz1", which is LayoutFolderName of
        // "My.Pad.qz1" with its first point removed.
        pad = add(0x281, 0, "My.Pad.qz1", PadLayout);
        start();
    }
    ~PasteKeysTest() override { ClipboardFolder = ""; }

    // 641 is 0x281, the product id given to add, written in decimal.
    std::string clipPath(int key) const {
        return (dir / "Clipboard" / "MyPad.qz1" / ("PID641ID0Key" + std::to_string(key) + ".bin"))
            .string();
    }
    // The text a clip file recorded, or nothing when there is none.
    std::optional<std::string> recorded(int key) const {
        // Returning nullopt rather than "" lets a case tell "no recording" apart from an empty
        // recording.
        if (!std::filesystem::exists(clipPath(key)))
            return std::nullopt;
        const std::string file = readFile(clipPath(key));
        // A clip file is a 28-byte header, the text, then a NUL. For "rec", a 32-byte file gives
        // substr(28, 3) == "rec". The stale buffer.bin written below has the same 28-byte header.
        return file.substr(28, file.size() - 29);
    }
    // Another program puts text into the clipboard.
    void copied(const std::string& text) {
        // The text is stored with its NUL terminator. The notice afterwards makes the change look
        // like it came from outside the manager.
        clipboard.entries = {{win::CF_TEXT, true, text + '\0'}};
        win::clipboardChangedElsewhere();
    }
    std::string clipboardText() const {
        const auto bytes = clipboard.bytesOf(win::CF_TEXT);
        // Reads up to the first NUL. A clipboard without CF_TEXT also gives "", so the "empty"
        // case expects "".
        return bytes ? bytes->substr(0, bytes->find('\0')) : "";
    }
    // The Ctrl shortcuts typed, in order ("C V").
    std::string typed() const {
        std::string out;
        // Only reports with byte 0 equal to 1 and a non-zero byte 7 count, so releases are
        // skipped. Byte 7 equal to 6 reads as C, and any other value reads as V, such as the 25 in
        // the timing test.
        for (const Bytes& k : bus.bytesOf('K'))
            if (k[0] == 1 && k[7] != 0)
                out += std::string(out.empty() ? "" : " ") + (k[7] == 6 ? "C" : "V");
        return out;
    }

    // One step of a script: keys ("C" copy, "1" and "3" clip, "P" protected, "M" the macro,
    // "C1" copy and clip 1 together) pressed "+" or released "-", each with one tick; or
    // "copied:TEXT", "held" (another program holds the clipboard), "empty", "yes", "no" (the
    // next question's answer), "restore" (the scheduled restore comes), "is:TEXT" (the
    // clipboard holds TEXT now).
    void run(const std::string& step) {
        // Script letters mapped to PadLayout's key numbers. at() throws on a letter not listed
        // here.
        static const std::map<char, int> keyNumbers = {
            {'C', 0}, {'1', 1}, {'P', 2}, {'3', 3}, {'M', 4}};
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (step.rfind("copied:", 0) == 0) {
            copied(step.substr(7));
        } else if (step.rfind("is:", 0) == 0) {
            // The step text is streamed into the failure so a mid-script mismatch shows which
            // check failed.
            EXPECT_EQ(clipboardText(), step.substr(3)) << "at " << step;
        } else if (step == "held") {
            // Stays set until the next case replaces the clipboard, or until a test clears it by
            // hand.
            clipboard.heldByOther = true;
        } else if (step == "empty") {
            clipboard.entries.clear();
            win::clipboardChangedElsewhere();
        } else if (step == "yes" || step == "no") {
            // The answer is queued ahead of the press that asks the question, so it must come
            // before the protected key's "+" step.
            ui.queueAnswer(step == "yes" ? vcl::IDYES : vcl::IDNO);
        } else if (step == "restore") {
            // Runs the restore that ScheduleRestore only recorded.
            keys.RestoreUserClipboard();
        } else {
            // The last character says press or release. Every key named before it changes in this
            // one tick, so "C1+" gives both keys the same tick.
            const bool down = step.back() == '+';
            for (char k : step.substr(0, step.size() - 1))
                key(pad, keyNumbers.at(k), down);
            tick();
        }
    }
};

// Each case runs from the same reset state and is checked after its whole script has run.
TEST_F(PasteKeysTest, CopyClipAndProtectedKeys) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::string typed;
        // The recorded text of keys 1, 3 and 2, or nullopt when that key has no clip file.
        std::optional<std::string> clip1, clip3, protectedClip;
        std::string clipboardAfter;
        // Number of question boxes shown. Only the protected key asks.
        int questions = 0;
    };
    const Case cases[] = {
        {"a copy pressed and released is forgotten: the clip key pastes",
         {"copied:user", "C+", "C-", "1+", "is:user", "restore"},
         "C V",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "user"},
        {"held copy: too early nothing, then recorded, a third press nothing",
         {"copied:first", "C1+", "1-", "1+", "1-", "copied:other", "1+", "1-", "C-"},
         "C",
         "first",
         std::nullopt,
         std::nullopt,
         "other"},
        {"a recording pastes and the user's clipboard comes back",
         {"copied:rec", "C+", "1+", "1-", "C-", "copied:user", "1+", "is:rec", "restore"},
         "C V",
         "rec",
         std::nullopt,
         std::nullopt,
         "user"},
        {"protected, No: nothing recorded and the copy ends",
         {"copied:t", "C+", "no", "P+", "P-", "P+", "P-", "1+", "C-"},
         "C",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "t",
         1},
        {"protected, Yes: one recording, then it pastes, also with the copy key down",
         {"copied:t", "C+", "yes", "P+", "P-", "copied:u", "P+", "is:t", "restore", "P-", "C-",
          "C+", "P+", "restore", "P-", "C-"},
         "C V C V",
         std::nullopt,
         std::nullopt,
         "t",
         "u",
         1},
        {"a protected key without a recording pastes nothing",
         {"copied:u", "P+", "P-"},
         "",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "u"},
        {"two pastes in a row keep the user's clipboard",
         {"copied:a", "C+", "1+", "1-", "C-", "copied:b", "C+", "3+", "3-", "C-", "copied:user",
          "1+", "1-", "3+", "is:b", "restore"},
         "C C V V",
         "a",
         "b",
         std::nullopt,
         "user"},
        {"the user's clipboard cannot be saved: no paste",
         {"copied:rec", "C+", "1+", "1-", "C-", "copied:user", "held", "1+"},
         "C",
         "rec",
         std::nullopt,
         std::nullopt,
         "user"},
        {"an empty user clipboard is empty again after the paste",
         {"copied:rec", "C+", "1+", "1-", "C-", "empty", "1+", "is:rec", "restore"},
         "C V",
         "rec",
         std::nullopt,
         std::nullopt,
         ""},
        {"something copied after the paste stays",
         {"copied:rec", "C+", "1+", "1-", "C-", "copied:user", "1+", "copied:new", "restore"},
         "C V",
         "rec",
         std::nullopt,
         std::nullopt,
         "new"},
        {"a marker no paste queued puts nothing back",
         {"copied:user", "M+", "M-", "restore"},
         "",
         std::nullopt,
         std::nullopt,
         std::nullopt,
         "user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clip folder is emptied and remade, so recordings from an earlier case cannot paste
        // here.
        std::filesystem::remove_all(dir / "Clipboard");
        std::filesystem::create_directories(dir / "Clipboard");
        // A stale user clipboard file from an earlier run must never come back.
        writeFile(dir / "Clipboard" / "buffer.bin", "QvClip\0\0"s + "\1\0\0\0"s + "\x22\0\0\0"s +
                                                        "\1\0\0\0\6\0\0\0\x1c\0\0\0"s + "stale\0"s);
        // The clipboard is replaced whole, which also clears heldByOther.
        clipboard = win::ScriptedClipboard{};
        bus.sent.clear();
        ui.boxes.clear();
        // Clears copy and restore state that an earlier case may have left set.
        keys.CopyRequested = keys.CopyKeyHeld = keys.CopyQueued = keys.RestorePending = false;
        // TimeDelays on the protected key's first layer is its recording mark, written as the
        // third of the record's trailing numbers. Clearing it makes the key ask again in each
        // case.
        core.Layouts[0].keys[2].layers[0].TimeDelays = 0;
        // Every key is released with one tick, so no press carries over from the last script.
        for (int k = 0; k < 5; ++k)
            key(pad, k, false);
        tick();

        for (const std::string& step : c.script)
            run(step);
        EXPECT_EQ(typed(), c.typed);
        EXPECT_EQ(recorded(1), c.clip1);
        EXPECT_EQ(recorded(3), c.clip3);
        EXPECT_EQ(recorded(2), c.protectedClip);
        EXPECT_EQ(clipboardText(), c.clipboardAfter);
        EXPECT_EQ(static_cast<int>(ui.boxes.size()), c.questions);
        // Each case either restores after its paste or never leaves a restore pending.
        EXPECT_FALSE(keys.RestorePending);
    }
}

TEST_F(PasteKeysTest, TheQuestionAndTheMarkersTiming) {
    copied("t");
    // The first Yes recording "t" on the protected key brings up the one question checked below.
    run("C+");
    run("yes");
    run("P+");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text,
              "You are about to write to a protected paste key.  Continue with paste?");
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Runwright");
    EXPECT_EQ(ui.boxes[0].buttons, vcl::Buttons::YesNo);
    EXPECT_TRUE(ui.boxes[0].systemModal);
    run("P-");
    run("C-");

    // The paste's steps are played 10 ms apart; its marker schedules the restore.
    bus.sent.clear();
    const std::int64_t t = tavlo::nowMs();
    run("P+");
    // Four reports go out: byte 0 alone, then with V (25), then byte 0 alone again, then all zero.
    EXPECT_THAT(bus.bytesOf('K'), ::testing::ElementsAre(
                                      Bytes{1, 0, 0, 0, 0, 0, 0, 0}, Bytes{1, 0, 0, 0, 0, 0, 0, 25},
                                      Bytes{1, 0, 0, 0, 0, 0, 0, 0}, Bytes(8, 0)));
    // With 10 ms between the four steps, the last one is sent at t + 0 + 10 + 10 + 10 = t + 30.
    EXPECT_EQ(bus.sent.back().atMs, t + 30);
    // Exactly one restore is scheduled, at the class's delay.
    EXPECT_THAT(scheduled, ::testing::ElementsAre(PasteKeys::RestoreDelayMs));
    EXPECT_TRUE(keys.RestorePending);

    // Unscheduled, the marker restores at once.
    keys.ScheduleRestore = nullptr;
    copied("user");
    run("P-");
    run("P+");
    EXPECT_EQ(clipboardText(), "user");
    EXPECT_FALSE(keys.RestorePending);
}

// Recording is tried first with the clipboard held by another program, then again once the
// clipboard is free.
TEST_F(PasteKeysTest, AProtectedKeyIsMarkedOnlyWhenItsRecordingWasSaved) {
    const std::string layout = (dir / "My.Pad.qz1").string();
    copied("t");
    run("C+");
    run("yes");
    run("held");
    run("P+");
    // The failed recording leaves the mark unset and the layout file byte for byte as loaded.
    EXPECT_EQ(core.Layouts[0].keys[2].layers[0].TimeDelays, 0);
    EXPECT_EQ(readFile(layout), PadLayout);
    // The copy request is dropped after the failure.
    EXPECT_FALSE(keys.CopyRequested);

    clipboard.heldByOther = false;
    run("P-");
    run("C-");
    run("C+");
    run("yes");
    run("P+");
    // After the successful recording, the mark is set in memory. The file changes only in the
    // trailing numbers of key 2, layer 0, from the default "0,0,0" to "0,0,1".
    EXPECT_EQ(core.Layouts[0].keys[2].layers[0].TimeDelays, 1);
    std::string marked = PadLayout;
    const std::string before = layoutRecord(2, 0, 10, "Protected", "4700");
    marked.replace(marked.find(before), before.size(),
                   layoutRecord(2, 0, 10, "Protected", "4700", "0,0,1"));
    EXPECT_EQ(readFile(layout), marked);
}

// The script leaves "kept" on clip key 1 and on the marked protected key, with "user" in the
// clipboard.
TEST_F(PasteKeysTest, RecordingsOutliveARestart) {
    for (const char* step :
         {"copied:kept", "C+", "1+", "1-", "C-", "C+", "yes", "P+", "P-", "C-", "copied:user"})
        run(step);

    // A new manager loads the marked layout and finds the clip files.
    PasteKeys restarted{core};
    restarted.Owner = 0x78;
    restarted.ScheduleRestore = [](int) {};
    hooks = &restarted;
    start();
    run("1+");
    EXPECT_EQ(clipboardText(), "kept");
    restarted.RestoreUserClipboard();
    run("1-");
    // The protected key pastes with no question, because the reloaded mark shows it already has a
    // recording.
    run("P+");
    EXPECT_EQ(clipboardText(), "kept");
    restarted.RestoreUserClipboard();
    // Each restore puts back "user", the text copied before the restart.
    EXPECT_EQ(clipboardText(), "user");
    EXPECT_EQ(typed(), "V V");
}

// The parent "gone" does not exist, so the layout's clip folder cannot be made.
TEST_F(PasteKeysTest, ALayoutFolderThatCannotBeMadeRecordsNothing) {
    ClipboardFolder = (dir.str() + "/gone/Clipboard/").c_str();
    copied("t");
    run("C+");
    run("1+");
    EXPECT_THAT(ui.exceptions,
                ::testing::ElementsAre("Cannot create" + dir.str() + "/gone/Clipboard/MyPad.qz1"));
    EXPECT_TRUE(keys.CopyRequested) << "the press ended before the copy was used";
    // Nothing at all is created on disk, not even the missing parent.
    EXPECT_FALSE(std::filesystem::exists(dir / "gone"));
}

TEST_F(PasteKeysTest, WithoutRoomForTheCtrlVTheUsersClipboardComesBackAtOnce) {
    copied("rec");
    run("C+");
    run("1+");
    run("1-");
    run("C-");
    copied("user");
    // A full playback queue leaves no room for the Ctrl+V.
    core.Playback.QueueCount = PlaybackState::MaxQueued;
    // Called directly with slot 0 and key 1, the clip key recorded above.
    keys.PasteKeyPress(0, 1);
    EXPECT_EQ(clipboardText(), "user");
    EXPECT_FALSE(keys.RestorePending);
    // The user's clipboard comes back right away, with no restore pending or scheduled.
    EXPECT_TRUE(scheduled.empty());
}

TEST(LayoutFolderNameTest, FileNameTrimmedWithoutItsFirstPoint) {
    // Surrounding whitespace is trimmed and only the first point is removed, as in "My.Pad.qz1"
    // giving "MyPad.qz1". Names made only of points, and empty names, give "".
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/tavlo/Plotwell Files/Pad20Sample.qz1", "Pad20Sampleqz1"},
        {"/home/u/My.Pad.qz1", "MyPad.qz1"},
        {"/home/u/ \tpad.qz1 \r", "padqz1"},
        {"noext", "noext"},
        {"/home/u/...", ""},
        {"/home/u/..", ""},
        {"/home/u/.", ""},
        {"/home/u/", ""},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(PasteKeys::LayoutFolderName(path), name) << path;
}

// The rewrite of a layout file, from the records loading kept.
class RewriteTest : public CoreTest {
protected:
    // No device or playback is started here. Only LoadLayouts and RewriteLayoutFile are used.
    PasteKeys keys{core};
};

TEST_F(RewriteTest, ChangesNothingButTheMarkedKey) {
    const std::string pedals = "5\r\n" + layoutRecord(16, 0, 10, "P", "4700") +
                               layoutRecord(32, 0, 1, "Say ^Qvq", "4,1004,", "1,-20,0") +
                               layoutRecord(48, 0, 0, "", "") + layoutRecord(16, 1, 0, "", "") +
                               layoutRecord(32, 1, 0, "", "") + layoutRecord(48, 1, 0, "", "");
    // Written by hand: out of order, one layer, numbers in other forms.
    const std::string hand = "6\r\n" + layoutRecord(3, 0, 10, "P", "4700", "0x1,010,0") +
                             layoutRecord(1, 0, 1, "a,b", "4,") + layoutRecord(200, 0, 1, "", "");
    // The header "6" is kept and records are written in key order. Key 200 is gone. "0x1,010,0" is
    // read as hex 1 and octal 8, and written back as "1,8,1" with the mark set.
    const std::string handRewritten =
        "6\r\n" + layoutRecord(1, 0, 1, "a,b", "4,") + layoutRecord(3, 0, 10, "P", "4700", "1,8,1");
    const std::string joy = "3\r\n" + layoutRecord(62, 0, 7, "X", "4000") +
                            layoutRecord(12, 0, 10, "P", "4700") + layoutRecord(62, 1, 0, "", "");
    // Records are written layer by layer with keys ascending, which moves key 12 ahead of 62. Key
    // 62 keeps the codes from the file.
    const std::string joyRewritten = "3\r\n" + layoutRecord(12, 0, 10, "P", "4700", "0,0,1") +
                                     layoutRecord(62, 0, 7, "X", "4000") +
                                     layoutRecord(62, 1, 0, "", "");
    std::string pedalsMarked = pedals;
    // 17 is the length of the searched text. Only its last digit changes, from 0 to 1.
    pedalsMarked.replace(pedals.find("16,0,10,\"P\",0,0,0"), 17, "16,0,10,\"P\",0,0,1");

    struct Case {
        const char* name;
        std::vector<std::pair<int, std::string>> devices; // product id, file body
        int slot, key;
        std::string expected;
    };
    const Case cases[] = {
        {"a Treadle of product id 0x268 keeps its Treadle header",
         {{0x268, pedals}},
         0,
         16,
         pedalsMarked},
        {"a Treadle of 0x261 keeps its ContactBox header, records as loaded",
         {{0x261, hand}},
         0,
         3,
         handRewritten},
        {"an axis disabled as a duplicate is written as the file held it",
         {{0x251, joy}, {0x251, joy}},
         1,
         12,
         joyRewritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case connects only its own devices.
        devices.records.clear();
        std::vector<std::pair<int, std::string>> files;
        // Each body goes to its own file, layout0, layout1 and so on, paired with its product id.
        for (std::size_t i = 0; i < c.devices.size(); ++i)
            files.emplace_back(c.devices[i].first,
                               layoutFile("layout" + std::to_string(i), c.devices[i].second));
        connect(files);
        core.LoadLayouts();
        ASSERT_TRUE(core.LayoutsLoaded);
        // Marks the key the way a saved recording does, just before the rewrite.
        core.Layouts[c.slot].keys[c.key].layers[0].TimeDelays = 1;
        keys.RewriteLayoutFile(c.slot, files[c.slot].second);
        EXPECT_EQ(readFile(files[c.slot].second), c.expected);
    }
    // Checked after the loop, on the duplicate case. Slot 1's key 62 is still empty in memory,
    // even though its file was written with the codes.
    EXPECT_TRUE(core.Layouts[1].keys[62].layers[0].Codes.empty()) << "still disabled in memory";
}

// The rewritten file reads back as the manager held the layout, the recording mark first of
// all. A caption of the reader's full length is cut one short, as the designer refuses to save
// it. Line feeds inside a field are written as CR LF, so a CR before one stays.
TEST_F(RewriteTest, TheRewrittenFileReadsBackAsHeld) {
    struct Case {
        const char* name;
        std::string caption, codes;         // as the file holds them
        std::string heldCaption, heldCodes; // as the manager reads them
        std::string readCaption;            // as the rewritten file gives them back
    };
    // A caption exactly as long as the reader's field comes back one character shorter.
    const std::string full(tavlo::MaxQuotedField, 'c');
    const std::string cut(tavlo::MaxQuotedField - 1, 'c');
    const Case cases[] = {
        {"a caption of the reader's full length", full, "4700", full, "4700", cut},
        {"the longest caption that reads whole", cut, "4700", cut, "4700", cut},
        {"a CR before a line feed", "a\r\r\nb", "4700,\r\r\n", "a\r\nb", "4700,\r\n", "a\r\nb"},
        {"line feeds alone", "a\nb\r\n", "4700,\n", "a\nb\n", "4700,\n", "a\nb\n"},
        {"a lone CR", "a\rb", "4700\r", "a\rb", "4700\r", "a\rb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices.records.clear();
        const std::string path =
            layoutFile("held.qz1", "1\r\n" + layoutRecord(2, 0, 10, c.caption, c.codes, "1,5,0") +
                                       layoutRecord(3, 0, 1, "next", "0004,1004,", "1,7,1"));
        connect({{0x281, path}});
        core.LoadLayouts();
        ASSERT_TRUE(core.LayoutsLoaded);
        // The loaded record must already show the reader's handling: "\r\r\n" becomes "\r\n", and
        // lone LFs and CRs stay.
        _LayerNo& held = core.Layouts[0].keys[2].layers[0];
        ASSERT_EQ(held.Caption, c.heldCaption);
        ASSERT_EQ(held.Codes, c.heldCodes);
        held.TimeDelays = 1;
        // A copy is kept because the reload below refills core.Layouts, which held refers into.
        const _LayerNo before = held;
        keys.RewriteLayoutFile(0, path);

        core.LoadLayouts();
        ASSERT_TRUE(core.LayoutsLoaded);
        const _LayerNo& back = core.Layouts[0].keys[2].layers[0];
        EXPECT_EQ(back.Caption, c.readCaption);
        EXPECT_EQ(back.AutoRepeat, before.AutoRepeat);
        EXPECT_EQ(back.Param, before.Param);
        EXPECT_EQ(back.TimeDelays, 1);
        // Codes come back as the manager held them, not as the file first held them.
        EXPECT_EQ(back.Codes, c.heldCodes);
        const _LayerNo& next = core.Layouts[0].keys[3].layers[0];
        EXPECT_EQ(next.Caption, "next");
        EXPECT_EQ(next.Param, 7);
        // The next record's codes keep their leading zeros, so codes are written as the text that
        // was loaded.
        EXPECT_EQ(next.Codes, "0004,1004,");
    }
}

// The rewrite after a protected key's recording keeps every record after an over-long field: it
// writes what was loaded, the caption held to the length the designer saves.
TEST_F(RewriteTest, KeepsTheRecordsAfterAnOverlongField) {
    // Each case places an over-long field in some record, with more records after it.
    for (const auto& c : tavlo::testing::longFieldCases()) {
        SCOPED_TRACE(c.name);
        const auto layout = tavlo::testing::longFieldLayout(c);
        devices.records.clear();
        const std::string path = layoutFile("long.qz1", layout.bytes);
        connect({{0x281, path}});
        core.LoadLayouts();
        ASSERT_TRUE(core.LayoutsLoaded);
        core.Layouts[0].keys[2].layers[0].TimeDelays = 1; // key 2 is the protected clip key
        keys.RewriteLayoutFile(0, path);

        core.LoadLayouts();
        ASSERT_TRUE(core.LayoutsLoaded);
        for (const tavlo::testing::RecordFields& r : layout.records) {
            SCOPED_TRACE("key " + std::to_string(r.key) + " layer " + std::to_string(r.layer));
            const _LayerNo& back = core.Layouts[0].keys[r.key].layers[r.layer];
            EXPECT_EQ(back.FunctionType, r.functionType);
            // Captions come back cut to the caption length the designer saves, and codes cut to
            // the reader's field length.
            EXPECT_EQ(back.Caption, r.caption.substr(0, tavlo::MaxCaptionField));
            EXPECT_EQ(back.AutoRepeat, r.autoRepeat);
            EXPECT_EQ(back.Param, r.param);
            // Only the protected key's first layer gains the mark. Every other record keeps the
            // number it was loaded with.
            EXPECT_EQ(back.TimeDelays, r.key == 2 && r.layer == 0 ? 1 : r.timeDelays);
            EXPECT_EQ(back.Codes, r.codes.substr(0, tavlo::MaxQuotedField));
        }
    }
}

} // namespace
} // namespace manager::test

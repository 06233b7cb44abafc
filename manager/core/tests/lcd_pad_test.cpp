// The LCD pad: a simulated pad with its layout, keys pressed through the poll tick, and what
// the pad was sent, what its display shows, what was played and what backspace can take back.

#include "simulated_playback_fixture.h"

#include "manager/lcd_pad.h"
#include "manager/settings.h"

#include <gmock/gmock.h>

namespace manager::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using R = keypadsim::OutputReport;

// A data report carrying these stream bytes.
R data(std::initializer_list<int> stream) {
    // Byte 1 is the fixed 0xED, byte 2 is the count of stream bytes, and the stream starts at byte
    // 3. Every report below carries at most six stream bytes, which end at byte 8. Clear, for one,
    // is 0, 0xED, 3, 0x02, 'C', 0x03 and then zeros.
    R r{};
    r[1] = 0xED;
    r[2] = static_cast<std::uint8_t>(stream.size());
    std::size_t at = 3;
    for (int b : stream)
        r[at++] = static_cast<std::uint8_t>(b);
    return r;
}
// The stream that empties the display. In the cases below it is written by backspace, Clear
// Display, Clear All and the end of a one-time display.
const R Clear = data({0x02, 'C', 0x03});
// Its byte 1 is not 0xED, so it is spelled out byte by byte instead of being built by data().
const R Beep = {0, 0x97, 0x20, 0x02, 0, 0, 0, 0, 0};

// One key of the layout: the caption the pad shows and the comma-separated step codes the key
// runs.
struct LcdKey {
    std::string caption;
    std::string codes;
};

class LcdPadTest : public SimulatedPlaybackTest {
protected:
    // Simulator index of the pad. It stays -1 until the first load() adds the pad; later loads
    // rewrite its layout file in place.
    int pad = -1;
    // Count of reports the pad had received when load() finished, so that written() leaves out
    // those sent while starting and by InitLcd.
    std::size_t seen = 0;

    // The pad (one LCD, unit 0) with keys 0, 1, ... as given, polled from a blank display.
    void load(const std::vector<LcdKey>& keys) {
        std::string body = "11\r\n";
        for (std::size_t k = 0; k < keys.size(); ++k)
            body += std::to_string(k) + ",0,1,\"" + keys[k].caption + "\",0,0,0,\"" +
                    keys[k].codes + "\"\r\n";
        // Only the first load adds the device (product 0x301, unit 0). The table test calls load
        // once per case, so it reuses the same pad with a new layout each time.
        if (pad < 0)
            pad = add(0x301, 0, "lcd.q11", body);
        else
            tavlo::testing::writeFile(dir / "lcd.q11", body);
        start();
        core.LcdPads.InitLcd(index());
        // Taken after InitLcd so that written() holds only what the presses sent. Statuses are
        // cleared for the same reason.
        seen = sim.outputs(pad).size();
        view.statuses.clear();
    }
    std::uint32_t index() const { return static_cast<std::uint32_t>(pad); }

    // Presses and then releases key k, with a poll tick after each edge so the pad sees both. on
    // names another simulator device; when left at -1 it means the LCD pad.
    void press(int k, int on = -1) {
        const int device = on < 0 ? pad : on;
        key(device, k, true);
        tick();
        key(device, k, false);
        tick();
    }

    // Reports written to the pad since it was loaded.
    std::vector<R> written() const {
        const auto all = sim.outputs(pad);
        return {all.begin() + static_cast<std::ptrdiff_t>(seen), all.end()};
    }
    std::vector<int> markers() const {
        // Only the first LcdMarkerCount entries of the fixed undo array are live, so the rest are
        // left out.
        const auto& m = core.LcdPads.LcdMarkers[index()];
        return {m.begin(), m.begin() + core.LcdPads.LcdMarkerCount[index()]};
    }
    // Each usage as it goes down in the keyboard reports played.
    std::vector<int> typed() const {
        std::vector<int> out;
        Bytes before(8, 0);
        for (const Bytes& k : bus.bytesOf('K')) {
            // Bytes 2 to 7 hold the pressed usages. A usage counts only when it is nonzero and
            // absent from the previous report, so a key still down in the next report is not
            // counted twice. The reports [30] and then [30, 31] give 30, 31.
            for (int i = 2; i < 8; ++i)
                if (k[i] && std::find(before.begin() + 2, before.end(), k[i]) == before.end())
                    out.push_back(k[i]);
            before = k;
        }
        return out;
    }
};

TEST_F(LcdPadTest, KeysShowHoldSendAndTakeBack) {
    // Eight more characters than the 32 the display shows, so the stream is 3 + 32 + 1 = 36 bytes
    // and fills exactly six reports.
    const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
    // Each case loads its own layout and presses keys by index in order. It then checks the
    // reports sent since loading, the simulated and stored display text, the undo markers, the
    // usages typed and the held-part count. typed and held default to none.
    struct Case {
        const char* what;
        std::vector<LcdKey> keys; // keys 0, 1, ...
        std::vector<int> presses;
        std::vector<R> reports;
        std::string display;
        std::vector<int> markers;
        std::vector<int> typed = {};
        int held = 0;
    };
    // The text stream is 0x02, 'Y', '0', the caption and 0x03, cut into reports of six bytes.
    // "Hello" makes 9 bytes, so 6 and then 3. "abc" makes 7, so 6 and then the end byte alone.
    // "abcdefghi" makes 13, so 6, 6 and 1.
    const Case cases[] = {
        {"Hello on an empty display",
         {{"Hello", "8005,"}},
         {0},
         {data({0x02, 'Y', '0', 'H', 'e', 'l'}), data({'l', 'o', 0x03})},
         "Hello",
         {2}},
        {"backspace takes Hello back with the clear stream",
         {{"Hello", "8005,"}, {"LCD Backspace", "8000"}},
         {0, 1},
         {data({0x02, 'Y', '0', 'H', 'e', 'l'}), data({'l', 'o', 0x03}), Clear},
         "",
         {}},
        {"three characters: the end byte alone",
         {{"abc", "8005,"}},
         {0},
         {data({0x02, 'Y', '0', 'a', 'b', 'c'}), data({0x03})},
         "abc",
         {2}},
        {"nine characters",
         {{"abcdefghi", "8005,"}},
         {0},
         {data({0x02, 'Y', '0', 'a', 'b', 'c'}), data({'d', 'e', 'f', 'g', 'h', 'i'}),
          data({0x03})},
         "abcdefghi",
         {2}},
        {"forty characters show their first 32; a full display takes nothing more",
         {{forty, "8005,"}, {"x", "8005,"}},
         {0, 1},
         {data({0x02, 'Y', '0', 'A', 'B', 'C'}), data({'D', 'E', 'F', 'G', 'H', 'I'}),
          data({'J', 'K', 'L', 'M', 'N', 'O'}), data({'P', 'Q', 'R', 'S', 'T', 'U'}),
          data({'V', 'W', 'X', 'Y', 'Z', '0'}), data({'1', '2', '3', '4', '5', 0x03})},
         forty.substr(0, 32),
         {2}},
        {"hold, then send: the held steps play in order",
         {{"h", "30,1030,8002,31,1031,"}, {"s", "8003,"}},
         {0, 1},
         {},
         "",
         {1},
         {30, 31}},
        {"hold in the release sequence",
         {{"r", "4,1004,/,8002,5,1005,"}, {"s", "8003,"}},
         {0, 1},
         {},
         "",
         {1},
         {4, 5}},
        {"the digits of a pause before the hold are not the hold",
         {{"p", "28002,30,1030,8002,31,1031,"}, {"s", "8003,"}},
         {0, 1},
         {},
         "",
         {1},
         {30, 31}},
        {"display then hold is one undo entry",
         {{"D", "8005,8002,4,1004,"}},
         {0},
         {data({0x02, 'Y', '0', 'D', 0x03})},
         "D",
         {3},
         {},
         1},
        {"backspace takes back both the piece and the held part",
         {{"D", "8005,8002,4,1004,"}, {"LCD Backspace", "8000"}},
         {0, 1},
         {data({0x02, 'Y', '0', 'D', 0x03}), Clear},
         "",
         {}},
        {"a hold before a display shows the caption at Send",
         {{"Later", "8002,8005,"}, {"s", "8003,"}},
         {0, 1},
         {data({0x02, 'Y', '0', 'L', 'a', 't'}), data({'e', 'r', 0x03})},
         "Later",
         {2}},
        {"Display Once goes before the next key of the pad acts",
         {{"Once", "8007,"}, {"B", "8005,"}},
         {0, 1},
         {data({0x02, 'Y', '0', 'O', 'n', 'c'}), data({'e', 0x03}), Clear,
          data({0x02, 'Y', '0', 'B', 0x03})},
         "B",
         {2}},
        {"beep", {{"", "8004,"}}, {0}, {Beep}, "", {}},
        {"clear display keeps the undo list",
         {{"ab", "8005,"}, {"", "8006,"}},
         {0, 1},
         {data({0x02, 'Y', '0', 'a', 'b', 0x03}), Clear},
         "",
         {2}},
        {"clear all drops the held parts and keeps the undo list",
         {{"ab", "8005,"}, {"h", "8002,4,"}, {"LCD Clear All", "8001"}},
         {0, 1, 2},
         {data({0x02, 'Y', '0', 'a', 'b', 0x03}), Clear},
         "",
         {2, 1}},
        {"a pause of 80.05 s is no display: backspace keeps the shown piece",
         {{"Hi", "8005,"}, {"p", "28005,8002,4,1004,"}, {"LCD Backspace", "8000"}},
         {0, 1, 2},
         {data({0x02, 'Y', '0', 'H', 'i', 0x03})},
         "Hi",
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load(c.keys);
        for (int k : c.presses)
            press(k);
        // The display is checked both as the simulator shows it and as LcdText keeps it, so the
        // two must agree after every case.
        EXPECT_EQ(written(), c.reports);
        EXPECT_EQ(sim.display(pad), c.display);
        EXPECT_EQ(core.LcdPads.LcdText[index()], c.display);
        EXPECT_EQ(markers(), c.markers);
        EXPECT_EQ(typed(), c.typed);
        EXPECT_EQ(core.LcdPads.HeldCount[index()], c.held);
    }
}

TEST_F(LcdPadTest, StatusLineOfDisplayAndClearAll) {
    load({{"Hello", "8005,"}, {"LCD Clear All", "8001"}});
    press(0);
    EXPECT_EQ(view.status(), "Write success");
    // Clear All puts its own status text on the line, distinct from the plain display write's.
    press(1);
    EXPECT_EQ(view.status(), "Write success-Green");

    std::string error;
    ASSERT_TRUE(sim.setPlugged(pad, false, &error)) << error;
    core.LcdPads.WriteLcdText(index(), "Hi");
    EXPECT_EQ(view.status(), "Write failed, error: 307");
    // After the failed write, the status line still shows the same failure once InitLcd has run.
    core.LcdPads.InitLcd(index());
    EXPECT_EQ(view.status(), "Write failed, error: 307");
}

TEST_F(LcdPadTest, OneTimeDisplayEndsOnlyOnItsOwnPad) {
    load({{"Once", "8007,"}, {"k", "4,1004,"}});
    // A second pad at unit 1 whose only key types usage 5. Pressing it must not end the first
    // pad's one-time display.
    const int other = add(0x301, 1, "other.q11", "11\r\n0,0,1,\"k\",0,0,0,\"5,1005,\"\r\n");
    start();
    press(0);
    press(0, other);
    EXPECT_EQ(sim.display(pad), "Once");
    // The first pad's next key ends the display and types 4, which comes after the other pad's 5.
    press(1);
    EXPECT_EQ(sim.display(pad), "");
    EXPECT_THAT(typed(), ElementsAre(5, 4));
}

TEST_F(LcdPadTest, SendKeepsRoomForTheRestOfItsKeyAndDropsWhatDoesNotFit) {
    load({{"a", "8002,4,1004,"}, {"b", "8002,6,1006,"}, {"s", "8003,5,1005,"}});
    press(0);
    press(1);
    ASSERT_EQ(core.LcdPads.HeldCount[index()], 2);
    // A long pause at the head keeps the queue from being played; room is left for the Send
    // key's own three codes and one held part of two.
    PlaybackState& q = core.Playback;
    q.StepQueue[1] = 21000;
    q.ExecutedPos = 0;
    // With MaxQueued - 5 entries, exactly five slots are free. They take 8003, 5 and 1005 from the
    // Send key and 4, 1004 from the first held part. The second held part, 6 and 1006, would need
    // two more.
    q.QueueCount = PlaybackState::MaxQueued - 5;
    key(pad, 2, true);
    tick();
    EXPECT_EQ(q.QueueCount, PlaybackState::MaxQueued);
    // The kept held part goes in right after 8003 and before the rest of the Send key's codes. The
    // entry ahead of the five is still 0.
    EXPECT_THAT(std::vector<StepCode>(q.StepQueue.end() - 6, q.StepQueue.end()),
                ElementsAre(0, 8003, 4, 1004, 5, 1005));
    // The part that did not fit is not kept for a later Send: the held count is zero.
    EXPECT_EQ(core.LcdPads.HeldCount[index()], 0);
}

TEST_F(LcdPadTest, HeldAndUndoListsKeepToTheirSize) {
    load({});
    LcdPad& lcd = core.LcdPads;
    const std::uint32_t d = index();

    // A full undo list lets its oldest entry go and keeps the new one.
    lcd.ProcessLcdMarkers(d, "8002,");
    for (int k = 0; k < LcdPad::MaxMarkers - 1; ++k)
        lcd.ProcessLcdMarkers(d, "8005,");
    lcd.ProcessLcdMarkers(d, "4,/,8002,");
    std::vector<int> expected(LcdPad::MaxMarkers - 1, LcdPad::DisplayMarker);
    expected.push_back(LcdPad::HoldMarker);
    EXPECT_EQ(markers(), expected);

    // Holds beyond the held list keep nothing; Send queues each kept part once.
    for (int k = 0; k <= LcdPad::MaxHeld; ++k)
        EXPECT_FALSE(lcd.LcdStep(d, "c", "8002,4,", MacroPart::Press, 8002, 1));
    EXPECT_EQ(lcd.HeldCount[d], LcdPad::MaxHeld);
    EXPECT_TRUE(lcd.LcdStep(d, "s", "8003,", MacroPart::Press, 8003, 0));
    // Each kept part here is the single code 4, so the queue count equals MaxHeld.
    EXPECT_EQ(core.Playback.QueueCount, LcdPad::MaxHeld);
    EXPECT_EQ(lcd.HeldCount[d], 0);

    // Resetting playback also empties the undo list and clears the display-hold flag.
    core.ResetPlaybackState();
    EXPECT_THAT(markers(), IsEmpty());
    EXPECT_EQ(lcd.DisplayHoldMarked, false);
}

TEST(LcdPadWrites, SuccessOnlyWhenEveryReportOfTheTextWasWritten) {
    FakeDeviceLibrary devices;
    RecordingView view;
    PlaybackState playback;
    LcdPad lcd{devices, playback, view};
    // "Hello" takes two reports. The first write returns 5 and the second 0, and one failed report
    // is enough for the status to show failure with that 5.
    devices.writeResults = {5, 0};
    lcd.WriteLcdText(3, "Hello");
    ASSERT_EQ(devices.writes.size(), 2u);
    EXPECT_EQ(devices.writes[1].index, 3u);
    EXPECT_EQ(view.status(), "Write failed, error: 5");
    devices.writeResult = -2;
    lcd.WriteLcdText(3, "Hello");
    // A write result of -2 is shown as the unsigned 32-bit value 4294967294, which is 2^32 - 2.
    EXPECT_EQ(view.status(), "Write failed, error: 4294967294");
    // Clearing reports nothing.
    view.statuses.clear();
    lcd.WriteLcdText(3, "");
    EXPECT_THAT(view.statuses, IsEmpty());
}

} // namespace
} // namespace manager::test

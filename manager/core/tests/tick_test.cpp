/*
 * Runs PollTick end to end over fakes: a host holding layouts, key assignments and switch bits, a
 * device list that queues reports and statuses, a recording bus, hooks and a designer shell. A
 * tick reads each device's new report and compares its key bits with KeyState to find presses,
 * releases and held keys. It then queues the press or release part of each assignment and plays
 * the queue one step every 10 ms until a pause code ends the tick and sets the timer interval. The
 * tests cover first-tick warnings, pauses, auto-repeat, codes that act at once, the programming
 * switch and designer window, re-entry and exceptions.
 */
#include "playback_fixture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <stdexcept>

namespace manager::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Pad20: key 4b + (B - 1) is bit b of byte B.
qvehid::HidReportBuffer pad20(std::initializer_list<int> keys) {
    // Key k lands in byte k % 4 + 1 at bit k / 4: key 5 sets 0x02 in byte 2 and key 3 sets 0x01 in
    // byte 4. Byte 0 stays zero.
    qvehid::HidReportBuffer r{};
    for (int k : keys)
        r.bytes[k % 4 + 1] |= static_cast<std::uint8_t>(1u << (k / 4));
    return r;
}

// The keyboard report a single key produces: modifier bits in byte 0 and the key's usage in byte
// 7.
Bytes kb(int usage, int modifiers = 0) {
    return {modifiers, 0, 0, 0, 0, 0, 0, usage};
}

const std::string NoDeviceText = "No Tavlo found.  Please plug in your Tavlo device or check "
                                 "Device Configuration from Options menu.";

TEST_F(TickTest, FirstTickWithoutDevicesWarnsSendsTheJoystickAndReadsNothing) {
    state.FirstTickAfterStart = true;
    host.count = 0;
    // Key 4 is queued at index 1, so the test can see that a tick without devices leaves the queue
    // alone.
    state.StepQueue[1] = 4;
    state.QueueCount = 1;
    tick();
    EXPECT_THAT(hooks.calls, ElementsAre("register", "config"));
    EXPECT_THAT(ui.texts(), ElementsAre(NoDeviceText));
    EXPECT_THAT(ui.captions(), ElementsAre("Tavlo Runwright"));
    EXPECT_THAT(bus.sent, ElementsAre(Sent{'J', {0x80, 0x80, 0x80, 0x80, 0x80, 8, 0, 0}, Start}));
    EXPECT_EQ(devices.reads, 0);
    EXPECT_EQ(state.QueueCount, 1) << "without devices the queue is not played";

    // Later ticks warn again only when FirstTickAfterResume is set, and that flag is then cleared.
    tick();
    EXPECT_EQ(ui.boxes.size(), 1u);
    state.FirstTickAfterResume = true;
    tick();
    EXPECT_EQ(ui.boxes.size(), 2u);
    EXPECT_FALSE(state.FirstTickAfterResume);
}

TEST_F(TickTest, FirstTickWithADeviceShowsNoWarning) {
    state.FirstTickAfterStart = true;
    tick();
    EXPECT_THAT(ui.boxes, IsEmpty());
    EXPECT_EQ(bus.of('J').size(), 1u);
    EXPECT_FALSE(state.FirstTickAfterStart);
}

TEST_F(TickTest, KeyPressTypesItsMacroTenMillisecondsApartAndPausesBetweenTicks) {
    // Steps run 10 ms apart from the tick's start, and 225 holds modifier bit 0x02 until 1225.
    // 20050 takes the slot at +40 and sets the interval to 50 × 10 = 500 ms.
    host.set(0, 0, {0, 0, "225,4,1004,1225,20050,5,1005,20000,6,1006,"});
    tickWith(pad20({0}));
    EXPECT_THAT(bus.sent,
                ElementsAre(Sent{'K', kb(0, 2), Start}, Sent{'K', kb(4, 2), Start + 10},
                            Sent{'K', kb(0, 2), Start + 20}, Sent{'K', kb(0), Start + 30}));
    EXPECT_EQ(poll.Interval(), 500);

    // The pause ends the tick; the next tick comes 500 ms later and goes on after it. 20000 is
    // no pause but a step of its own.
    tick();
    // The next tick runs at +540: 5 at 540, 1005 at 550, 20000 taking 560 and sending nothing, 6
    // at 570 and 1006 at 580. With the queue empty, the interval goes back to 10 and both counters
    // to 0.
    EXPECT_THAT(std::vector<Sent>(bus.sent.begin() + 4, bus.sent.end()),
                ElementsAre(Sent{'K', kb(5), Start + 540}, Sent{'K', kb(0), Start + 550},
                            Sent{'K', kb(6), Start + 570}, Sent{'K', kb(0), Start + 580}));
    EXPECT_EQ(poll.Interval(), 10);
    EXPECT_EQ(state.QueueCount, 0);
    EXPECT_EQ(state.ExecutedPos, 0);
}

// Only 20001..29999 wait. A hand-edited number outside the step codes (negative, 30000 and
// above) plays as nothing: it is no pause, and no key, LCD or clipboard step either.
TEST_F(TickTest, OnlyPauseCodesWaitAndOtherNumbersPlayAsNothing) {
    struct Case {
        const char* codes;
        int interval;
        std::vector<Bytes> keyboard;
        std::vector<std::string> calls;
    };
    // 29999 waits 9999 × 10 = 99990 ms and 20001 waits 10 ms. Both come before key 9, so no key is
    // sent in their tick.
    const Case cases[] = {
        {"-1,0009,1009,", 10, {kb(9), kb(0)}, {}},
        {"30000,0009,1009,", 10, {kb(9), kb(0)}, {}},
        {"65535,0009,1009,", 10, {kb(9), kb(0)}, {}},
        {"29999,0009,1009,", 99990, {}, {}},
        {"20001,0009,1009,", 10, {}, {}},
        {"20000,0009,1009,", 10, {kb(9), kb(0)}, {}},
        {"65545,", 10, {}, {}},                       // 9 + 65536
        {"-65527,", 10, {}, {}},                      // 9 - 65536
        {"73538,0009,", 10, {kb(9)}, {}},             // 8002 + 65536: no Hold
        {"0009,1009,70136,", 10, {kb(9), kb(0)}, {}}, // 4600 + 65536: no paste marker
        {"70236", 10, {}, {}},                        // 4700 + 65536: no protected clip key
        {"70036,/,70036", 10, {}, {}},                // 4500 + 65536: no copy key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        // Everything is reset per case, so a pause left by one case cannot delay the next.
        state.resetAll();
        bus.sent.clear();
        hooks.calls.clear();
        host.set(0, 0, {0, 0, c.codes});
        tickWith(pad20({0}));
        EXPECT_EQ(poll.Interval(), c.interval);
        EXPECT_EQ(bus.bytesOf('K'), c.keyboard);
        EXPECT_EQ(hooks.calls, c.calls);
    }
}

TEST_F(TickTest, KeyHistoryGivesPressReleaseAndHeld) {
    // Press sends the key down, release the key up; while held with nothing new the key down
    // goes out again every tick.
    host.set(0, 0, {0, 0, "4,/,1004,"});
    struct Case {
        std::vector<int> reports; // -1: no new report, else bit of key 0
        std::vector<Bytes> keyboard;
    };
    // An identical new report counts as no change, so {1,1,1} sends one key down. Ticks with no
    // new report resend the key down while it is held.
    const Case cases[] = {
        {{1, 0}, {kb(4), kb(0)}},
        {{1, 1, 1}, {kb(4)}},
        {{1, -1, -1, 0}, {kb(4), kb(4), kb(4), kb(0)}},
        {{0, 0}, {}},
        {{1, 0, -1, -1}, {kb(4), kb(0)}},
    };
    for (const auto& c : cases) {
        state.resetAll();
        bus.sent.clear();
        for (int r : c.reports) {
            if (r >= 0)
                devices.queueReport(0, r ? pad20({0}) : pad20({}));
            tick();
        }
        EXPECT_EQ(bus.bytesOf('K'), c.keyboard) << ::testing::PrintToString(c.reports);
    }
}

TEST_F(TickTest, UnmappedBitsKeysOutsideTheLayoutAndDevicesWithoutOneProduceNothing) {
    // Key 5 lies beyond the layout's five keys, key 1 has codes but is not pressed, and byte 13
    // carries no keys.
    host.keyCount[0] = 5;
    host.set(0, 5, {0, 0, "4,"});
    host.set(0, 1, {0, 0, "5,"});
    auto r = pad20({5});
    r.bytes[13] = 0xFF; // no key on a Pad20
    tickWith(r);
    EXPECT_THAT(bus.sent, IsEmpty());

    // Letting go of a key without an assignment plays nothing either.
    tickWith(pad20({}));
    EXPECT_THAT(bus.sent, IsEmpty());

    host.count = 2;
    // Device 1 has no layout path, so its queued report must stay unread.
    host.paths[1] = "";
    devices.queueReport(1, pad20({1}));
    tick();
    EXPECT_EQ(devices.input[1].size(), 1u) << "a device without a layout is not read";
}

TEST_F(TickTest, PressesThatActAtOnceQueueNothing) {
    struct Case {
        std::string codes;
        std::string hook; // empty: a layer or backlight code
    };
    // These codes act during the press. Layer and backlight codes go to the host, LCD and
    // clipboard codes go to the hooks with device and key, and a first code of 6950 drops the 4
    // behind it.
    const Case cases[] = {
        {"7000,", ""},
        {"7100,/,7100,", ""},
        {"7200,", ""},
        {"7300,", ""},
        {"7400,/,7400,", ""},
        {"7500,", ""},
        {"7600,", ""},
        {"7700,", ""},
        {"8000,", "lcd-backspace 0 0"},
        {"8001,", "lcd-clear 0 0"},
        {"4500,/,4500", "copy 0 3"},
        {"4600", "paste 0 3"},
        {"4700,", "protected 0 3"},
        {"6950,4,", ""},
    };
    for (const auto& c : cases) {
        host.set(0, 3, {1, 0, c.codes});
        host.layerCodes.clear();
        hooks.calls.clear();
        bus.sent.clear();
        tickWith(pad20({3}));
        EXPECT_THAT(bus.sent, IsEmpty()) << c.codes;
        // Auto-repeat is on for these keys, yet none of them registers a repeat.
        EXPECT_EQ(state.AutoRepeatState.Device, -1) << c.codes << " registers no repeat";
        if (!c.hook.empty()) {
            EXPECT_THAT(hooks.calls, ElementsAre(c.hook)) << c.codes;
        } else if (c.codes != "6950,4,") {
            EXPECT_THAT(host.layerCodes, ElementsAre(std::tuple(0, std::stoi(c.codes), false)));
        }
        // Let go between cases so that each one starts with a fresh press.
        tickWith(pad20({}));
    }
}

TEST_F(TickTest, ReleaseDispatchByTheFirstCodeOfTheReleaseSequence) {
    struct Case {
        std::string codes;
        std::vector<StepCode> queued;
        std::vector<std::string> hooks;
    };
    // The release part's first code decides what is queued. A game-button or mouse code queues one
    // derived code and drops the rest, as 6005,4 queues only 6105. 7100 and 7400 queue nothing,
    // and 4500 calls the copy hooks. Otherwise the whole part is queued after a hold-clear call,
    // and each LCD code also goes to the hook.
    const Case cases[] = {
        {"6005,/,6005,4,", {6105}, {}},
        {"3200,/,3200,4,", {3201}, {}},
        {"3400,/,3401,4,", {3402}, {}},
        {"7000,/,1004,1005,", {1004, 1005}, {"hold-clear"}},
        {"4,/,7100,4,", {}, {}},
        {"4,/,7400,4,", {}, {}},
        {"4500,/,4500", {}, {"copy 0 2", "copy-release 0 2"}},
        {"4,/,8002,8007,", {8002, 8007}, {"hold-clear", "lcd-step 0 8002", "lcd-step 0 8007"}},
    };
    for (const auto& c : cases) {
        host.set(0, 2, {0, 0, c.codes});
        state.resetAll();
        hooks.calls.clear();
        tickWith(pad20({2}));
        // Hold the queue behind a long pause, so what the release queues stays to be seen.
        state.StepQueue[1] = 21000;
        state.QueueCount = 1;
        state.ExecutedPos = 0;
        tickWith(pad20({}));
        std::vector<StepCode> expected{21000};
        expected.insert(expected.end(), c.queued.begin(), c.queued.end());
        EXPECT_EQ(queued(), expected) << c.codes;
        EXPECT_EQ(hooks.calls, c.hooks) << c.codes;
    }
}

TEST_F(TickTest, AGroupGoesInWholeOrNotAtAll) {
    host.set(0, 0, {0, 0, "4,5,1005,1004,"});
    // The four press steps fit when four places are free and are dropped whole when only three
    // are.
    for (int used : {PlaybackState::MaxQueued - 4, PlaybackState::MaxQueued - 3}) {
        state.resetAll();
        state.StepQueue[1] = 21000;
        state.QueueCount = used;
        tickWith(pad20({0}));
        EXPECT_EQ(state.QueueCount,
                  used == PlaybackState::MaxQueued - 4 ? PlaybackState::MaxQueued : used)
            << used;
    }
    // The dropped press is not retried: the key is held now.
    state.ExecutedPos = 0;
    tick();
    EXPECT_EQ(state.QueueCount, PlaybackState::MaxQueued - 3);
}

TEST_F(TickTest, AutoRepeatStartsOnTheThirtyFirstTickAndResendsTheKeyDownBefore) {
    // Auto-repeat is on with a parameter of 50, which later plays as pauses of 50 × 10 ms.
    host.set(0, 0, {1, 50, "4,/,1004,"});
    tickWith(pad20({0}));
    ticks(34);
    std::vector<std::int64_t> times;
    for (const auto& s : bus.of('K'))
        times.push_back(s.atMs - Start);
    std::vector<std::int64_t> expected;
    for (int k = 0; k <= 30; ++k)
        expected.push_back(10 * k); // the press and 30 re-sends during the delay
    // Tick 31 queues a pause of 50 - 30 and the press; every later tick a pause of 50.
    expected.push_back(310 + 200);
    // After the 200 ms pause the press plays at 510. The tick at 520 queues a 500 ms pause, so the
    // press plays at 1020, and the same pattern puts the next one at 1530.
    expected.push_back(510 + 10 + 500);
    expected.push_back(1020 + 10 + 500);
    EXPECT_EQ(times, expected);
}

// Any repeat delay a file can hold plays a pause a token can say: at most 99.99 s.
class RepeatPauseTest : public TickTest,
                        public ::testing::WithParamInterface<std::pair<int, StepCode>> {};

TEST_P(RepeatPauseTest, TheFirstRepeatsPauseIsHeldToTheTokensRange) {
    // The first repeat waits the parameter less 30 ticks, at most 9999, as pause code 20000 plus
    // that amount. 50 gives 20020, 10029 gives exactly 29999, and larger values stay at 29999.
    const auto [param, pauseCode] = GetParam();
    host.set(0, 0, {1, param, "4,"});
    tickWith(pad20({0}));
    ticks(31);
    EXPECT_THAT(queued(), ElementsAre(pauseCode, 4));
    // A pause code waits (code − 20000) × 10 ms.
    EXPECT_EQ(poll.Interval(), (pauseCode - 20000) * 10);
}

INSTANTIATE_TEST_SUITE_P(Params, RepeatPauseTest,
                         ::testing::Values(std::pair{50, StepCode(20020)},
                                           std::pair{10029, StepCode(29999)},
                                           std::pair{45600, StepCode(29999)},
                                           std::pair{2147483647, StepCode(29999)}));

TEST_F(TickTest, OnlyTheLastPressedAutoRepeatKeyRepeats) {
    // Key 4 (byte 1, bit 1) first, then key 0 (byte 1, bit 0), which takes the repeat over.
    host.set(0, 4, {1, 20, "4,"});
    host.set(0, 0, {1, 20, "5,"});
    tickWith(pad20({4}));
    // Key 0 is pressed while key 4 stays down, so the repeat moves to key 0.
    tickWith(pad20({0, 4}));
    EXPECT_EQ(state.AutoRepeatState.Bit, 0);
    ticks(30);
    tick();
    // Key 0 repeats behind its pause; key 4 only has its key down queued again.
    EXPECT_THAT(queued(), ElementsAre(20020, 5, 4));
    // The interval is key 0's parameter of 20 times 10 ms.
    EXPECT_EQ(poll.Interval(), 200);
}

TEST_F(TickTest, AHeldMouseButtonKeyIsSentEveryTick) {
    host.set(0, 0, {1, 0, "3200,/,3200"});
    tickWith(pad20({0}));
    ticks(3);
    // The press and each of the three held ticks send a mouse report.
    EXPECT_EQ(bus.of('M').size(), 4u);
    tickWith(pad20({}));
    EXPECT_THAT(bus.bytesOf('M').back(), ElementsAre(0, 0, 0, 0));
}

TEST_F(TickTest, AHeldPointerKeyMovesByItsOwnStepWhileOtherKeysChange) {
    // Left by 5 is written as 256 - 5; a hundredth of it would move right by 2.
    host.set(0, 0, {1, 251, "3700,"});
    host.set(0, 1, {0, 0, "4,/,1004,"});
    tickWith(pad20({0}));
    tickWith(pad20({0, 1}));
    tickWith(pad20({0}));
    std::vector<Bytes> moves;
    for (const auto& m : bus.bytesOf('M'))
        if (m[1] != 0)
            moves.push_back(m);
    EXPECT_THAT(moves,
                ElementsAre(Bytes{0, 0xFB, 0, 0}, Bytes{0, 0xFB, 0, 0}, Bytes{0, 0xFB, 0, 0}));
}

TEST_F(TickTest, AHeldPointerKeyRepeatsWithoutPauseAfterTheDelay) {
    // Parameter 3 is used as the move amount. After the 30-tick delay, every tick sends a move and
    // its zero report with no pause.
    host.set(0, 0, {1, 3, "3600,"});
    tickWith(pad20({0}));
    ticks(30);
    EXPECT_EQ(bus.of('M').size(), 2u) << "nothing is re-sent during the delay";
    ticks(2);
    EXPECT_EQ(bus.of('M').size(), 6u);
    EXPECT_EQ(bus.bytesOf('M').back(), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(bus.bytesOf('M')[4], (Bytes{0, 3, 0, 0}));
}

TEST_F(TickTest, DeviceErrorRecoversTheDeviceAndChangesNothing) {
    host.set(0, 0, {0, 0, "4,"});
    tickWith(pad20({0}));
    // A DeviceError status makes the tick recover the device, and the other status is ignored.
    // Neither one counts as the key's release.
    devices.queueStatus(0, qvehid::DeviceError);
    devices.queueStatus(0, 0x555);
    ticks(2);
    EXPECT_THAT(devices.recovered, ElementsAre(0u));
    EXPECT_EQ(state.KeyState[0][0][1], PlaybackState::Down);
    EXPECT_EQ(bus.of('K').size(), 1u);
}

TEST_F(TickTest, ProgrammingSwitchStartsAndClosesTheDesigner) {
    // The programming switch is bit 0x10 of byte 11. The designer is opened with the layout path
    // in quotes, and its window is looked up by a title ending in the file name and passed to
    // PlaceBehind. Its id is kept so the window can be closed later.
    host.paths[0] = "/home/user/My Layouts/desk pad.qz1";
    shell.designer = 99;
    tickWith(inputReport({{11, 0x10}}));
    EXPECT_THAT(shell.calls,
                ElementsAre("open /opt/tavlo/bin/Plotwell \"/home/user/My Layouts/desk pad.qz1\"",
                            "find Tavlo Plotwell - desk pad.qz1", "behind 7 99"));
    EXPECT_EQ(poll.DesignerWindow, 99u);
    tickWith(inputReport({{11, 0x10}}));
    EXPECT_EQ(shell.calls.size(), 3u) << "unchanged switch";

    shell.calls.clear();
    // Turning the switch off looks the window up again, posts a close and clears the stored switch
    // bits.
    tickWith(inputReport({}));
    EXPECT_THAT(shell.calls, ElementsAre("find Tavlo Plotwell - desk pad.qz1", "close 99"));
    EXPECT_EQ(host.switchBits[0], 0);
}

TEST_F(TickTest, ProgrammingSwitchIgnoredWhenDisabledOrTheTypeHasNone) {
    // A disabled device and an Lcd-type device both ignore the switch and keep no switch bits.
    host.disabled[0] = true;
    tickWith(inputReport({{11, 0x10}}));
    host.disabled[0] = false;
    host.types[0] = Lcd;
    tickWith(inputReport({{11, 0x10}}));
    EXPECT_THAT(shell.calls, IsEmpty());
    EXPECT_EQ(host.switchBits[0], 0);
}

TEST_F(TickTest, DesignerThatCannotStartIsReportedOnce) {
    // A failed open shows one system-modal box, and holding the switch does not show it again.
    shell.openResult = 2;
    tickWith(inputReport({{11, 0x10}}));
    tickWith(inputReport({{11, 0x10}}));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text,
              "Error:  Plotwell.exe not found in default directory /opt/tavlo/bin");
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Runwright");
    EXPECT_TRUE(ui.boxes[0].systemModal);
}

TEST_F(TickTest, WaitForTheDesignerWindowIsBounded) {
    // The window is never found, so the tick sleeps DesignerWaitMs in all and places nothing.
    shell.designer = 0;
    tickWith(inputReport({{11, 0x10}}));
    EXPECT_EQ(clock.sleptMs(), PollTick::DesignerWaitMs);
    EXPECT_EQ(poll.DesignerWindow, 0u);
    EXPECT_EQ(std::count_if(shell.calls.begin(), shell.calls.end(),
                            [](const std::string& c) { return c.starts_with("behind"); }),
              0);
}

TEST_F(TickTest, QuoteInALayoutPathStaysInsideTheDesignersOneArgument) {
    host.paths[0] = "/tmp/a\" --evil \"b.qz1";
    shell.designer = 5;
    tickWith(inputReport({{11, 0x10}}));
    // The quote inside the path is escaped with a backslash, so the path stays one quoted
    // argument.
    EXPECT_EQ(shell.calls[0], "open /opt/tavlo/bin/Plotwell \"/tmp/a\\\" --evil \\\"b.qz1\"");
}

TEST_F(TickTest, HandlersFromTheTicksMessageLoopsRunAfterTheTick) {
    shell.designer = 0;
    shell.attemptsBeforeFound = 1;
    std::vector<std::string> order;
    shell.onProcessMessages = [&] {
        // This handler is queued during the tick's message loop, so it must wait until the tick
        // ends. Emptying host.count there does not stop device 1 being read in this tick.
        poll.RunWhenIdle([&] {
            order.push_back(poll.InTick ? "inside" : "after");
            host.count = 0; // as a re-enumeration that found nothing
        });
        order.push_back("loop");
    };
    shell.designer = 3;
    host.count = 2;
    host.set(1, 0, {0, 0, "4,"});
    devices.queueReport(1, pad20({0}));
    tickWith(inputReport({{11, 0x10}}));
    EXPECT_THAT(order, ElementsAre("loop", "after"));
    EXPECT_EQ(bus.of('K').size(), 1u) << "the second device was read in the same tick";
    // Outside a tick, RunWhenIdle runs the handler at once.
    poll.RunWhenIdle([&] { order.push_back("idle"); });
    EXPECT_EQ(order.back(), "idle");
}

TEST_F(TickTest, AnExceptionInTheTickLeavesPollingGoing) {
    host.set(0, 0, {0, 0, "8000,"});
    host.set(0, 1, {0, 0, "4,"});
    struct Throwing final : PlaybackHooks {
        void LcdBackspace(std::uint32_t) override { throw std::runtime_error("display gone"); }
    } throwing;
    // A second PollTick over the same fakes, with hooks whose LcdBackspace throws, so key 0's 8000
    // raises during the tick.
    PollTick guarded{state, host, devices, bus, &throwing};
    devices.queueReport(0, pad20({0}));
    guarded.Timer1Timer();
    // The exception is shown and InTick is cleared, so the next tick plays key 1 normally.
    EXPECT_THAT(ui.exceptions, ElementsAre("display gone"));
    EXPECT_FALSE(guarded.InTick);
    devices.queueReport(0, pad20({1}));
    guarded.Timer1Timer();
    EXPECT_EQ(bus.of('K').size(), 1u);
}

TEST_F(TickTest, ATickInsideATickReturnsAtOnce) {
    state.FirstTickAfterStart = true;
    int inner = 0;
    hooks.onConfigurationCheck = [&] {
        const int before = devices.reads;
        // A Tick called from inside the configuration check returns without reading any device.
        poll.Tick();
        inner += devices.reads - before;
    };
    tickWith(pad20({}));
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(devices.reads, 1);
}

TEST_F(TickTest, ResetsPutPlaybackBackToItsStart) {
    host.set(0, 0, {1, 50, "4,6005,"});
    tickWith(pad20({0}));
    state.PointerMoveAmount[0] = 9;
    // resetForPolling clears key states, reports and game-button counts, keeps pointer amounts and
    // sets axis Previous to 128. resetAll also clears pointer amounts, sets Previous to -128 and
    // sets the repeat device to -1.
    state.resetForPolling();
    EXPECT_EQ(state.KeyState[0][0][1], PlaybackState::Idle);
    EXPECT_EQ(state.KeyboardReport, KeyboardReportBytes{});
    // The key's release will not be seen: polling start lets go of what it holds.
    EXPECT_EQ(state.GameButtonCount[4], 0);
    EXPECT_EQ(state.PointerMoveAmount[0], 9);
    EXPECT_EQ(state.Controls[0].Axis[1].Previous, 128);
    state.resetAll();
    EXPECT_EQ(state.PointerMoveAmount[0], 0);
    EXPECT_EQ(state.AutoRepeatState.Device, -1);
    EXPECT_EQ(state.Controls[0].Axis[1].Previous, -128);
}

} // namespace
} // namespace manager::test

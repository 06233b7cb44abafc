// The keyboard capture: its start-up failures, the monitor thread reading a scripted keyboard,
// and the ring between the monitor thread and the user-interface thread.

#include "designer/keyboard_capture.h"
#include "dinput/scripted_keyboard.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using designer::DIKeyboardCapture;
using dinput::Result;

namespace {

// A release is queued as its scan code plus UpEvent; a press is queued as the scan code alone.
constexpr std::uint16_t Up = DIKeyboardCapture::UpEvent;
constexpr std::uint8_t ScanA = 0x1E;
constexpr std::uint8_t ScanB = 0x30;
constexpr std::uint8_t ScanShift = 0x2A;
const int window = 0;

// Members are built in declaration order and destroyed in reverse, so capture is destroyed before
// scope and the scripted keyboard it reads.
class CaptureTest : public ::testing::Test {
protected:
    dinput::ScriptedKeyboard keyboard;
    dinput::ScopedKeyboardSource scope{keyboard};
    DIKeyboardCapture capture;

    // Pops until the ring is empty and returns the events oldest first.
    std::vector<std::uint16_t> events() {
        std::vector<std::uint16_t> out;
        std::uint16_t e = 0;
        while (capture.PopEvent(e))
            out.push_back(e);
        return out;
    }
};

// Each case builds its own keyboard and source, so a failure scripted for one case reaches neither
// the fixture nor the next case. Error texts are compared exactly, spacing included.
TEST_F(CaptureTest, InitFailuresLeaveTheirTextAndNoThread) {
    struct Case {
        const char* name;
        std::function<void(dinput::ScriptedKeyboard&)> script;
        bool noWindow;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no window", {}, true, "Can't get application instance from window handle"},
        {"out of memory", [](auto& k) { k.createResult = Result::OutOfMemory; }, false,
         "DirectInputCreate error: out of  memory"},
        {"bad parameter", [](auto& k) { k.createResult = Result::InvalidArg; }, false,
         "DirectInputCreate error: invalid param"},
        {"old version", [](auto& k) { k.createResult = Result::OldVersion; }, false,
         "DirectInputCreate error: old version"},
        {"other", [](auto& k) { k.createResult = Result::Pending; }, false,
         "DirectInputCreate error: other"},
        {"keyboard not initialised", [](auto& k) { k.keyboardResult = Result::NotInitialized; },
         false, "Get keyboard error: not initialized"},
        {"keyboard bad parameter", [](auto& k) { k.keyboardResult = Result::InvalidArg; }, false,
         "Get keyboard error: invalid param"},
        {"keyboard other", [](auto& k) { k.keyboardResult = Result::Other; }, false,
         "Get keyboard error: unknown "},
        {"no notification", [](auto& k) { k.notifyResult = Result::Other; }, false,
         "Unable to request notification for keyboard events"},
        {"other application", [](auto& k) { k.acquireResult = Result::OtherAppHasPriority; }, false,
         "acquire device error: other application"},
        {"acquire not initialised", [](auto& k) { k.acquireResult = Result::NotInitialized; },
         false, "acquire device error: not initialized"},
        {"acquire bad parameter", [](auto& k) { k.acquireResult = Result::InvalidArg; }, false,
         "acquire device error: invalid param"},
        {"already acquired", [](auto& k) { k.acquireResult = Result::NoEffect; }, false,
         "acquire device error: already acquired"},
        {"acquire other", [](auto& k) { k.acquireResult = Result::Other; }, false,
         "acquire device error: unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dinput::ScriptedKeyboard kb;
        dinput::ScopedKeyboardSource source(kb);
        if (c.script)
            c.script(kb);
        DIKeyboardCapture cap;
        // A null window fails before any keyboard call; the other cases pass a window and fail at
        // the step their script sets.
        EXPECT_FALSE(cap.Init(c.noWindow ? nullptr : &window, true));
        EXPECT_EQ(cap.ErrorText(), c.text);
        EXPECT_TRUE(cap.Failed);
        EXPECT_FALSE(cap.MonitorThread.joinable());
        // Keys typed now are never queued.
        kb.press(ScanA);
        std::uint16_t e = 0;
        EXPECT_FALSE(cap.PopEvent(e));
        // Close must also be callable after Init has failed.
        cap.Close();
    }
}

// A set-format error only leaves its text: Init succeeds, Failed stays false and presses are still
// queued.
TEST_F(CaptureTest, AFormatFailureIsOnlyNoted) {
    keyboard.formatResult = Result::Acquired;
    ASSERT_TRUE(capture.Init(&window, true));
    EXPECT_EQ(capture.ErrorText(), "set format error: already acquired");
    EXPECT_FALSE(capture.Failed);
    keyboard.press(ScanA);
    ASSERT_TRUE(keyboard.settle());
    EXPECT_EQ(events(), std::vector<std::uint16_t>{ScanA});
}

TEST_F(CaptureTest, TheMonitorThreadQueuesEachChange) {
    // A key held when the capture starts counts as going down.
    keyboard.press(ScanB);
    ASSERT_TRUE(capture.Init(&window, true));
    ASSERT_TRUE(capture.MonitorThread.joinable());
    // Each check of the queue follows a settle that must succeed, so the events are read only
    // after the keyboard reports it has settled.
    ASSERT_TRUE(keyboard.settle());
    EXPECT_EQ(events(), std::vector<std::uint16_t>{ScanB});

    // Shift, A down and up, Shift up: each change in the order it happened.
    keyboard.release(ScanB);
    keyboard.press(ScanShift);
    keyboard.press(ScanA);
    keyboard.press(ScanA); // the keyboard's repeat is no change
    keyboard.release(ScanA);
    keyboard.release(ScanShift);
    ASSERT_TRUE(keyboard.settle());
    EXPECT_EQ(events(), (std::vector<std::uint16_t>{ScanB + Up, ScanShift, ScanA, ScanA + Up,
                                                    ScanShift + Up}));

    // Changes seen by one read are queued in ascending scan-code order.
    keyboard.change({{ScanB, true}, {ScanA, true}});
    keyboard.change({{ScanB, false}, {ScanA, false}});
    ASSERT_TRUE(keyboard.settle());
    EXPECT_EQ(events(), (std::vector<std::uint16_t>{ScanA, ScanB, ScanA + Up, ScanB + Up}));

    // Discarded events are gone; later ones come through.
    keyboard.press(ScanA);
    ASSERT_TRUE(keyboard.settle());
    // Clearing after the settle discards A's press, which has already been queued, so only the
    // later release remains.
    capture.ClearEvents();
    keyboard.release(ScanA);
    ASSERT_TRUE(keyboard.settle());
    EXPECT_EQ(events(), std::vector<std::uint16_t>{ScanA + Up});

    // Key names come back only while the capture is open; an unknown code gives an empty name, and
    // after Close every code does.
    EXPECT_EQ(capture.KeyName(0x1C), "Enter");
    EXPECT_EQ(capture.KeyName(0xFF), "");
    capture.Close();
    EXPECT_FALSE(capture.MonitorThread.joinable());
    EXPECT_FALSE(keyboard.deviceOpen());
    EXPECT_EQ(capture.KeyName(0x1C), "");
}

// InputLost sets Failed. A later Poll then returns false and replaces the read error with its own
// text.
TEST_F(CaptureTest, ALostKeyboardSilencesTheCapture) {
    ASSERT_TRUE(capture.Init(&window, true));
    ASSERT_TRUE(keyboard.settle());
    keyboard.failReads(Result::InputLost);
    ASSERT_TRUE(keyboard.settle());
    EXPECT_TRUE(capture.Failed);
    EXPECT_EQ(capture.ErrorText(), "GetDeviceState error: input lost");
    EXPECT_FALSE(capture.Poll());
    EXPECT_EQ(capture.ErrorText(), "Keyboard input has failed");
}

// A NotAcquired read is only noted: Failed stays false.
TEST_F(CaptureTest, OtherReadFailuresKeepTheCaptureGoing) {
    ASSERT_TRUE(capture.Init(&window, true));
    ASSERT_TRUE(keyboard.settle());
    keyboard.failReads(Result::NotAcquired);
    ASSERT_TRUE(keyboard.settle());
    EXPECT_FALSE(capture.Failed);
    EXPECT_EQ(capture.ErrorText(), "GetDeviceState error: device not acquired");
}

// The ring keeps one of its 256 slots empty, so 255 events fill it. Pushes into a full ring are
// dropped: events 255..299 are lost and 0..254 come out in order.
TEST(CaptureRingTest, HoldsAtMost255EventsAndDropsTheNewest) {
    DIKeyboardCapture ring;
    for (std::uint16_t e = 0; e < 300; ++e)
        ring.PushEvent(e);
    std::uint16_t e = 0;
    for (std::uint16_t expected = 0; expected < 255; ++expected) {
        ASSERT_TRUE(ring.PopEvent(e));
        EXPECT_EQ(e, expected);
    }
    EXPECT_FALSE(ring.PopEvent(e));
    // The indices wrap around.
    ring.PushEvent(7);
    ASSERT_TRUE(ring.PopEvent(e));
    EXPECT_EQ(e, 7);
    ring.PushEvent(1);
    ring.PushEvent(2);
    ring.ClearEvents();
    EXPECT_FALSE(ring.PopEvent(e));
}

TEST(CaptureRingTest, AProducerThreadAgainstTheConsumerLosesAndRepeatsNothing) {
    DIKeyboardCapture ring;
    constexpr int Count = 200000;
    // The producer waits whenever 255 events are queued, so nothing is dropped. Values i % 512 let
    // the consumer check exact order, so a lost or repeated event fails at the first mismatch.
    std::thread producer([&] {
        for (int i = 0; i < Count; ++i) {
            // Stays below the limit: waits while the ring is full.
            while ((ring.WriteIndex.load() + 256 - ring.ReadIndex.load()) % 256 == 255)
                std::this_thread::yield();
            ring.PushEvent(static_cast<std::uint16_t>(i % 512));
        }
    });
    int received = 0;
    std::uint16_t e = 0;
    while (received < Count) {
        if (!ring.PopEvent(e)) {
            std::this_thread::yield();
            continue;
        }
        // ASSERT ends the loop at the first mismatch instead of reporting every event after it.
        ASSERT_EQ(e, received % 512) << "event " << received;
        ++received;
    }
    producer.join();
    // After the join all 200000 events have been consumed, so the ring must be empty.
    EXPECT_FALSE(ring.PopEvent(e));
}

} // namespace

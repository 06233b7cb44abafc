// Simulated keypads in the older configuration: what they answer, how they can be made late or
// refusing, and how they come back switched over.

#include "keypadsim/server.h"
#include "keypadsim/simulator.h"
#include "tavlo/clock.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using keypadsim::Session;
using keypadsim::Simulator;
using legacy::Completion;
using legacy::Outcome;
using legacy::SetupPacket;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Three requests reused below. Each reply is as long as the setup's last field asks: seven bytes
// for Probe, five for GetState.
const SetupPacket Probe{0xC2, 0x03, 0, 0, 7};
const SetupPacket GetState{0xC2, 0x09, 0, 0, 5};
const SetupPacket SetState{0x42, 0x09, 0, 0, 5};

class LegacyKeypad : public ::testing::Test {
protected:
    // Members are built in declaration order, so the virtual clock is installed before the
    // simulator and session exist and is removed only after they are gone. Waits below move this
    // clock instead of sleeping, as the 200 and 300 ms checks show.
    tavlo::VirtualClock clock;
    tavlo::ScopedClock scopedClock{clock};
    Simulator sim;
    Session session{sim};

    // The spec text must parse, because the result is dereferenced unchecked. The return is the
    // device's index in the simulator, which the plug, delay and fail calls take.
    int add(const std::string& text) { return sim.add(*keypadsim::parseDeviceSpec(text, nullptr)); }

    // Opens the n-th keypad in the older configuration and returns its session id. On failure it
    // returns 0 after recording the failure, so the test goes on and fails on later checks.
    std::uint32_t open(int n = 0) {
        std::uint32_t id = 0;
        EXPECT_EQ(session.openKeypad(n, id), Outcome::Done);
        return id;
    }

    // One request, answered at once.
    Completion request(std::uint32_t id, const SetupPacket& setup, const Bytes& data = {}) {
        EXPECT_EQ(session.submit(id, setup, data), Outcome::Done);
        // A zero timeout succeeds only when no delay is set on the keypad. The fallback outcome
        // Other lets callers compare a result even when nothing ended.
        auto end = session.wait(id, 0);
        EXPECT_TRUE(end);
        return end.value_or(Completion{Outcome::Other, {}});
    }
};

// Of the three devices, only pad20 is listed by enumerate, while the USB list names all three by
// product id and index. openKeypad counts only the older-configuration keypads, so 1 is the 0x243
// one and 2 is past the end. Once legacy:3 is unplugged, the 0x243 keypad becomes number 0 and 1
// finds nothing.
TEST_F(LegacyKeypad, IsAUsbHidDeviceThatTheDeviceLibraryDoesNotFind) {
    add("pad20:1");
    const int old = add("legacy:3");
    add("0x243");
    qvehid::HidDeviceRecord records[qvehid::MaxRecords]{};
    std::uint32_t count = 0;
    ASSERT_EQ(session.enumerate(qvehid::VendorId, records, &count), 0);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].ProductId, 0x281u);
    // The device library refuses the index of an older-configuration keypad.
    EXPECT_EQ(session.open(static_cast<std::uint32_t>(old)), qvehid::DeviceError);

    EXPECT_EQ(session.hidUsbDevices(), (std::vector<std::string>{"USB\\Vid_0d9a&Pid_0281\\sim0",
                                                                 "USB\\Vid_0d9a&Pid_0273\\sim1",
                                                                 "USB\\Vid_0d9a&Pid_0243\\sim2"}));
    std::uint32_t id = 0;
    EXPECT_EQ(session.openKeypad(1, id), Outcome::Done);
    EXPECT_EQ(session.openKeypad(2, id), Outcome::NotFound);
    sim.setPlugged(old, false, nullptr);
    EXPECT_EQ(session.openKeypad(1, id), Outcome::NotFound);
}

TEST_F(LegacyKeypad, SetToModeEightItComesBackAsTheKeypadItIs) {
    struct Case {
        const char* device;
        std::uint32_t pidBefore, pidAfter;
        int unitByte;
    };
    // Each case gives a keypad's product id before and after the switch. It also gives the
    // input-report byte where its unit ID, 3 from the spec, shows afterwards.
    const Case cases[] = {
        {"legacy:3", 0x273, 0x271, 10},
        {"0x243:3", 0x243, 0x241, 13},
        {"0x254:3", 0x254, 0x251, 13},
        {"0x264:3", 0x264, 0x261, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // A fresh simulator per case keeps the notices and the request log to that one keypad.
        Simulator s;
        Session reader(s);
        s.add(*keypadsim::parseDeviceSpec(c.device, nullptr));
        std::vector<std::string> notices;
        s.setPlugObserver([&](int index, std::uint32_t pid, bool plugged) {
            notices.push_back((plugged ? "arrival " : "removal ") + std::to_string(pid) + " " +
                              std::to_string(index));
        });
        std::uint32_t id = 0;
        ASSERT_EQ(reader.openKeypad(0, id), Outcome::Done);
        auto answer = [&](const SetupPacket& setup, const Bytes& data = {}) {
            EXPECT_EQ(reader.submit(id, setup, data), Outcome::Done);
            return reader.wait(id, 0).value_or(Completion{Outcome::Other, {}});
        };
        // The probe reply carries the vendor and product ids low byte first; for example, 0x273
        // arrives as 0x73, 0x02.
        EXPECT_EQ(answer(Probe).data,
                  (Bytes{0x9A, 0x0D, static_cast<std::uint8_t>(c.pidBefore),
                         static_cast<std::uint8_t>(c.pidBefore >> 8), 4, 0, 0}));
        EXPECT_EQ(answer(GetState).data, (Bytes{4, 1, 2, 3, 4}));
        EXPECT_EQ(answer({0xC2, 0x09, 0, 0, 2}).data, (Bytes{4, 1})); // no more than asked
        // An unknown request number is refused with a stall rather than an empty answer.
        EXPECT_EQ(answer({0xC2, 0x0A, 0, 0, 5}).outcome, Outcome::Stall);
        // A state whose first byte is 8 makes the keypad switch. legacyState shows that the five
        // bytes were stored as written.
        EXPECT_EQ(answer(SetState, {8, 9, 8, 7, 6}).outcome, Outcome::Done);
        EXPECT_EQ(s.legacyState(0), (std::array<std::uint8_t, 5>{8, 9, 8, 7, 6}));
        // It leaves and comes back as a real keypad does, so a watching manager hears both.
        EXPECT_EQ(notices,
                  (std::vector<std::string>{"removal " + std::to_string(c.pidBefore) + " 0",
                                            "arrival " + std::to_string(c.pidAfter) + " 0"}));

        // Gone from the older configuration, found by the device library with its unit ID.
        EXPECT_EQ(reader.submit(id, GetState, {}), Outcome::NoDevice);
        // After the switch, the old session id answers NoDevice and no older-configuration keypad
        // is left to open.
        EXPECT_EQ(reader.openKeypad(0, id), Outcome::NotFound);
        qvehid::HidDeviceRecord records[qvehid::MaxRecords]{};
        std::uint32_t count = 0;
        // The keypad is now listed by the device library under its new product id, and its first
        // input report carries unit 3 at the case's byte.
        ASSERT_EQ(reader.enumerate(qvehid::VendorId, records, &count), 0);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(records[0].ProductId, c.pidAfter);
        ASSERT_EQ(reader.open(0), 0);
        qvehid::HidReportBuffer report{};
        ASSERT_EQ(reader.readNew(0, &report), 0);
        EXPECT_EQ(report.bytes[c.unitByte], 3);
        // The log holds the probe, the two reads, the stalled request and the write, five in all;
        // the submit refused with NoDevice is not logged.
        EXPECT_EQ(s.legacyRequests(0).size(), 5u); // not the one after it left
    }
}

// A first byte other than 8, here 5, is stored and read back, while the product id stays 0x273.
TEST_F(LegacyKeypad, SetToAnotherModeItStays) {
    add("legacy");
    const auto id = open();
    EXPECT_EQ(request(id, SetState, {5, 1, 1, 1, 1}).outcome, Outcome::Done);
    EXPECT_EQ(request(id, GetState).data, (Bytes{5, 1, 1, 1, 1}));
    EXPECT_EQ(sim.list()[0].pid, 0x273u);
}

TEST_F(LegacyKeypad, AnswersLateOrNeverOrRefusesOnRequest) {
    const int old = add("legacy");
    const auto id = open();

    // The answer comes 300 ms of virtual time after the submit. While it is pending, a second
    // submit on the same id is refused as Busy.
    ASSERT_TRUE(sim.setLegacyDelay(old, 300, nullptr));
    ASSERT_EQ(session.submit(id, GetState, {}), Outcome::Done);
    EXPECT_EQ(session.submit(id, GetState, {}), Outcome::Busy);
    EXPECT_FALSE(session.wait(id, 200));
    EXPECT_EQ(clock.nowMs(), 200);
    // The wait returns as soon as the answer is due, at 300 ms rather than the 400 ms its timeout
    // would allow.
    auto late = session.wait(id, 200);
    ASSERT_TRUE(late);
    EXPECT_EQ(clock.nowMs(), 300);
    EXPECT_EQ(late->data, (Bytes{4, 1, 2, 3, 4}));
    EXPECT_FALSE(session.wait(id, 0)) << "an end is reported once";

    // No delay value means the keypad never answers. Only cancel ends the request, and the end is
    // then reported as Cancelled.
    ASSERT_TRUE(sim.setLegacyDelay(old, std::nullopt, nullptr));
    ASSERT_EQ(session.submit(id, GetState, {}), Outcome::Done);
    EXPECT_FALSE(session.wait(id, 5000));
    session.cancel(id);
    EXPECT_EQ(session.wait(id, 0)->outcome, Outcome::Cancelled);

    ASSERT_EQ(session.submit(id, GetState, {}), Outcome::Done);
    // Unplugging ends the pending request with NoDevice. After the keypad is plugged back, a new
    // id is opened for it.
    sim.setPlugged(old, false, nullptr);
    EXPECT_EQ(session.wait(id, 0)->outcome, Outcome::NoDevice);
    sim.setPlugged(old, true, nullptr);

    const auto again = open();
    ASSERT_TRUE(sim.setLegacyDelay(old, 0, nullptr));
    // The next two submits are refused at once with Access. The third goes through and, with delay
    // 0, is answered at once.
    ASSERT_TRUE(sim.failLegacy(old, Outcome::Access, 2, nullptr));
    EXPECT_EQ(session.submit(again, GetState, {}), Outcome::Access);
    EXPECT_EQ(session.submit(again, GetState, {}), Outcome::Access);
    EXPECT_EQ(request(again, GetState).outcome, Outcome::Done);
}

// Drives the same calls through text commands. Settings name a device and say state, busy, fail or
// requests, while lopen, lsubmit, lwait and lcancel work on session ids. A setup is written as
// eight hex bytes; for example, GetState is C209000000000500, with its two-byte fields written low
// byte first.
TEST(LegacyRequests, CommandsNameALegacyKeypadAndSayWhatTheyWant) {
    Simulator sim;
    Session session(sim);
    sim.add(*keypadsim::parseDeviceSpec("pad20", nullptr));
    sim.add(*keypadsim::parseDeviceSpec("0x254:2", nullptr));
    struct Case {
        const char* line;
        const char* reply;
    };
    // "fail stall 2" makes the first two lsubmits answer stall, and both are still logged with
    // their data. The third is accepted and stays pending until lcancel; lopen 1 finds nothing
    // because only one older keypad exists.
    const Case cases[] = {
        {"legacy legacy state", "ok 0401020304"},
        {"legacy 0x254 busy 250", "ok"},
        {"legacy legacy busy never", "ok"},
        {"legacy legacy fail stall 2", "ok"},
        {"lopen 0", "ok done 1"},
        {"lopen 1", "ok not-found"},
        {"lsubmit 1 C209000000000500", "ok stall"},
        {"lsubmit 1 4209000000000500 0801020304", "ok stall"},
        {"lsubmit 1 C209000000000500", "ok done"},
        {"lwait 1", "ok pending"},
        {"lcancel 1", "ok"},
        {"lwait 1", "ok cancelled"},
        {"legacy legacy requests",
         "ok C209000000000500 42090000000005000801020304 C209000000000500"},
        {"usbhid", "ok USB\\Vid_0d9a&Pid_0281\\sim0 USB\\Vid_0d9a&Pid_0254\\sim1"},
        {"legacy pad20 busy 5", "err @0 is not in the older configuration"},
        {"legacy legacy busy -1", "err the delay is a number of ms from 0 to 60000, or never"},
        {"legacy legacy fail frob", "err unknown outcome frob"},
        {"legacy legacy fail io 0", "err the count goes from 1 to 1000"},
        {"lsubmit 1 C2090000", "err usage: lsubmit ID"},
        {"lwait x", "err usage: lwait ID"},
        {"lopen -1", "err usage: lopen N"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keypadsim::handleRequest(sim, session, c.line), c.reply) << c.line;
}

} // namespace

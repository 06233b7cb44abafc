// Playback end to end: simulated keypads found and loaded by the core, polled by the tick,
// their keys played into reports that a recording bus library timestamps.

#include "simulated_fixture.h"

#include <gmock/gmock.h>

namespace manager::test {
namespace {

using ::testing::ElementsAre;

TEST_F(SimulatedPlaybackTest, AKeyPressTypesItsMacroAsKeyboardReports) {
    // Key 0's macro goes out as five keyboard reports, one every 10 ms from the tick's time t.
    // Byte 0 is 2 between 225 and 1225, and 4 and 5 appear in byte 7.
    const int pad = add(0x281, 3, "pad.qz1",
                        "1\r\n0,0,1,\"Ab\",0,0,0,\"225,4,1004,1225,5,/,1005,\"\r\n"
                        "19,0,1,\"Long\",1,50,0,\"6,/,1006,\"\r\n");
    start();
    const std::int64_t t = tavlo::nowMs();
    key(pad, 0, true);
    tick();
    EXPECT_THAT(bus.sent, ElementsAre(Sent{'K', {2, 0, 0, 0, 0, 0, 0, 0}, t},
                                      Sent{'K', {2, 0, 0, 0, 0, 0, 0, 4}, t + 10},
                                      Sent{'K', {2, 0, 0, 0, 0, 0, 0, 0}, t + 20},
                                      Sent{'K', {0, 0, 0, 0, 0, 0, 0, 0}, t + 30},
                                      Sent{'K', {0, 0, 0, 0, 0, 0, 0, 5}, t + 40}));
    // Held with nothing new from the keypad: the key down goes out again each tick.
    tick();
    // The two repeats of the held key land at t + 50 and t + 60.
    tick();
    EXPECT_EQ(bus.sent.size(), 7u);
    EXPECT_EQ(bus.sent.back(), (Sent{'K', {0, 0, 0, 0, 0, 0, 0, 5}, t + 60}));
    key(pad, 0, false);
    tick();
    EXPECT_EQ(bus.sent.back(), (Sent{'K', {0, 0, 0, 0, 0, 0, 0, 0}, t + 70}));
}

TEST_F(SimulatedPlaybackTest, LayerKeyChangesWhatTheOtherKeysPlayAndLightsTheLeds) {
    const int pad = add(0x281, 1, "layers.qz1",
                        "1\r\n0,0,5,\"Layer\",0,0,0,\"7000,\"\r\n"
                        "1,0,1,\"a\",0,0,0,\"4,1004,\"\r\n"
                        "1,1,1,\"b\",0,0,0,\"5,1005,\"\r\n");
    start();
    // Counted before the presses: the layer key must add exactly one report to the pad, its LED
    // update.
    const auto ledsBefore = sim.outputs(pad).size();
    key(pad, 1, true);
    tick();
    key(pad, 1, false);
    key(pad, 0, true);
    tick();
    key(pad, 0, false);
    key(pad, 1, true);
    tick();
    EXPECT_EQ(sim.outputs(pad).size(), ledsBefore + 1);
    std::vector<int> typed;
    // Keeps only reports with a key in byte 7: 4 from key 1 on layer 0, then 5 after the layer key
    // switched layers.
    for (const auto& k : bus.bytesOf('K'))
        if (k[7])
            typed.push_back(k[7]);
    EXPECT_THAT(typed, ElementsAre(4, 5));
}

TEST_F(SimulatedPlaybackTest, ProgrammingSwitchStartsTheDesignerWithTheDevicesLayout) {
    const int pad = add(0x281, 2, "switch.qz1", "1\r\n");
    start();
    // The value the shell hands back for the started designer; releasing the switch closes it by
    // this number.
    shell.designer = 11;
    std::string error;
    ASSERT_TRUE(sim.setSwitch(pad, true, &error)) << error;
    tick();
    ASSERT_FALSE(shell.calls.empty());
    EXPECT_EQ(shell.calls[0],
              "open /opt/tavlo/bin/Plotwell \"" + (dir / "switch.qz1").string() + "\"");
    ASSERT_TRUE(sim.setSwitch(pad, false, &error)) << error;
    tick();
    EXPECT_EQ(shell.calls.back(), "close 11");
}

TEST_F(SimulatedPlaybackTest, ShuttleAndJogOfASimulatedJogPad) {
    const int jog = add(0x241, 0, "jog.qz4",
                        "4\r\n58,0,9,\"Right\",0,2,0,\"3600,\"\r\n"
                        "70,0,1,\"Out 3\",0,0,0,\"30,1030,\"\r\n");
    start();
    std::string error;
    // Shuttle position 3 plays the Out 3 key once, and one jog step moves the mouse by 2. Each is
    // followed by its all-zero release report.
    ASSERT_TRUE(sim.setShuttle(jog, 3, &error)) << error;
    tick();
    ASSERT_TRUE(sim.turnJog(jog, 1, &error)) << error;
    tick();
    EXPECT_THAT(bus.bytesOf('K'), ElementsAre(Bytes{0, 0, 0, 0, 0, 0, 0, 30}, Bytes(8, 0)));
    EXPECT_THAT(bus.bytesOf('M'), ElementsAre(Bytes{0, 2, 0, 0}, Bytes{0, 0, 0, 0}));
}

} // namespace
} // namespace manager::test

// The names device changes carry: the window procedure tells our keypads by them.

#include "FrmRunwright.h"
#include "system_notices.h"

#include "keypadsim/server.h"
#include "tavlo/testing/temp_dir.h"

#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>

using manager::SystemNotices;

TEST(SystemNotices, InterfaceNamesFollowTheSystemsForm) {
    const struct {
        const char* hidId;
        std::string name;
    } cases[] = {
        {"0003:00000D9A:00000281", "\\\\?\\HID#Vid_0d9a&Pid_0281#hidraw3"},
        {"0003:0000046D:0000C52B", "\\\\?\\HID#Vid_046d&Pid_c52b#hidraw3"},
        // Gone before its parent could be read: no "Vid_", so the manager looks again.
        {nullptr, "\\\\?\\HID##hidraw3"},
        {"garbled", "\\\\?\\HID##hidraw3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemNotices::interfaceName(c.hidId, "hidraw3"), c.name);
}

// A Pad20 and an LCD pad in a simulator serving at its own socket, which the device library is
// told to use.
class SimulatedKeypads : public ::testing::Test {
protected:
    tavlo::testing::TempDir dir;
    std::filesystem::path socket = dir / "sim.sock";
    tavlo::testing::ScopedEnv devices{"TAVLO_DEVICES", "sim"};
    tavlo::testing::ScopedEnv path{"TAVLO_SIM_SOCKET", socket.string()};
    keypadsim::Simulator sim;
    std::unique_ptr<keypadsim::Server> server;
    std::thread serving;

    void SetUp() override {
        sim.add(*keypadsim::parseDeviceSpec("pad20:3", nullptr));
        sim.add(*keypadsim::parseDeviceSpec("lcd", nullptr));
        server = std::make_unique<keypadsim::Server>(sim, socket);
        std::string error;
        ASSERT_TRUE(server->listen(&error)) << error;
        serving = std::thread([this] { server->run(); });
    }
    void TearDown() override { stop(); }
    void stop() {
        if (!serving.joinable())
            return;
        server->stop();
        serving.join();
    }
};

// With simulated keypads, the simulator's plug and unplug come as the arrival and removal of
// a keypad's interface, named as the udev source names a hidraw keypad.
TEST_F(SimulatedKeypads, ArriveAndLeave) {
    std::vector<std::pair<std::uintptr_t, std::string>> heard;
    {
        SystemNotices notices({[&](std::uintptr_t event, const std::string& name) {
                                   heard.emplace_back(event, name);
                               },
                               {},
                               {}});
        QTRY_VERIFY_WITH_TIMEOUT(notices.watchingSimulator(), 5000);
        sim.setPlugged(1, false, nullptr);
        sim.setPlugged(0, false, nullptr);
        sim.setPlugged(0, true, nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), std::size_t(3), 5000);
    }
    const std::vector<std::pair<std::uintptr_t, std::string>> expected = {
        {manager::DBT_DEVICEREMOVECOMPLETE, "\\\\?\\HID#Vid_0d9a&Pid_0301#sim1"},
        {manager::DBT_DEVICEREMOVECOMPLETE, "\\\\?\\HID#Vid_0d9a&Pid_0281#sim0"},
        {manager::DBT_DEVICEARRIVAL, "\\\\?\\HID#Vid_0d9a&Pid_0281#sim0"},
    };
    EXPECT_EQ(heard, expected);
}

// A simulator that stops is no longer watched: its end is seen, and it is looked for again.
TEST_F(SimulatedKeypads, AStoppedSimulatorIsNoLongerWatched) {
    int heard = 0;
    SystemNotices notices({[&](std::uintptr_t, const std::string&) { ++heard; }, {}, {}});
    QTRY_VERIFY_WITH_TIMEOUT(notices.watchingSimulator(), 5000);
    sim.setPlugged(0, false, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(heard, 1, 5000);
    stop();
    QTRY_VERIFY_WITH_TIMEOUT(!notices.watchingSimulator(), 5000);
    EXPECT_EQ(heard, 1);
}

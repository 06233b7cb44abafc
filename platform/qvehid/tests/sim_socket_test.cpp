// The simulator served on its socket: the device library's "sim" backend and the command-line
// client against a server running in a thread of the test.

#include "keypadsim/server.h"
#include "qvehid/sim_protocol.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>

using namespace qvehid;

namespace {

class ServedSim {
public:
    ServedSim(keypadsim::Simulator& sim, const std::filesystem::path& path) : server_(sim, path) {
        std::string error;
        ok_ = server_.listen(&error);
        EXPECT_TRUE(ok_) << error;
        if (ok_)
            thread_ = std::thread([this] { server_.run(); });
    }
    ~ServedSim() {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

private:
    keypadsim::Server server_;
    std::thread thread_;
    bool ok_ = false;
};

keypadsim::DeviceSpec spec(const std::string& text) {
    return *keypadsim::parseDeviceSpec(text, nullptr);
}

class SimSocket : public ::testing::Test {
protected:
    SimSocket() {
        sim.add(spec("pad20:2"));
        sim.add(spec("jogpad:5"));
    }
    ~SimSocket() override { setBackend(nullptr); }

    tavlo::testing::TempDir dir;
    std::filesystem::path path = dir / "sim.sock";
    keypadsim::Simulator sim;
};

TEST_F(SimSocket, DeviceLibraryCallsReachTheSimulator) {
    ServedSim served(sim, path);
    auto backend = makeSimBackend(path.string());
    setBackend(backend.get());

    HidDeviceRecord records[MaxRecords]{};
    std::uint32_t count = 0;
    ASSERT_EQ(HidEnumerate(VendorId, records, &count), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(records[1].ProductId, 0x241u);
    EXPECT_EQ(records[1].UsagePage, 0x0Cu);
    EXPECT_EQ(records[1].DeviceIndex, 1u);

    ASSERT_EQ(HidOpen(1), 0);
    HidReportBuffer r{};
    ASSERT_EQ(HidReadNew(1, &r), 0);
    EXPECT_EQ(r.bytes[13], 5);
    EXPECT_EQ(HidReadNew(1, &r), NoNewData);
    HidReportBuffer a{};
    ASSERT_EQ(HidReadAnalog(1, &a), 0);

    sim.turnJog(1, 3, nullptr);
    ASSERT_EQ(HidReadAnalog(1, &a), 0);
    EXPECT_EQ(a.bytes[2], 3);

    HidReportBuffer led{};
    led.bytes[8] = 0x60;
    ASSERT_EQ(HidWrite(1, &led), 0);
    ASSERT_EQ(sim.outputs(1).size(), 1u);
    EXPECT_EQ(sim.outputs(1)[0][8], 0x60);

    EXPECT_EQ(HidClearInput(1), 0);
    EXPECT_EQ(HidClose(1), 0);
    EXPECT_EQ(HidReadNew(1, &r), DeviceError);
    EXPECT_EQ(HidRecover(1), 0);
    EXPECT_EQ(HidReadNew(7, &r), DeviceError);
}

TEST_F(SimSocket, TavloDevicesSimPicksTheSimulatorAtTavloSimSocket) {
    ServedSim served(sim, path);
    tavlo::testing::ScopedEnv devices("TAVLO_DEVICES", "sim");
    tavlo::testing::ScopedEnv socket("TAVLO_SIM_SOCKET", path.string());
    auto backend = makeBackendFromEnvironment();
    HidDeviceRecord records[MaxRecords]{};
    std::uint32_t count = 0;
    ASSERT_EQ(backend->enumerate(VendorId, records, &count), 0);
    EXPECT_EQ(count, 2u);
}

TEST_F(SimSocket, NoSimulatorIsAnErrorAndARestartedOneIsFoundAgain) {
    auto backend = makeSimBackend(path.string());
    setBackend(backend.get());
    HidDeviceRecord records[MaxRecords]{};
    std::uint32_t count = 0;
    EXPECT_EQ(HidEnumerate(VendorId, records, &count), DeviceError);
    HidReportBuffer r{};
    EXPECT_EQ(HidReadNew(0, &r), DeviceError);
    {
        ServedSim served(sim, path);
        ASSERT_EQ(HidEnumerate(VendorId, records, &count), 0);
        EXPECT_EQ(count, 2u);
        ASSERT_EQ(HidOpen(0), 0);
    }
    EXPECT_EQ(HidReadNew(0, &r), DeviceError) << "the simulator has gone";
    ServedSim again(sim, path);
    EXPECT_EQ(HidReadNew(0, &r), DeviceError) << "a new simulator knows no open handle";
    EXPECT_EQ(HidRecover(0), 0);
    ASSERT_EQ(HidReadNew(0, &r), 0);
    EXPECT_EQ(r.bytes[10], 2);
}

TEST_F(SimSocket, SocketIsOwnerOnlyAndASecondServerIsRefused) {
    ServedSim served(sim, path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    keypadsim::Server second(sim, path);
    std::string error;
    EXPECT_FALSE(second.listen(&error));
    EXPECT_NE(error.find("another keypad simulator"), std::string::npos);

    tavlo::testing::writeFile(dir / "plain", "x");
    keypadsim::Server onFile(sim, dir / "plain");
    EXPECT_FALSE(onFile.listen(&error));
    EXPECT_EQ(tavlo::testing::readFile(dir / "plain"), "x");
}

TEST(SimRequests, MalformedRequestsAreRefused) {
    keypadsim::Simulator sim;
    sim.add(spec("pad20"));
    keypadsim::Session session(sim);
    for (const char* line : {"", "read", "read x", "read -1", "write 0 00", "write 0 " /* no hex */,
                             "press pad20", "press pad20 x", "press pad20 99", "press row16 1",
                             "switch pad20 maybe", "frobnicate", "joystick pad20 1 2", "enum",
                             // Numbers beyond their range are refused, never cut down to one
                             // that would do something.
                             "press pad20 4294967299", "release pad20 -4294967293",
                             "press pad20:4294967296 3", "press 4294967937 3", "enum 4294970778"}) {
        std::string reply = keypadsim::handleRequest(sim, session, line);
        EXPECT_EQ(reply.rfind("err ", 0), 0u) << '"' << line << "\" -> " << reply;
    }
    EXPECT_EQ(keypadsim::handleRequest(sim, session, "read 0"), "ok 307");
}

// The program a person uses to drive a running simulator.
std::string run(const std::filesystem::path& socket, const std::string& args, int* status) {
    const char* bin = std::getenv("TAVLO_BIN_DIR");
    std::string cmd = "TAVLO_SIM_SOCKET='" + socket.string() + "' '" + std::string(bin) +
                      "/tavlo-keypad-sim' " + args + " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    *status = ::pclose(p);
    return out;
}

TEST_F(SimSocket, CommandLineDrivesTheDevicesAndShowsOutputs) {
    ASSERT_NE(std::getenv("TAVLO_BIN_DIR"), nullptr);
    ServedSim served(sim, path);
    int status = -1;
    EXPECT_EQ(run(path, "press pad20:2 7", &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sim.inputReport(0).bytes[4], 0x02); // key 7: byte 4, bit 1
    run(path, "switch pad20 on", &status);
    EXPECT_EQ(sim.inputReport(0).bytes[11], 0x10);
    run(path, "shuttle jogpad 3", &status);
    EXPECT_EQ(sim.inputReport(1).bytes[1], 3);

    keypadsim::Session reader(sim);
    ASSERT_EQ(reader.open(0), 0);
    HidReportBuffer unitId{};
    unitId.bytes[1] = unitId.bytes[2] = 0x89;
    unitId.bytes[7] = 6;
    unitId.bytes[8] = 0x10;
    reader.write(0, &unitId);
    EXPECT_EQ(run(path, "outputs pad20", &status), "00 89 89 00 00 00 00 06 10\n");
    EXPECT_EQ(run(path, "list", &status), "@0 pad20 0x281 unit=6 plugged switch=on\n"
                                          "@1 jogpad 0x241 unit=5 plugged switch=off\n");

    EXPECT_EQ(run(path, "press pad20 20", &status), "tavlo-keypad-sim: pad20 has no key 20\n");
    EXPECT_NE(status, 0);
    run(path, "unplug @1", &status);
    EXPECT_FALSE(sim.list()[1].plugged);
}

} // namespace

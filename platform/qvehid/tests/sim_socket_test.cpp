// The simulator served on its socket: the device library's "sim" backend and the command-line
// client against a server running in a thread of the test.

#include "keypadsim/server.h"
#include "legacy/transport.h"
#include "qvehid/sim_protocol.h"
#include "tavlo/testing/locations.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace qvehid;

namespace {

// Runs a server on the socket in its own thread for the object's lifetime. The thread starts only
// if listen succeeded, so a failed listen leaves nothing to join.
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
        // stop comes before join so that the serving thread's run can end before join waits for
        // it.
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }

private:
    keypadsim::Server server_;
    std::thread thread_;
    bool ok_ = false;
};

// Parses a device spec such as "pad20:2", where the number after the colon is the unit ID that
// list later shows. The spec must be valid, because the result is dereferenced unchecked.
keypadsim::DeviceSpec spec(const std::string& text) {
    return *keypadsim::parseDeviceSpec(text, nullptr);
}

class SimSocket : public ::testing::Test {
protected:
    SimSocket() {
        // pad20 with unit 2 is at index 0 and jogpad with unit 5 is at index 1, for every test
        // below.
        sim.add(spec("pad20:2"));
        sim.add(spec("jogpad:5"));
    }
    // A test's backend is destroyed with that test's body, so it is cleared here before another
    // test calls the device library.
    ~SimSocket() override { setBackend(nullptr); }

    tavlo::testing::TempDir dir;
    // This member is built after dir, because members are initialized in declaration order.
    std::filesystem::path path = dir / "sim.sock";
    keypadsim::Simulator sim;
};

TEST_F(SimSocket, DeviceLibraryCallsReachTheSimulator) {
    ServedSim served(sim, path);
    auto backend = makeSimBackend(path.string());
    // The device library's free functions go through this backend, over the socket, to the
    // simulator served in the thread.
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
    // The first read returns a report with jogpad's unit 5 at byte 13. A second read, with nothing
    // changed, gives NoNewData.
    ASSERT_EQ(HidReadNew(1, &r), 0);
    EXPECT_EQ(r.bytes[13], 5);
    EXPECT_EQ(HidReadNew(1, &r), NoNewData);
    HidReportBuffer a{};
    ASSERT_EQ(HidReadAnalog(1, &a), 0);

    // A change made in the simulator's own process shows up in the next analog read through the
    // socket, with the jog at byte 2.
    sim.turnJog(1, 3, nullptr);
    ASSERT_EQ(HidReadAnalog(1, &a), 0);
    EXPECT_EQ(a.bytes[2], 3);

    HidReportBuffer led{};
    led.bytes[8] = 0x60;
    // The written report arrives unchanged in the simulator's output log.
    ASSERT_EQ(HidWrite(1, &led), 0);
    ASSERT_EQ(sim.outputs(1).size(), 1u);
    EXPECT_EQ(sim.outputs(1)[0][8], 0x60);

    EXPECT_EQ(HidClearInput(1), 0);
    // After close, the handle is gone and reads fail. HidRecover reopens it, and an index that no
    // device has fails.
    EXPECT_EQ(HidClose(1), 0);
    EXPECT_EQ(HidReadNew(1, &r), DeviceError);
    EXPECT_EQ(HidRecover(1), 0);
    EXPECT_EQ(HidReadNew(7, &r), DeviceError);
}

TEST_F(SimSocket, TavloDevicesSimPicksTheSimulatorAtTavloSimSocket) {
    ServedSim served(sim, path);
    // ScopedEnv sets the variables for this test only. With TAVLO_DEVICES=sim, the environment's
    // backend connects to the socket named by TAVLO_SIM_SOCKET.
    tavlo::testing::ScopedEnv devices("TAVLO_DEVICES", "sim");
    tavlo::testing::ScopedEnv socket("TAVLO_SIM_SOCKET", path.string());
    auto backend = makeBackendFromEnvironment();
    HidDeviceRecord records[MaxRecords]{};
    std::uint32_t count = 0;
    ASSERT_EQ(backend->enumerate(VendorId, records, &count), 0);
    EXPECT_EQ(count, 2u);
}

TEST_F(SimSocket, NoSimulatorIsAnErrorAndARestartedOneIsFoundAgain) {
    // No server listens yet, and calls report DeviceError rather than waiting or throwing.
    auto backend = makeSimBackend(path.string());
    setBackend(backend.get());
    HidDeviceRecord records[MaxRecords]{};
    std::uint32_t count = 0;
    EXPECT_EQ(HidEnumerate(VendorId, records, &count), DeviceError);
    HidReportBuffer r{};
    EXPECT_EQ(HidReadNew(0, &r), DeviceError);
    {
        // The block's end destroys the server, so the open handle outlives the simulator that knew
        // it.
        ServedSim served(sim, path);
        ASSERT_EQ(HidEnumerate(VendorId, records, &count), 0);
        EXPECT_EQ(count, 2u);
        ASSERT_EQ(HidOpen(0), 0);
    }
    EXPECT_EQ(HidReadNew(0, &r), DeviceError) << "the simulator has gone";
    ServedSim again(sim, path);
    // A new server has no open handles, so the read fails until HidRecover opens index 0 again.
    // The report then holds pad20's unit 2 at byte 10.
    EXPECT_EQ(HidReadNew(0, &r), DeviceError) << "a new simulator knows no open handle";
    EXPECT_EQ(HidRecover(0), 0);
    ASSERT_EQ(HidReadNew(0, &r), 0);
    EXPECT_EQ(r.bytes[10], 2);
}

TEST_F(SimSocket, TheLegacyDriversRequestsReachTheSimulatorsLegacyKeypads) {
    // This keypad is added third, so its USB name ends in sim2.
    sim.add(spec("legacy:4"));
    ServedSim served(sim, path);
    auto transport = legacy::makeSimTransport(path.string());
    EXPECT_EQ(transport->hidUsbDevices().value_or(std::vector<std::string>{}).back(),
              "USB\\Vid_0d9a&Pid_0273\\sim2");
    std::uint32_t id = 0;
    ASSERT_EQ(transport->openKeypad(0, id), legacy::Outcome::Done);
    ASSERT_EQ(transport->submit(id, {0xC2, 0x09, 0, 0, 5}, {}), legacy::Outcome::Done);
    auto state = transport->wait(id, 1000);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->data, (std::vector<std::uint8_t>{4, 1, 2, 3, 4}));
    // A first byte of 8 switches the keypad. After close it is listed as row16 at index 2, and no
    // older-configuration keypad is left to open.
    const std::uint8_t mode8[] = {8, 1, 2, 3, 4};
    ASSERT_EQ(transport->submit(id, {0x42, 0x09, 0, 0, 5}, mode8), legacy::Outcome::Done);
    EXPECT_EQ(transport->wait(id, 1000)->outcome, legacy::Outcome::Done);
    transport->closeKeypad(id);
    EXPECT_EQ(sim.list()[2].name, "row16");
    EXPECT_EQ(transport->openKeypad(0, id), legacy::Outcome::NotFound);

    // A transport to a socket that no server listens on gives an empty device list and NotFound.
    auto gone = legacy::makeSimTransport((dir / "none.sock").string());
    EXPECT_FALSE(gone->hidUsbDevices());
    EXPECT_EQ(gone->openKeypad(0, id), legacy::Outcome::NotFound);
}

TEST_F(SimSocket, SocketIsOwnerOnlyAndASecondServerIsRefused) {
    ServedSim served(sim, path);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read and write the socket.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    keypadsim::Server second(sim, path);
    std::string error;
    // The second server finds the first on the path and says so in its error.
    EXPECT_FALSE(second.listen(&error));
    EXPECT_NE(error.find("another keypad simulator"), std::string::npos);

    tavlo::testing::writeFile(dir / "plain", "x");
    // A path holding a plain file is refused, and the file is left as it was.
    keypadsim::Server onFile(sim, dir / "plain");
    EXPECT_FALSE(onFile.listen(&error));
    EXPECT_EQ(tavlo::testing::readFile(dir / "plain"), "x");
}

// A connection that only listens: its lines as they come, with a bound on each wait.
class Watcher {
public:
    // Connects and asks to watch. The server's "ok" to that request is the first line read.
    explicit Watcher(const std::filesystem::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // snprintf cuts a path too long for sun_path and always terminates it.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        EXPECT_EQ(::send(fd_, "watch\n", 6, MSG_NOSIGNAL), 6);
    }
    ~Watcher() { ::close(fd_); }
    // Returns the next whole line and keeps any further bytes received in in_ for later calls. A
    // wait longer than 5 s, a closed socket or an error gives "(nothing)", so a missing notice
    // fails the comparison instead of hanging.
    std::string line() {
        for (;;) {
            if (auto nl = in_.find('\n'); nl != std::string::npos) {
                std::string l = in_.substr(0, nl);
                in_.erase(0, nl + 1);
                return l;
            }
            pollfd p{fd_, POLLIN, 0};
            char buf[256];
            const ssize_t n = ::poll(&p, 1, 5000) == 1 ? ::recv(fd_, buf, sizeof buf, 0) : 0;
            if (n <= 0)
                return "(nothing)";
            in_.append(buf, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_ = -1;
    std::string in_;
};

// A watcher hears of every plug and unplug, made through the socket or in the simulator's own
// process; other connections hear nothing of them.
TEST_F(SimSocket, AWatcherHearsEveryPlugAndUnplug) {
    ServedSim served(sim, path);
    Watcher watcher(path);
    ASSERT_EQ(watcher.line(), "ok");
    sim::Connection driver(path);
    EXPECT_EQ(driver.request("unplug pad20:2"), "ok");
    // Because the second unplug sends nothing, the watcher gets exactly the three lines checked
    // below.
    EXPECT_EQ(driver.request("unplug pad20:2"), "ok"); // no change, no notice
    EXPECT_EQ(driver.request("plug @0"), "ok");
    sim.setPlugged(1, false, nullptr);
    // Notices give the product id in decimal and then the device index: 641 is pad20's 0x281, and
    // 577 is jogpad's 0x241.
    EXPECT_EQ(watcher.line(), "removal 641 0");
    EXPECT_EQ(watcher.line(), "arrival 641 0");
    EXPECT_EQ(watcher.line(), "removal 577 1");
    // The driver gets a plain "ok" reply and no notice line, so notices go only to the watcher.
    EXPECT_EQ(driver.request("list").value_or("").substr(0, 2), "ok");
}

TEST(SimRequests, PlugNoticesReadBackAndOthersAreRefused) {
    EXPECT_EQ(sim::formatPlugNotice({true, 0x281, 3}), "arrival 641 3");
    EXPECT_EQ(sim::formatPlugNotice({false, 0x301, 0}), "removal 769 0");
    // These are refused: empty or wrong words, missing or extra fields, a negative id, and
    // 4294967296, one past the largest 32-bit value.
    for (const char* bad : {"", "ok", "arrival 641", "arrival x 3", "removal 641 3 4",
                            "leaving 641 3", "arrival -1 3", "arrival 4294967296 3"})
        EXPECT_FALSE(sim::parsePlugNotice(bad)) << bad;
}

TEST(SimRequests, MalformedRequestsAreRefused) {
    keypadsim::Simulator sim;
    sim.add(spec("pad20"));
    keypadsim::Session session(sim);
    // The large numbers are 2^32 plus a small one: 4294967299 would wrap to key 3, 4294967937 to
    // 641 (pad20's product id), and 4294970778 to 3482 (the vendor id 0x0d9a).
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
    // A well-formed read of the same device still succeeds, so the refusals come from the lines
    // themselves.
    EXPECT_EQ(keypadsim::handleRequest(sim, session, "read 0"), "ok 307");
}

// The program a person uses to drive a running simulator.
std::string run(const std::filesystem::path& socket, const std::string& args, int* status) {
    // The socket reaches the program through TAVLO_SIM_SOCKET, and stderr is merged into the
    // output so that error messages can be compared. The return is everything printed, and *status
    // receives pclose's status.
    std::string cmd = "TAVLO_SIM_SOCKET='" + socket.string() + "' '" +
                      (tavlo::testing::binDir() / "tavlo-keypad-sim").string() + "' " + args +
                      " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        out.append(buf, n);
    *status = ::pclose(p);
    return out;
}

TEST_F(SimSocket, CommandLineDrivesTheDevicesAndShowsOutputs) {
    ASSERT_TRUE(tavlo::testing::builtInBin("tavlo-keypad-sim"));
    ServedSim served(sim, path);
    int status = -1;
    // A successful command prints nothing and exits with 0.
    EXPECT_EQ(run(path, "press pad20:2 7", &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(sim.inputReport(0).bytes[4], 0x02); // key 7: byte 4, bit 1
    // "switch on" sets bit 0x10 of pad20's byte 11, and shuttle sets jogpad's byte 1.
    run(path, "switch pad20 on", &status);
    EXPECT_EQ(sim.inputReport(0).bytes[11], 0x10);
    run(path, "shuttle jogpad 3", &status);
    EXPECT_EQ(sim.inputReport(1).bytes[1], 3);

    keypadsim::Session reader(sim);
    ASSERT_EQ(reader.open(0), 0);
    HidReportBuffer unitId{};
    // Writing this output report gives pad20 unit 6, as list then shows. The outputs command
    // prints each written report's first nine bytes in hex.
    unitId.bytes[1] = unitId.bytes[2] = 0x89;
    unitId.bytes[7] = 6;
    unitId.bytes[8] = 0x10;
    reader.write(0, &unitId);
    EXPECT_EQ(run(path, "outputs pad20", &status), "00 89 89 00 00 00 00 06 10\n");
    EXPECT_EQ(run(path, "list", &status), "@0 pad20 0x281 unit=6 plugged switch=on\n"
                                          "@1 jogpad 0x241 unit=5 plugged switch=off\n");

    // A refused command prints its error after the program's name and exits non-zero.
    EXPECT_EQ(run(path, "press pad20 20", &status), "tavlo-keypad-sim: pad20 has no key 20\n");
    EXPECT_NE(status, 0);
    run(path, "unplug @1", &status);
    EXPECT_FALSE(sim.list()[1].plugged);
}

TEST_F(SimSocket, CommandLineShowsTheLcdDisplay) {
    ASSERT_TRUE(tavlo::testing::builtInBin("tavlo-keypad-sim"));
    // The lcd is added as index 2. Its reports are written before the server starts, so the
    // command line sees the state the simulator was left in.
    const int lcd = sim.add(spec("lcd:3"));
    keypadsim::Session writer(sim);
    ASSERT_EQ(writer.open(static_cast<std::uint32_t>(lcd)), 0);
    // A blank, a quote and a control byte: shown so that no byte reaches the terminal raw.
    HidReportBuffer text{};
    const std::uint8_t stream[] = {0xED, 6, 0x02, 'Y', '0', 'a', ' ', '"'};
    std::copy(std::begin(stream), std::end(stream), text.bytes + 1);
    writer.write(static_cast<std::uint32_t>(lcd), &text);
    HidReportBuffer end{};
    const std::uint8_t rest[] = {0xED, 2, 0x1B, 0x03};
    std::copy(std::begin(rest), std::end(rest), end.bytes + 1);
    writer.write(static_cast<std::uint32_t>(lcd), &end);

    ServedSim served(sim, path);
    int status = -1;
    // After the written reports comes the display text in quotes, with the quote shown as \x22 and
    // byte 0x1B as \x1B. list repeats the same text for the lcd.
    EXPECT_EQ(run(path, "outputs lcd", &status), "00 ED 06 02 59 30 61 20 22\n"
                                                 "00 ED 02 1B 03 00 00 00 00\n"
                                                 "display=\"a \\x22\\x1B\"\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run(path, "list", &status),
              "@0 pad20 0x281 unit=2 plugged switch=off\n"
              "@1 jogpad 0x241 unit=5 plugged switch=off\n"
              "@2 lcd 0x301 unit=3 plugged switch=off display=\"a \\x22\\x1B\"\n");
}

} // namespace

/*
 * Tests the report sinks. It covers the line format, the log sink's per-device change filter and
 * start-relative times, and the uhid sink against ordinary files standing in for device files,
 * where each file holds the raw events written to it. A socket pair stands in for a uhid
 * descriptor to check the refusal of report requests. The subscriber sink is run over a real local
 * socket in a temporary directory.
 */
#include "hidclass/sinks.h"
#include "hidmini/descriptors.h"
#include "tavlo/testing/temp_dir.h"

#include <linux/input.h>
#include <linux/uhid.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using hidclass::HidDevice;

namespace {

// A keyboard device carrying the shared virtual keyboard descriptor and ids, with device id 1.
HidDevice keyboard() {
    HidDevice d;
    d.id = 1;
    d.kind = "keyboard";
    d.name = "Corvany Virtual HID Keyboard";
    d.vendorId = qvbus::VendorId;
    d.productId = qvbus::KeyboardProductId;
    d.versionNumber = hidmini::VersionNumber;
    d.reportDescriptor.assign(hidmini::KeyboardReportDescriptor.begin(),
                              hidmini::KeyboardReportDescriptor.end());
    return d;
}

// Differs from the keyboard only in id, kind and product id, so the sinks must tell devices apart
// by id.
HidDevice mouse() {
    HidDevice d = keyboard();
    d.id = 2;
    d.kind = "mouse";
    d.productId = qvbus::MouseProductId;
    return d;
}

// Bytes are lowercase and zero-padded to two digits: 0x0F prints as 0f.
TEST(FormatReportLine, IsTimeKindAndLowerCaseHexBytes) {
    const std::uint8_t report[] = {0x00, 0x00, 0x04, 0xAB, 0x0F};
    EXPECT_EQ(hidclass::FormatReportLine(1234, "keyboard", report), "1234 keyboard 00 00 04 ab 0f");
}

// Reads what a sink printed into a temporary file.
class LogSinkTest : public testing::Test {
protected:
    // A temporary file that needs no path and is removed once closed.
    void SetUp() override { out_ = std::tmpfile(); }
    void TearDown() override { std::fclose(out_); }
    // Flushes and rewinds before reading, so lines still buffered in the stream are included.
    std::string printed() {
        std::fflush(out_);
        std::rewind(out_);
        std::string text;
        char buf[256];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, out_)) > 0)
            text.append(buf, n);
        return text;
    }
    std::FILE* out_ = nullptr;
};

// Times are relative to a start of 1000: 1010 prints 10, 1025 prints 25 and 2020 prints 1020. The
// keyboard repeat at 1020 and the mouse repeat at 1030 equal each device's last report and print
// nothing.
TEST_F(LogSinkTest, PrintsOnlyChangesPerDeviceRelativeToItsStart) {
    hidclass::LogSink sink(out_, 1000);
    const std::uint8_t down[8] = {0, 0, 4, 0, 0, 0, 0, 0};
    const std::uint8_t up[8] = {};
    const std::uint8_t still[4] = {};
    sink.inputReport(keyboard(), down, 1010);
    sink.inputReport(keyboard(), down, 1020); // repeat: no line
    sink.inputReport(mouse(), still, 1025);   // another device's first report
    sink.inputReport(keyboard(), up, 2020);
    sink.inputReport(mouse(), still, 1030);
    EXPECT_EQ(printed(), "10 keyboard 00 00 04 00 00 00 00 00\n"
                         "25 mouse 00 00 00 00\n"
                         "1020 keyboard 00 00 00 00 00 00 00 00\n");
}

// After the device is removed, the same all-zero report is printed again rather than taken for a
// repeat.
TEST_F(LogSinkTest, ADeviceStartedAgainPrintsItsFirstReportAgain) {
    hidclass::LogSink sink(out_, 0);
    const std::uint8_t up[8] = {};
    sink.inputReport(keyboard(), up, 5);
    sink.deviceRemoved(keyboard());
    sink.inputReport(keyboard(), up, 6);
    EXPECT_EQ(printed(), "5 keyboard 00 00 00 00 00 00 00 00\n"
                         "6 keyboard 00 00 00 00 00 00 00 00\n");
}

// The uhid sink against fake device files: every device gets a file of its own, and each file
// holds the events that were written to it, in order.
class UhidSinkTest : public testing::Test {
protected:
    // Each call creates a new file uhid0, uhid1, and so on, so opened_ counts the descriptors the
    // sink asked for.
    hidclass::UhidSink::Opener opener() {
        return [this] {
            auto path = dir_ / ("uhid" + std::to_string(opened_++));
            return ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        };
    }
    // Splits a file into whole events; a size that is not a multiple of the event size means a
    // partial write.
    std::vector<uhid_event> events(int file) {
        std::string bytes = tavlo::testing::readFile(dir_ / ("uhid" + std::to_string(file)));
        EXPECT_EQ(bytes.size() % sizeof(uhid_event), 0u);
        std::vector<uhid_event> out(bytes.size() / sizeof(uhid_event));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(uhid_event));
        return out;
    }
    tavlo::testing::TempDir dir_;
    int opened_ = 0;
};

TEST_F(UhidSinkTest, CreatesOneDeviceFromTheDescriptorAndFeedsItsReports) {
    {
        // The sink is destroyed at the end of this block, so its descriptors are closed before the
        // file is read.
        hidclass::UhidSink sink(opener());
        sink.deviceStarted(keyboard());
        sink.deviceStarted(keyboard()); // a second start of the same device makes no second one
        const std::uint8_t down[8] = {0x02, 0, 0x04, 0, 0, 0, 0, 0};
        sink.inputReport(keyboard(), down, 10);
        sink.inputReport(mouse(), down, 10); // no device made for it: dropped
        sink.deviceRemoved(keyboard());
    }
    // One file only: the repeated start opened nothing more.
    ASSERT_EQ(opened_, 1);
    auto ev = events(0);
    // CREATE2, INPUT2 and DESTROY; the mouse report, with no device made, wrote nothing anywhere.
    ASSERT_EQ(ev.size(), 3u);

    EXPECT_EQ(ev[0].type, UHID_CREATE2);
    const auto& create = ev[0].u.create2;
    EXPECT_STREQ(reinterpret_cast<const char*>(create.name), "Corvany Virtual HID Keyboard");
    EXPECT_STREQ(reinterpret_cast<const char*>(create.phys), "tavlo-kernel/1");
    EXPECT_EQ(create.bus, BUS_VIRTUAL);
    EXPECT_EQ(create.vendor, 0x0D9Au);
    EXPECT_EQ(create.product, 0x0021u);
    EXPECT_EQ(create.version, 0x0100u);
    ASSERT_EQ(create.rd_size, hidmini::KeyboardReportDescriptor.size());
    EXPECT_EQ(
        0, std::memcmp(create.rd_data, hidmini::KeyboardReportDescriptor.data(), create.rd_size));

    EXPECT_EQ(ev[1].type, UHID_INPUT2);
    ASSERT_EQ(ev[1].u.input2.size, 8);
    EXPECT_EQ(ev[1].u.input2.data[0], 0x02);
    EXPECT_EQ(ev[1].u.input2.data[2], 0x04);

    EXPECT_EQ(ev[2].type, UHID_DESTROY);
}

// The keyboard file keeps only its CREATE2 while the mouse file, the second one opened, gets
// CREATE2 and the report.
TEST_F(UhidSinkTest, EveryDeviceHasAFileOfItsOwn) {
    hidclass::UhidSink sink(opener());
    sink.deviceStarted(keyboard());
    sink.deviceStarted(mouse());
    const std::uint8_t move[4] = {0x01, 0x05, 0xFB, 0x00};
    sink.inputReport(mouse(), move, 1);
    ASSERT_EQ(opened_, 2);
    EXPECT_EQ(events(0).size(), 1u);
    auto ev = events(1);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].u.create2.product, 0x0022u);
    ASSERT_EQ(ev[1].u.input2.size, 4);
    EXPECT_EQ(0, std::memcmp(ev[1].u.input2.data, move, 4));
}

TEST_F(UhidSinkTest, AReportRequestOfTheSystemIsRefusedAtOnce) {
    // A socket pair stands for the device file: the system's request is written at one end,
    // the sink reads it and writes its reply at the other.
    int pair[2];
    // A sequenced packet socket keeps each event one record, so every read returns exactly one
    // event.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    int calls = 0;
    // Non-blocking, so the sink's read loop ends once the request is consumed instead of waiting.
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    // Only the first open gets the socket; the sink owns pair[0] and closes it when destroyed, so
    // the test closes pair[1] alone.
    hidclass::UhidSink sink([&] { return calls++ == 0 ? pair[0] : -1; });
    sink.deviceStarted(keyboard());

    uhid_event ev;
    ASSERT_EQ(read(pair[1], &ev, sizeof ev), ssize_t(sizeof ev)); // the CREATE2
    std::memset(&ev, 0, sizeof ev);
    ev.type = UHID_GET_REPORT;
    ev.u.get_report.id = 77;
    ASSERT_EQ(write(pair[1], &ev, sizeof ev), ssize_t(sizeof ev));
    sink.serviceRequests();

    uhid_event reply;
    ASSERT_EQ(read(pair[1], &reply, sizeof reply), ssize_t(sizeof reply));
    EXPECT_EQ(reply.type, UHID_GET_REPORT_REPLY);
    EXPECT_EQ(reply.u.get_report_reply.id, 77u);
    EXPECT_NE(reply.u.get_report_reply.err, 0);
    ::close(pair[1]);
}

} // namespace

namespace {

// The subscriber sink over a real socket: one client gets the first report once, with its time
// relative to 100, and a closed client must not disturb later reports.
TEST(SubscriberSink, StreamsTheChangedReportsToEverySubscriber) {
    tavlo::testing::TempDir dir;
    const std::string path = (dir / "reports.sock").string();
    std::string error;
    // Starting time 100, so a report at 150 prints as 50.
    auto sink = hidclass::SubscriberSink::listen(path, 100, &error);
    ASSERT_TRUE(sink) << error;

    int client = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    const std::uint8_t down[8] = {0, 0, 4, 0, 0, 0, 0, 0};
    sink->inputReport(keyboard(), down, 150);
    sink->inputReport(keyboard(), down, 160);
    const std::string expected = "50 keyboard 00 00 04 00 00 00 00 00\n";
    // A buffer larger than one line, so a repeated line from the report at 160 would show as a
    // longer read than expected.
    std::string got(expected.size() + 16, '\0');
    ASSERT_EQ(recv(client, got.data(), got.size(), MSG_DONTWAIT), ssize_t(expected.size()));
    got.resize(expected.size());
    EXPECT_EQ(got, expected);

    // A subscriber that has gone is dropped without disturbing the sink.
    close(client);
    // The report after close makes the send to the closed client fail and drops it; the one after
    // that must go through with no clients left.
    const std::uint8_t up[8] = {};
    sink->inputReport(keyboard(), up, 170);
    sink->inputReport(keyboard(), down, 180);
}

} // namespace

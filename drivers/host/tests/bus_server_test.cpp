#include "kernel_host/bus_server.h"

#include "hidclass/sinks.h"
#include "qvbus/qvbus.h"
#include "qvbusdll/bus_protocol.h"
#include "tavlo/clock.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

class Lines : public hidclass::ReportSink {
public:
    void inputReport(const hidclass::HidDevice& d, std::span<const std::uint8_t> r,
                     std::int64_t ms) override {
        lines.push_back(hidclass::FormatReportLine(ms, d.kind, r));
    }
    std::vector<std::string> lines;
};

// The kernel host with its bus device served on a socket of a temporary folder.
class BusServerTest : public testing::Test {
protected:
    void SetUp() override {
        kernel_host::RegisterDriverModules();
        host_ = std::make_unique<kernel_host::KernelHost>(*kernel_host::InstallationInfo::parse(
            "ROOT\\QVBUS QvBus\nQVBUS\\VID_0D9A&PID_0021 QvKbd\n"));
        host_->setSinks({&sink_});
        std::string error;
        ASSERT_TRUE(host_->boot(0, &error)) << error;
        path_ = (dir_ / "bus.sock").string();
        server_ = kernel_host::BusServer::listen(*host_, path_, &error);
        ASSERT_TRUE(server_) << error;
    }
    void TearDown() override {
        server_.reset();
        EXPECT_EQ(host_->teardown(), std::vector<std::string>{});
    }
    int connectClient() {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path_.c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        return fd;
    }
    // Sends raw bytes and serves until a reply came back or the peer was dropped.
    std::optional<qvbus::Reply> exchange(int fd, const std::vector<std::uint8_t>& bytes) {
        EXPECT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
        for (int i = 0; i < 100; ++i) {
            server_->serve();
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                std::uint8_t reply[qvbus::HeaderSize];
                if (recv(fd, reply, sizeof reply, MSG_WAITALL) != ssize_t(sizeof reply))
                    return std::nullopt; // dropped
                return qvbus::decodeReply(reply);
            }
        }
        return std::nullopt;
    }

    tavlo::VirtualClock clock_;
    tavlo::ScopedClock useClock_{clock_};
    tavlo::testing::TempDir dir_;
    std::string path_;
    Lines sink_;
    std::unique_ptr<kernel_host::KernelHost> host_;
    std::unique_ptr<kernel_host::BusServer> server_;
};

TEST_F(BusServerTest, EachRequestIsOneReportRequestOfTheBusDevice) {
    int fd = connectClient();
    const std::uint8_t key[8] = {0, 0, 0x04, 0, 0, 0, 0, 0};
    auto reply = exchange(fd, qvbus::encodeRequest(qvbus::IOCTL_SET_KEYBOARD_REPORT, key, 8));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 0u);
    EXPECT_EQ(sink_.lines, std::vector<std::string>{"0 keyboard 00 00 04 00 00 00 00 00"});

    // The bus's own refusal comes back as it is.
    reply = exchange(fd, qvbus::encodeRequest(qvbus::IOCTL_SET_KEYBOARD_REPORT, key, 7));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, qvbus::StatusInvalidParameter);
    close(fd);
}

// Nothing was due for a while, so the drivers' time stood still: a report is handled at its own
// time, and the key is released a second after it, not at once.
TEST_F(BusServerTest, ARequestAfterAnIdleSpellCountsFromItsOwnTime) {
    int fd = connectClient();
    clock_.advance(5000);
    const std::uint8_t key[8] = {0, 0, 0x04, 0, 0, 0, 0, 0};
    ASSERT_TRUE(exchange(fd, qvbus::encodeRequest(qvbus::IOCTL_SET_KEYBOARD_REPORT, key, 8)));
    EXPECT_EQ(sink_.lines, std::vector<std::string>{"5000 keyboard 00 00 04 00 00 00 00 00"});
    EXPECT_EQ(host_->nextDueMs(), 6000);
    close(fd);
}

TEST_F(BusServerTest, APeerSpeakingAnotherProtocolIsDropped) {
    int fd = connectClient();
    EXPECT_FALSE(exchange(fd, std::vector<std::uint8_t>(12, 0xAB)));
    close(fd);
    // Others are still served.
    int other = connectClient();
    const std::uint8_t key[8] = {};
    EXPECT_TRUE(exchange(other, qvbus::encodeRequest(qvbus::IOCTL_SET_KEYBOARD_REPORT, key, 8)));
    close(other);
}

// Where the reports go is the host's to tell; the bus device, as an older host hands it the
// request, knows nothing of it and says so at once.
TEST_F(BusServerTest, TheUhidStatusIsTheHostsAnswer) {
    int fd = connectClient();
    const auto query = qvbus::encodeRequest(qvbus::QueryUhidStatus, nullptr, 0);
    auto reply = exchange(fd, query);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, qvbus::StatusSuccess);
    EXPECT_EQ(reply->information, 0u) << "no status before the host sets one";

    server_->setUhidStatus(qvbus::UhidStatus::Denied);
    reply = exchange(fd, query);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, qvbus::StatusSuccess);
    EXPECT_EQ(reply->information, std::uint32_t(qvbus::UhidStatus::Denied));

    const std::uint8_t stray[4] = {};
    reply = exchange(fd, qvbus::encodeRequest(qvbus::QueryUhidStatus, stray, 4));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, qvbus::StatusInvalidParameter);

    // Reports still go to the bus device on the same connection.
    const std::uint8_t key[8] = {0, 0, 0x04, 0, 0, 0, 0, 0};
    reply = exchange(fd, qvbus::encodeRequest(qvbus::IOCTL_SET_KEYBOARD_REPORT, key, 8));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, qvbus::StatusSuccess);
    EXPECT_EQ(sink_.lines.size(), 1u);

    const auto older = host_->ioctl(fd, qvbus::QueryUhidStatus, {});
    EXPECT_EQ(older.status, qvbus::StatusNotImplemented);
    close(fd);
}

TEST(UhidStatus, AnOpenErrorTellsWhatIsWrong) {
    const struct {
        int error;
        qvbus::UhidStatus status;
    } cases[] = {
        {ENOENT, qvbus::UhidStatus::Missing}, {ENODEV, qvbus::UhidStatus::Missing},
        {ENXIO, qvbus::UhidStatus::Missing},  {EACCES, qvbus::UhidStatus::Denied},
        {EPERM, qvbus::UhidStatus::Denied},   {EISDIR, qvbus::UhidStatus::Failed},
        {EBUSY, qvbus::UhidStatus::Failed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kernel_host::uhidStatusOfOpenError(c.error), c.status) << c.error;
}

TEST_F(BusServerTest, ALiveServerKeepsItsSocket) {
    std::string error;
    EXPECT_FALSE(kernel_host::BusServer::listen(*host_, path_, &error));
    EXPECT_NE(error.find("another kernel host"), std::string::npos);
}

} // namespace

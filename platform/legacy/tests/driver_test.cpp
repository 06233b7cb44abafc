// The legacy driver against a fake transport: how an I/O control becomes a control transfer,
// how a transfer's end becomes a system error code, and the life of a request.

#include "legacy/driver.h"

#include "tavlo/clock.h"
#include "win/errors.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace legacy;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Records every call. openKeypad always gives id 100 + n, whatever openOutcome is. wait hands out
// the queued end once the clock reaches endsAtMs, first sleeping for at most the wait's bound, and
// it hands out each end only once.
class FakeTransport final : public Transport {
public:
    struct Sent {
        std::uint32_t id;
        SetupPacket setup;
        Bytes data;
    };
    Outcome openOutcome = Outcome::Done;
    Outcome submitOutcome = Outcome::Done;
    std::vector<int> opened;
    std::vector<std::uint32_t> closed, cancelled;
    std::vector<Sent> sent;
    // The end of the transfer on its way and when it comes.
    std::optional<Completion> end;
    std::int64_t endsAtMs = 0;

    std::optional<std::vector<std::string>> hidUsbDevices() override { return std::nullopt; }
    Outcome openKeypad(int n, std::uint32_t& id) override {
        opened.push_back(n);
        id = 100 + static_cast<std::uint32_t>(n);
        return openOutcome;
    }
    void closeKeypad(std::uint32_t id) override { closed.push_back(id); }
    Outcome submit(std::uint32_t id, const SetupPacket& setup,
                   std::span<const std::uint8_t> data) override {
        sent.push_back({id, setup, Bytes(data.begin(), data.end())});
        return submitOutcome;
    }
    std::optional<Completion> wait(std::uint32_t, int ms) override {
        // Sleeping moves the test's virtual clock, which is why the clock reads 200 after a 200 ms
        // wait.
        if (end && tavlo::nowMs() < endsAtMs && ms > 0)
            tavlo::sleepMs(std::min<std::int64_t>(ms, endsAtMs - tavlo::nowMs()));
        if (!end || tavlo::nowMs() < endsAtMs)
            return std::nullopt;
        auto e = std::move(end);
        end.reset();
        return e;
    }
    void cancel(std::uint32_t id) override { cancelled.push_back(id); }
};

// Members are built in declaration order: the clock is installed before any call, the transport
// exists before the driver that uses it, and keypad 0 (id 100) and one event are ready as device
// and overlapped.hEvent.
class DriverTest : public ::testing::Test {
protected:
    tavlo::VirtualClock clock;
    tavlo::ScopedClock scopedClock{clock};
    FakeTransport transport;
    Driver driver{transport};
    Handle device = driver.CreateFile("\\\\.\\D2ovir0", nullptr);
    Handle event = driver.CreateEvent(nullptr);
    // Only hEvent matters to the driver; the other fields are zero.
    Overlapped overlapped{0, 0, event};

    std::uint32_t control(const Bytes& input, std::size_t outputSize) {
        Bytes output(outputSize);
        return driver.DeviceIoControl(device, IOCTL_LEGACY_VENDOR_REQUEST, input, output,
                                      overlapped);
    }
};

// Each case uses its own Driver on the shared transport, so an earlier pending request cannot make
// later cases Busy. The fixture's event is unknown to that driver, so no event is rebound.
TEST_F(DriverTest, AVendorRequestBecomesTheControlTransferItsSetupPacketDescribes) {
    struct Case {
        const char* what;
        Bytes input;
        std::size_t outputSize;
        std::uint32_t result;
        SetupPacket setup; // when sent
        Bytes data;
    };
    // The first case has seven bytes; the missing high byte is read as zero, giving length 7.
    const Case cases[] = {
        {"probe: its length's high byte is missing",
         {0xC2, 0x03, 0x00, 0x00, 0x00, 0x00, 0x07},
         7,
         win::ERROR_IO_PENDING,
         {0xC2, 0x03, 0, 0, 7},
         {}},
        {"get state",
         {0xC2, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00},
         5,
         win::ERROR_IO_PENDING,
         {0xC2, 0x09, 0, 0, 5},
         {}},
        {"set state with its data stage",
         {0x42, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x08, 0x11, 0x22, 0x33, 0x44},
         0,
         win::ERROR_IO_PENDING,
         {0x42, 0x09, 0, 0, 5},
         {0x08, 0x11, 0x22, 0x33, 0x44}},
        {"value, index and length are little-endian",
         {0xC0, 0x10, 0x34, 0x12, 0x78, 0x56, 0x02, 0x01},
         0x102,
         win::ERROR_IO_PENDING,
         {0xC0, 0x10, 0x1234, 0x5678, 0x102},
         {}},
        {"empty input", {}, 8, win::ERROR_INVALID_PARAMETER, {}, {}},
        {"a standard request (get descriptor)",
         {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00},
         18,
         win::ERROR_INVALID_PARAMETER,
         {},
         {}},
        {"a class request (set report)",
         {0x21, 0x09, 0x00, 0x02, 0x00, 0x00, 0x01, 0x00, 0xFF},
         0,
         win::ERROR_INVALID_PARAMETER,
         {},
         {}},
        {"data stage shorter than its length",
         {0x42, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x08, 0x11},
         0,
         win::ERROR_INVALID_PARAMETER,
         {},
         {}},
        {"data stage longer than its length",
         {0x42, 0x09, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x08, 0x11},
         0,
         win::ERROR_INVALID_PARAMETER,
         {},
         {}},
        {"a device-to-host request with a data stage",
         {0xC2, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x01},
         5,
         win::ERROR_INVALID_PARAMETER,
         {},
         {}},
        {"output shorter than the answer asked for",
         {0xC2, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00},
         4,
         win::ERROR_INSUFFICIENT_BUFFER,
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        transport.sent.clear();
        Driver fresh(transport);
        Handle h = fresh.CreateFile("\\\\.\\D2ovir0", nullptr);
        Bytes output(c.outputSize);
        EXPECT_EQ(
            fresh.DeviceIoControl(h, IOCTL_LEGACY_VENDOR_REQUEST, c.input, output, overlapped),
            c.result);
        // A refused request must never reach the transport.
        if (c.result != win::ERROR_IO_PENDING) {
            EXPECT_TRUE(transport.sent.empty());
            continue;
        }
        ASSERT_EQ(transport.sent.size(), 1u);
        EXPECT_EQ(transport.sent[0].setup, c.setup);
        EXPECT_EQ(transport.sent[0].data, c.data);
    }
}

// Each outcome is checked twice, as a refused submit and as the end of a submitted transfer, and
// both must give the same code. bytes is 0 because the end carries no data.
TEST_F(DriverTest, HowATransferEndsBecomesASystemErrorCode) {
    struct Case {
        Outcome outcome;
        std::uint32_t code;
    };
    // The expected numbers are the codes errorCode gives, with Stall and Other sharing the general
    // failure code, and Cancelled and Interrupted sharing one.
    const Case cases[] = {
        {Outcome::Timeout, 170},     {Outcome::Busy, 170},        {Outcome::Access, 5},
        {Outcome::NotFound, 6},      {Outcome::NoDevice, 1784},   {Outcome::Stall, 31},
        {Outcome::Other, 31},        {Outcome::Overflow, 234},    {Outcome::Io, 1117},
        {Outcome::Cancelled, 995},   {Outcome::Interrupted, 995}, {Outcome::NoMemory, 8},
        {Outcome::InvalidParam, 87}, {Outcome::NotSupported, 50},
    };
    const Bytes getState = {0xC2, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(outcomeName(c.outcome));
        // Refused when sent...
        transport.submitOutcome = c.outcome;
        EXPECT_EQ(control(getState, 5), c.code);
        // ...or ended so after it went.
        transport.submitOutcome = Outcome::Done;
        // The refused submit above left the device free, so this request is accepted.
        ASSERT_EQ(control(getState, 5), win::ERROR_IO_PENDING);
        transport.end = Completion{c.outcome, {}};
        // endsAtMs is 0, so the fake's end is ready at once.
        ASSERT_EQ(driver.WaitForEvent(event, 200, nullptr), WaitResult::Signalled);
        Bytes output(5);
        std::uint32_t bytes = 99;
        EXPECT_EQ(driver.GetOverlappedResult(device, output, &bytes), c.code);
        EXPECT_EQ(bytes, 0u);
    }
}

// A keypad of -1 means the transport must not be asked at all, as for every malformed name.
TEST_F(DriverTest, NamesOpenTheNthKeypadAndNothingElse) {
    struct Case {
        const char* name;
        Outcome transport;
        int keypad; // -1: not asked for
        std::uint32_t error;
    };
    const Case cases[] = {
        {"\\\\.\\D2ovir0", Outcome::Done, 0, 0},
        {"\\\\.\\D2ovir9", Outcome::Done, 9, 0},
        {"\\\\.\\D2ovir3", Outcome::NotFound, 3, win::ERROR_FILE_NOT_FOUND},
        {"\\\\.\\D2ovir3", Outcome::NoDevice, 3, win::ERROR_FILE_NOT_FOUND},
        {"\\\\.\\D2ovir1", Outcome::Access, 1, win::ERROR_ACCESS_DENIED},
        {"\\\\.\\D2ovir", Outcome::Done, -1, win::ERROR_FILE_NOT_FOUND},
        {"\\\\.\\D2ovirx", Outcome::Done, -1, win::ERROR_FILE_NOT_FOUND},
        {"\\\\.\\D2ovir-1", Outcome::Done, -1, win::ERROR_FILE_NOT_FOUND},
        {"\\\\.\\D2ovir1 ", Outcome::Done, -1, win::ERROR_FILE_NOT_FOUND},
        {"D2ovir0", Outcome::Done, -1, win::ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport.opened.clear();
        transport.openOutcome = c.transport;
        std::uint32_t error = 0;
        const Handle h = driver.CreateFile(c.name, &error);
        EXPECT_EQ(h == InvalidHandle, c.error != 0);
        EXPECT_EQ(error, c.error);
        // Only a well-formed name reaches openKeypad, with its number.
        EXPECT_EQ(transport.opened, c.keypad < 0 ? std::vector<int>{} : std::vector<int>{c.keypad});
    }
}

// Follows one request from submission through a late end, a manual-reset event, truncation to the
// asked length, then cancelling, closing and freeing the event.
TEST_F(DriverTest, ARequestEndsOnceAndItsAnswerGoesOnlyToWhoCollectsIt) {
    const Bytes getState = {0xC2, 0x09, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00};
    ASSERT_EQ(control(getState, 5), win::ERROR_IO_PENDING);
    // One request at a time on a handle; other codes and closed handles are refused.
    EXPECT_EQ(control(getState, 5), win::ERROR_BUSY);
    Bytes out(5);
    // The device is busy, yet the unknown code is refused first, because the code check comes
    // before the busy check.
    EXPECT_EQ(driver.DeviceIoControl(device, 0xB2004, getState, out, overlapped),
              win::ERROR_INVALID_FUNCTION);
    EXPECT_EQ(driver.DeviceIoControl(InvalidHandle, IOCTL_LEGACY_VENDOR_REQUEST, getState, out,
                                     overlapped),
              win::ERROR_INVALID_HANDLE);

    // The keypad answers late: the wait gives up at its bound, then sees the end.
    transport.end = Completion{Outcome::Done, {4, 1, 2, 3, 4, 0xEE}};
    transport.endsAtMs = 300;
    // The fake sleeps the full 200 ms on the virtual clock, short of the 300 ms end.
    EXPECT_EQ(driver.WaitForEvent(event, 200, nullptr), WaitResult::Timeout);
    EXPECT_EQ(clock.nowMs(), 200);
    clock.advance(100);
    // With ms 0 nothing sleeps; the end is due now, so collect signals the event.
    EXPECT_EQ(driver.WaitForEvent(event, 0, nullptr), WaitResult::Signalled);
    EXPECT_EQ(driver.WaitForEvent(event, 0, nullptr), WaitResult::Signalled); // manual reset
    std::uint32_t bytes = 0;
    // Zero is the success code errorCode gives for Done.
    EXPECT_EQ(driver.GetOverlappedResult(device, out, &bytes), 0u);
    EXPECT_EQ(bytes, 5u); // no more than was asked for
    EXPECT_EQ(out, (Bytes{4, 1, 2, 3, 4}));
    driver.ResetEvent(event);
    // After the reset nothing is pending on the device, so the wait sleeps 50 ms and times out.
    EXPECT_EQ(driver.WaitForEvent(event, 50, nullptr), WaitResult::Timeout);

    // Cancelling and closing reach the keypad; an event nobody will signal times out.
    ASSERT_EQ(control(getState, 5), win::ERROR_IO_PENDING);
    // No end is queued, so the request stays on its way after the cancel.
    driver.CancelIo(device);
    EXPECT_EQ(transport.cancelled, std::vector<std::uint32_t>{100});
    driver.CloseHandle(device);
    EXPECT_EQ(transport.closed, std::vector<std::uint32_t>{100});
    // Closing unbound the event, so the wait only sleeps.
    EXPECT_EQ(driver.WaitForEvent(event, 200, nullptr), WaitResult::Timeout);
    std::uint32_t error = 0;
    driver.CloseEvent(event);
    // A freed event is unknown, so the wait fails with an invalid-handle error.
    EXPECT_EQ(driver.WaitForEvent(event, 0, &error), WaitResult::Failed);
    EXPECT_EQ(error, win::ERROR_INVALID_HANDLE);
}

} // namespace

// The virtual HID devices end to end inside one kernel: report requests to the bus device, the
// bus's children, the minidrivers and the HID class, on virtual time.

#include "hidclass/hidclass.h"
#include "hidclass/hidport.h"
#include "kernel_host/kernel_host.h"
#include "qvbus/hid_pdo.h"
#include "qvbus/qvbus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kernel;
using Bytes = std::vector<std::uint8_t>;

namespace {

const char* const Installation = "ROOT\\QVBUS QvBus\n"
                                 "QVBUS\\VID_0D9A&PID_0024 QvJoy\n"
                                 "QVBUS\\VID_0D9A&PID_0022 QvMou\n"
                                 "QVBUS\\VID_0D9A&PID_0021 QvKbd\n";
// Without the keyboard's and the mouse's minidrivers their children stay raw, and a test
// sends the reads itself.
const char* const JoystickOnly = "ROOT\\QVBUS QvBus\n"
                                 "QVBUS\\VID_0D9A&PID_0024 QvJoy\n";

const Bytes Neutral = {0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00, 0x00};
const Bytes KeyA = {0, 0, 0x04, 0, 0, 0, 0, 0};
const Bytes NoKey = Bytes(8, 0);

struct Entry {
    std::int64_t ms;
    std::string kind;
    Bytes bytes;
};

class RecordingSink : public hidclass::ReportSink {
public:
    void deviceStarted(const hidclass::HidDevice& d) override { started.push_back(d); }
    void inputReport(const hidclass::HidDevice& d, std::span<const std::uint8_t> r,
                     std::int64_t ms) override {
        entries.push_back({ms, d.kind, Bytes(r.begin(), r.end())});
    }
    std::vector<Entry> of(const std::string& kind) const {
        std::vector<Entry> out;
        for (const auto& e : entries)
            if (e.kind == kind)
                out.push_back(e);
        return out;
    }
    std::vector<hidclass::HidDevice> started;
    std::vector<Entry> entries;
};

// A booted kernel with the bus and the drivers the installation text binds.
class VirtualHid : public testing::Test {
protected:
    void boot(const char* installation = Installation) {
        kernel_host::RegisterDriverModules();
        host_ = std::make_unique<kernel_host::KernelHost>(
            *kernel_host::InstallationInfo::parse(installation));
        host_->setSinks({&sink_});
        std::string error;
        ASSERT_TRUE(host_->boot(0, &error)) << error;
    }
    void TearDown() override {
        if (host_) {
            EXPECT_EQ(host_->teardown(), std::vector<std::string>{});
        }
    }
    std::uint32_t send(std::uint32_t code, const Bytes& report) {
        return host_->ioctl(1, code, report).status;
    }
    std::uint32_t key(const Bytes& r) { return send(qvbus::IOCTL_SET_KEYBOARD_REPORT, r); }
    std::uint32_t mouse(const Bytes& r) { return send(qvbus::IOCTL_SET_MOUSE_REPORT, r); }
    std::uint32_t joystick(const Bytes& r) { return send(qvbus::IOCTL_SET_JOYSTICK_REPORT, r); }
    void advanceTo(std::int64_t ms) { host_->advanceTo(ms); }

    Machine& machine() { return host_->machine(); }
    // The bus's child with this index.
    Machine::Node* child(ULONG index) {
        for (Machine::Node* n : machine().children(host_->busNode())) {
            std::u16string instance;
            machine().queryId(n, BusQueryInstanceID, &instance);
            if (instance == (index < 10 ? u"0" : u"") + std::u16string(1, char16_t(u'0' + index)))
                return n;
        }
        return nullptr;
    }
    qvbus::CVirtualHidPdo* pdo(ULONG index) {
        return qvbus::CVirtualHidPdo::FromDevice(machine().pdo(child(index)));
    }
    // A read sent straight to a raw child, as the HID class would.
    Request read(ULONG index, ULONG length) {
        return machine().deviceIoControl(machine().pdo(child(index)), IOCTL_HID_READ_REPORT,
                                         nullptr, 0, length, IRP_MJ_INTERNAL_DEVICE_CONTROL);
    }
    static Bytes got(const Request& r) {
        return Bytes(r->buffer.begin(), r->buffer.begin() + std::ptrdiff_t(r->information));
    }

    RecordingSink sink_;
    std::unique_ptr<kernel_host::KernelHost> host_;
};

TEST_F(VirtualHid, TheClassStartsAllThreeDevicesFromTheirDescriptors) {
    boot();
    ASSERT_EQ(sink_.started.size(), 3u);
    std::map<std::string, hidclass::DeviceState> byKind;
    for (const auto& d : hidclass::Devices())
        byKind[d.device.kind] = d;
    ASSERT_EQ(byKind.size(), 3u);
    EXPECT_EQ(byKind["keyboard"].device.productId, 0x21);
    EXPECT_EQ(byKind["keyboard"].device.name, "Corvany Virtual HID Keyboard");
    EXPECT_EQ(byKind["keyboard"].parsed.inputReportLength(), 8u);
    EXPECT_FALSE(byKind["keyboard"].polled);
    EXPECT_EQ(byKind["mouse"].device.productId, 0x22);
    EXPECT_EQ(byKind["mouse"].parsed.inputReportLength(), 4u);
    EXPECT_TRUE(byKind["mouse"].polled);
    EXPECT_EQ(byKind["joystick"].device.productId, 0x24);
    EXPECT_EQ(byKind["joystick"].device.vendorId, 0x0D9A);
    EXPECT_EQ(byKind["joystick"].device.versionNumber, 0x0100);
    EXPECT_EQ(byKind["joystick"].parsed.inputReportLength(), 8u);
}

TEST_F(VirtualHid, FirstReadsJoystickNeutralAtOnceKeyboardHeld) {
    boot();
    advanceTo(10);
    auto joy = sink_.of("joystick");
    ASSERT_FALSE(joy.empty());
    EXPECT_EQ(joy[0].bytes, Neutral);
    EXPECT_TRUE(sink_.of("keyboard").empty());
    EXPECT_NE(pdo(0)->PendingRead(), nullptr); // the keyboard's read waits in its child

    // A joystick report is seen at the next poll, not before.
    Bytes pushed = Neutral;
    pushed[0] = 0xFF;
    EXPECT_EQ(joystick(pushed), 0u);
    EXPECT_EQ(sink_.of("joystick").back().bytes, Neutral);
    advanceTo(20);
    EXPECT_EQ(sink_.of("joystick").back().bytes, pushed);
}

// Idle, nothing is due: the joystick's polls stop once they find the same report twice, the
// mouse's once its read waits in the child. New input wakes them; no timer fires early.
TEST_F(VirtualHid, PolledDevicesGoQuietUntilNewInputAndTheNextDueTimeIsExact) {
    boot();
    advanceTo(20);
    EXPECT_EQ(host_->nextDueMs(), std::nullopt);
    const auto polls = sink_.of("joystick").size();
    advanceTo(5000);
    EXPECT_EQ(sink_.of("joystick").size(), polls);

    advanceTo(5005);
    Bytes pushed = Neutral;
    pushed[1] = 0x00;
    joystick(pushed);
    EXPECT_EQ(host_->nextDueMs(), 5015);
    advanceTo(5014);
    EXPECT_EQ(sink_.of("joystick").back().bytes, Neutral);
    advanceTo(5015);
    EXPECT_EQ(sink_.of("joystick").back().bytes, pushed);
    advanceTo(5025);
    EXPECT_EQ(host_->nextDueMs(), std::nullopt);

    // A key's release timer: due a second after the report, not a millisecond sooner.
    key(KeyA);
    advanceTo(5035); // the poll the request woke
    EXPECT_EQ(host_->nextDueMs(), 6025);
    advanceTo(6024);
    EXPECT_EQ(sink_.of("keyboard").back().bytes, KeyA);
    advanceTo(6025);
    EXPECT_EQ(sink_.of("keyboard").back().bytes, NoKey);
    EXPECT_EQ(host_->nextDueMs(), std::nullopt);
}

TEST_F(VirtualHid, AKeyReportReachesTheHeldReadAtOnceAndIsReleasedOneSecondLater) {
    boot();
    advanceTo(100);
    EXPECT_EQ(key(KeyA), 0u);
    auto kb = sink_.of("keyboard");
    ASSERT_EQ(kb.size(), 1u);
    EXPECT_EQ(kb[0].ms, 100);
    EXPECT_EQ(kb[0].bytes, KeyA);
    // The class has its next read waiting again.
    advanceTo(1099);
    EXPECT_EQ(sink_.of("keyboard").size(), 1u);
    EXPECT_NE(pdo(0)->PendingRead(), nullptr);
    advanceTo(1100);
    kb = sink_.of("keyboard");
    ASSERT_EQ(kb.size(), 2u);
    EXPECT_EQ(kb[1].ms, 1100);
    EXPECT_EQ(kb[1].bytes, NoKey);
    advanceTo(5000);
    EXPECT_EQ(sink_.of("keyboard").size(), 2u);
}

TEST_F(VirtualHid, ReportsKeepTheKeyDownAndTheAllZeroReportCancelsTheTimer) {
    boot();
    for (int t = 0; t <= 900; t += 300) {
        advanceTo(t);
        key(KeyA);
    }
    advanceTo(1899);
    EXPECT_EQ(sink_.of("keyboard").back().bytes, KeyA);
    key(NoKey);
    const auto count = sink_.of("keyboard").size();
    EXPECT_EQ(sink_.of("keyboard").back().bytes, NoKey);
    advanceTo(5000);
    EXPECT_EQ(sink_.of("keyboard").size(), count);
}

TEST_F(VirtualHid, AMouseReportGoesToTheWaitingReadAndOnlyTheNewestWaitsForTheNext) {
    boot();
    advanceTo(10); // the first poll's read waits in the mouse child
    const auto before = sink_.of("mouse").size();
    EXPECT_EQ(mouse({0x00, 0x05, 0x00, 0x00}), 0u);
    EXPECT_EQ(mouse({0x00, 0x00, 0x05, 0x00}), 0u);
    EXPECT_EQ(mouse({0x01, 0x00, 0xFB, 0x00}), 0u);
    auto m = sink_.of("mouse");
    ASSERT_EQ(m.size(), before + 1);
    EXPECT_EQ(m.back().bytes, (Bytes{0x00, 0x05, 0x00, 0x00}));
    advanceTo(20);
    m = sink_.of("mouse");
    ASSERT_EQ(m.size(), before + 2);
    EXPECT_EQ(m.back().bytes, (Bytes{0x01, 0x00, 0xFB, 0x00}));
    // A button held by a silent manager is let go a second after the report was read.
    advanceTo(1019);
    EXPECT_EQ(sink_.of("mouse").back().bytes, (Bytes{0x01, 0x00, 0xFB, 0x00}));
    advanceTo(1020);
    EXPECT_EQ(sink_.of("mouse").back().bytes, Bytes(4, 0));
}

TEST_F(VirtualHid, AMouseReadThatFindsTheLockBusyRepeatsTheButtonsButNoMovement) {
    boot(JoystickOnly);
    mouse({0x01, 0x05, 0xFB, 0x01});
    EXPECT_EQ(got(read(1, 4)), (Bytes{0x01, 0x05, 0xFB, 0x01}));
    machine().failTryLocks(1);
    Request busy = read(1, 4);
    ASSERT_TRUE(busy->completed);
    EXPECT_EQ(busy->status, STATUS_SUCCESS);
    EXPECT_EQ(got(busy), (Bytes{0x01, 0x00, 0x00, 0x00}));
}

TEST_F(VirtualHid, AKeyboardReadThatFindsTheLockBusyGetsTheLastReport) {
    boot(JoystickOnly);
    key(KeyA);
    EXPECT_EQ(got(read(0, 8)), KeyA);
    machine().failTryLocks(1);
    EXPECT_EQ(got(read(0, 8)), KeyA);
    // ... and a busy joystick read its last report too.
    machine().failTryLocks(1);
    EXPECT_EQ(got(read(2, 8)), Neutral);
}

TEST_F(VirtualHid, AReleaseTimerThatFindsTheLockBusyTriesAgain) {
    boot();
    key(KeyA);
    advanceTo(999);
    machine().failTryLocks(1); // the timer's try at 1000
    advanceTo(1999);
    EXPECT_EQ(sink_.of("keyboard").back().bytes, KeyA);
    advanceTo(2000);
    EXPECT_EQ(sink_.of("keyboard").back().bytes, NoKey);
}

TEST_F(VirtualHid, AfterShutdownReportsAndReadsAreRefusedAndNoTimerFires) {
    boot();
    key(KeyA);
    advanceTo(500);
    const auto keyboardReports = sink_.of("keyboard").size();
    host_->shutdown();
    EXPECT_EQ(pdo(0)->PendingRead(), nullptr); // the held read was completed
    EXPECT_EQ(key(NoKey), std::uint32_t(STATUS_DEVICE_NOT_READY));
    const auto joystickReports = sink_.of("joystick").size();
    advanceTo(5000);
    EXPECT_EQ(sink_.of("keyboard").size(), keyboardReports);
    EXPECT_EQ(sink_.of("joystick").size(), joystickReports);
    bool failures = false;
    for (const auto& d : hidclass::Devices())
        failures = failures || d.failedReads > 0;
    EXPECT_TRUE(failures);
}

TEST_F(VirtualHid, ATimerDueAtTheShutdownNeverRunsOnTheFreedReport) {
    boot();
    key(KeyA);
    advanceTo(999);
    host_->shutdown();
    advanceTo(3000); // under the sanitizers a write to the freed report would show here
    EXPECT_EQ(sink_.of("keyboard").back().bytes, KeyA);
}

struct IdentityCase {
    ULONG index;
    std::u16string deviceId, hardwareIds, instanceId, description;
};

TEST_F(VirtualHid, EachChildIdentifiesItself) {
    boot(JoystickOnly);
    const IdentityCase cases[] = {
        {0, u"QVBUS\\VID_0D9A&PID_0021&0", u"QVBUS\\VID_0D9A&PID_0021", u"00",
         u"Corvany Virtual HID Keyboard"},
        {1, u"QVBUS\\VID_0D9A&PID_0022&1", u"QVBUS\\VID_0D9A&PID_0022", u"01",
         u"Corvany Virtual HID Mouse"},
        {2, u"QVBUS\\VID_0D9A&PID_0024&2", u"QVBUS\\VID_0D9A&PID_0024", u"02",
         u"Corvany Virtual HID Joystick"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        Machine::Node* n = child(c.index);
        ASSERT_NE(n, nullptr);
        std::u16string text;
        EXPECT_EQ(machine().queryId(n, BusQueryDeviceID, &text), STATUS_SUCCESS);
        EXPECT_EQ(text, c.deviceId);
        EXPECT_EQ(machine().queryId(n, BusQueryHardwareIDs, &text), STATUS_SUCCESS);
        EXPECT_EQ(text, c.hardwareIds);
        EXPECT_EQ(machine().queryId(n, BusQueryCompatibleIDs, &text), STATUS_UNSUCCESSFUL);
        EXPECT_EQ(machine().queryId(n, BusQueryDeviceSerialNumber, &text), STATUS_NOT_SUPPORTED);
        EXPECT_EQ(machine().queryDeviceText(n, DeviceTextDescription, &text), STATUS_SUCCESS);
        EXPECT_EQ(text, c.description);
        EXPECT_EQ(machine().queryDeviceText(n, DeviceTextLocationInformation, &text),
                  STATUS_SUCCESS);
        EXPECT_EQ(text, u"Tarrowby Farms");
        DEVICE_CAPABILITIES caps;
        EXPECT_EQ(machine().queryCapabilities(n, &caps), STATUS_SUCCESS);
        EXPECT_TRUE(caps.SurpriseRemovalOK);
    }
    // The instance ID was matched by child() itself; the list of hardware IDs ends in two NULs.
    WCHAR* list = nullptr;
    {
        Machine::Node* n = child(1);
        IRP* irp = IoAllocateIrp(machine().pdo(n)->StackSize, FALSE);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        IO_STACK_LOCATION* loc = IoGetNextIrpStackLocation(irp);
        loc->MajorFunction = IRP_MJ_PNP;
        loc->MinorFunction = IRP_MN_QUERY_ID;
        loc->Parameters.QueryId.IdType = BusQueryHardwareIDs;
        IoCallDriver(machine().pdo(n), irp);
        list = reinterpret_cast<WCHAR*>(irp->IoStatus.Information);
        IoFreeIrp(irp);
    }
    ASSERT_NE(list, nullptr);
    const std::u16string expected = u"QVBUS\\VID_0D9A&PID_0022";
    EXPECT_EQ(std::u16string(list), expected);
    EXPECT_EQ(list[expected.size()], 0);
    EXPECT_EQ(list[expected.size() + 1], 0);
    ExFreePool(list);
}

TEST_F(VirtualHid, ReadsOfARawChildGetExactlyTheirReportLength) {
    boot(JoystickOnly);
    struct Row {
        ULONG index, length;
        NTSTATUS status;
    };
    // The keyboard's first read is held; these rows only check the lengths.
    for (const Row& r : {Row{0, 7, STATUS_BUFFER_TOO_SMALL}, Row{1, 3, STATUS_BUFFER_TOO_SMALL},
                         Row{1, 4, STATUS_PENDING}, Row{2, 7, STATUS_BUFFER_TOO_SMALL}}) {
        SCOPED_TRACE(testing::Message() << r.index << "/" << r.length);
        Request q = read(r.index, r.length);
        EXPECT_EQ(q->status, r.status);
        EXPECT_EQ(q->information, 0u);
        if (!q->completed)
            machine().cancel(q);
    }
    Request m = read(1, 4);
    EXPECT_FALSE(m->completed);
    mouse({0x02, 0x01, 0x02, 0x03});
    ASSERT_TRUE(m->completed);
    EXPECT_EQ(m->information, 4u);
    EXPECT_EQ(m->boost, 6);
    EXPECT_EQ(got(m), (Bytes{0x02, 0x01, 0x02, 0x03}));
    EXPECT_EQ(pdo(1)->PendingRead(), nullptr);

    Request j = read(2, 8);
    ASSERT_TRUE(j->completed);
    EXPECT_EQ(got(j), Neutral);
}

TEST_F(VirtualHid, AHeldReadIsNeverReplacedAndIsCompletedWhenCancelled) {
    boot(JoystickOnly);
    Request first = read(0, 8);
    ASSERT_FALSE(first->completed);
    Request second = read(0, 8);
    ASSERT_TRUE(second->completed);
    EXPECT_EQ(second->status, STATUS_DEVICE_BUSY);
    EXPECT_EQ(pdo(0)->PendingRead(), first->irp);

    machine().cancel(first);
    ASSERT_TRUE(first->completed);
    EXPECT_EQ(first->status, STATUS_CANCELLED);
    EXPECT_EQ(pdo(0)->PendingRead(), nullptr);

    // With no read held the report waits for the next read, which takes it at once.
    key(KeyA);
    Request third = read(0, 8);
    ASSERT_TRUE(third->completed);
    EXPECT_EQ(got(third), KeyA);
}

TEST_F(VirtualHid, AHeldReadIsCompletedByShutdownAndByRemoval) {
    boot(JoystickOnly);
    Request keyboard = read(0, 8);
    Request mouseRead = read(1, 4);
    ASSERT_FALSE(keyboard->completed);
    host_->shutdown();
    ASSERT_TRUE(keyboard->completed);
    EXPECT_EQ(keyboard->status, STATUS_DEVICE_NOT_READY);
    ASSERT_TRUE(mouseRead->completed);
    EXPECT_EQ(read(0, 8)->status, STATUS_DEVICE_NOT_READY);
}

// Restarting the bus recreates its children: the old ones go the WDM way (surprise removal,
// then removal: each function device passes it down to the child, which deletes itself, and
// detaches after), also one that was disabled before, which gets its second removal. Teardown
// finds nothing left and no broken rule; the new children work.
TEST_F(VirtualHid, RestartingTheBusTearsTheOldChildrenDownClean) {
    const struct {
        const char* name;
        std::vector<ULONG> disabled; // children removed while the bus reports them
    } cases[] = {{"all running", {}}, {"joystick disabled", {2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boot();
        for (ULONG index : c.disabled)
            ASSERT_EQ(machine().remove(child(index)), STATUS_SUCCESS);
        ASSERT_EQ(machine().stop(host_->busNode()), STATUS_SUCCESS);
        ASSERT_EQ(machine().start(host_->busNode()), STATUS_SUCCESS);
        EXPECT_THAT(machine().faults(), testing::IsEmpty());

        ASSERT_EQ(machine().children(host_->busNode()).size(), 3u);
        for (Machine::Node* n : machine().children(host_->busNode()))
            EXPECT_TRUE(machine().started(n));
        EXPECT_EQ(hidclass::Devices().size(), 3u);
        const auto before = sink_.of("keyboard").size();
        EXPECT_EQ(key(KeyA), 0u);
        ASSERT_EQ(sink_.of("keyboard").size(), before + 1);
        EXPECT_EQ(sink_.of("keyboard").back().bytes, KeyA);

        EXPECT_EQ(host_->teardown(), std::vector<std::string>{});
        host_.reset();
    }
}

TEST_F(VirtualHid, RemovingTheBusCompletesAHeldRead) {
    boot(JoystickOnly);
    Request keyboard = read(0, 8);
    ASSERT_FALSE(keyboard->completed);
    EXPECT_EQ(machine().remove(host_->busNode()), STATUS_SUCCESS);
    ASSERT_TRUE(keyboard->completed);
    EXPECT_EQ(keyboard->status, STATUS_DELETE_PENDING);
}

} // namespace

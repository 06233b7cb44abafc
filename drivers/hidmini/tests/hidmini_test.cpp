// The minidriver alone, per build: its answers to the HID class's requests and what it passes
// down to the device below it (a stub that records and answers as a test scripts it).

#include "hidmini/descriptors.h"
#include "hidmini/hidmini.h"
#include "kernel/machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace kernel;
using Bytes = std::vector<UCHAR>;

namespace {

// The device below the minidriver.
struct Lower {
    // Every request that reaches the stub, in order: its major function with the control code for
    // internal device control, or with the minor function otherwise. The members are static
    // because the dispatch routine is a plain function pointer, so SetUp must reset them before
    // each test.
    static inline std::vector<std::pair<UCHAR, ULONG>> seen; // major, minor or control code
    // The status the stub completes each request with, whether it completes it at once or through
    // the deferred call.
    static inline NTSTATUS status = STATUS_SUCCESS;
    static inline bool async = false;
    // A single deferred-call object, initialized again on each pended request, so only one request
    // can be held by the stub at a time.
    static inline KDPC dpc;

    // Takes the request from the deferred context given to KeInitializeDpc and completes it with
    // the status set when it runs, not when it was queued.
    static void CompleteLater(KDPC*, PVOID irp, PVOID, PVOID) {
        auto* i = static_cast<IRP*>(irp);
        i->IoStatus.Status = status;
        IoCompleteRequest(i, IO_NO_INCREMENT);
    }
    // Records the request, then either completes it on the spot with the scripted status or marks
    // it pending and queues it.
    static NTSTATUS Dispatch(DEVICE_OBJECT*, IRP* irp) {
        IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
        const bool control = loc->MajorFunction == IRP_MJ_INTERNAL_DEVICE_CONTROL;
        seen.push_back({loc->MajorFunction, control ? loc->Parameters.DeviceIoControl.IoControlCode
                                                    : loc->MinorFunction});
        if (async) {
            // Pended, and completed by a deferred call: the completion comes from below,
            // with the request's pending-returned flag set.
            IoMarkIrpPending(irp);
            KeInitializeDpc(&dpc, CompleteLater, irp);
            KIRQL old;
            // The deferred call is queued with the IRQL raised, as a real one is, so the
            // completion arrives apart from this routine's own return of STATUS_PENDING.
            KeRaiseIrql(DISPATCH_LEVEL, &old);
            KeInsertQueueDpc(&dpc, irp, nullptr);
            KeLowerIrql(old);
            return STATUS_PENDING;
        }
        irp->IoStatus.Status = status;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return status;
    }
    // Points every major function at Dispatch, so anything the minidriver passes down is recorded
    // and answered.
    static NTSTATUS Entry(DRIVER_OBJECT* driver, PUNICODE_STRING) {
        for (auto& f : driver->MajorFunction)
            f = Dispatch;
        return STATUS_SUCCESS;
    }
};

// One row per build: its entry points and the values the answers are checked against, kept apart
// from the build's own data.
struct Build {
    const char* name;
    PDRIVER_INITIALIZE entry;
    PDRIVER_ADD_DEVICE addDevice;
    PDRIVER_DISPATCH pnp;
    const hidmini::BuildData* data;
    USHORT productId;
    const UCHAR* descriptor;
    USHORT descriptorLength;
};

// The report descriptor lengths 70 and 52 match the array sizes in descriptors.h; the attribute
// test compares ProductID against each row's product id.
const Build Builds[] = {
    {"QvJoy", qvjoy::DriverEntry, qvjoy::HidMiniAddDevice, qvjoy::HidMiniDispatchPnp, &qvjoy::Build,
     0x24, hidmini::JoystickReportDescriptor.data(), 70},
    {"QvMou", qvmou::DriverEntry, qvmou::HidMiniAddDevice, qvmou::HidMiniDispatchPnp, &qvmou::Build,
     0x22, hidmini::MouseReportDescriptor.data(), 52},
    {"QvKbd", qvkbd::DriverEntry, qvkbd::HidMiniAddDevice, qvkbd::HidMiniDispatchPnp, &qvkbd::Build,
     0x21, hidmini::KeyboardReportDescriptor.data(),
     USHORT(hidmini::KeyboardReportDescriptor.size())},
};

// The minidriver's device above the stub, without the class in front of it.
class Minidriver : public testing::TestWithParam<Build> {
protected:
    // The stub is loaded before the minidriver so its device exists to stack under. The
    // minidriver's PnP routine is installed by hand because its driver object may carry the
    // class's routine instead.
    void SetUp() override {
        Lower::seen.clear();
        Lower::status = STATUS_SUCCESS;
        Lower::async = false;
        // Static, so one module object serves every test; each fixture's fresh Machine loads it
        // again.
        static DriverModule lowerModule{"LowerStub", Lower::Entry, {}};
        ASSERT_EQ(machine_.loadDriver(lowerModule), STATUS_SUCCESS);
        DriverModule module{GetParam().name, GetParam().entry, {}};
        ASSERT_EQ(machine_.loadDriver(module), STATUS_SUCCESS);
        DRIVER_OBJECT* mini = machine_.driver(GetParam().name);
        // The minidriver on its own: its Plug and Play routine, not the class's in front.
        mini->MajorFunction[IRP_MJ_PNP] = GetParam().pnp;

        ASSERT_EQ(
            IoCreateDevice(machine_.driver("LowerStub"), 0, nullptr, 0x8200, 0, FALSE, &lower_),
            STATUS_SUCCESS);
        // The stub has no AddDevice to clear the initializing flag, so it is cleared here.
        lower_->Flags &= ~DO_DEVICE_INITIALIZING;
        // The extension holds the class's part followed by the minidriver's, so
        // GET_MINIDRIVER_DEVICE_EXTENSION finds the minidriver's part at the offset set a few
        // lines below.
        ASSERT_EQ(IoCreateDevice(
                      mini, sizeof(HID_DEVICE_EXTENSION) + sizeof(hidmini::MiniDeviceExtension),
                      nullptr, FILE_DEVICE_KEYBOARD, 0, FALSE, &fdo_),
                  STATUS_SUCCESS);
        auto* ext = GetHidDeviceExtension(fdo_);
        ext->PhysicalDeviceObject = lower_;
        // GET_NEXT_DEVICE_OBJECT reads this field, so every pass-down reaches the stub.
        ext->NextDeviceObject = IoAttachDeviceToDeviceStack(fdo_, lower_);
        ext->MiniDeviceExtension = reinterpret_cast<UCHAR*>(ext) + sizeof(HID_DEVICE_EXTENSION);
        ASSERT_EQ(GetParam().addDevice(mini, fdo_), STATUS_SUCCESS);
        EXPECT_FALSE(fdo_->Flags & DO_DEVICE_INITIALIZING);
    }
    // The FDO is detached before either device is deleted; Machine::teardown lists whatever is
    // left over, and the test expects that list to be empty.
    void TearDown() override {
        IoDetachDevice(lower_);
        IoDeleteDevice(fdo_);
        IoDeleteDevice(lower_);
        EXPECT_EQ(machine_.teardown(), std::vector<std::string>{});
    }

    hidmini::MiniDeviceExtension* ext() {
        return static_cast<hidmini::MiniDeviceExtension*>(GET_MINIDRIVER_DEVICE_EXTENSION(fdo_));
    }
    Request internal(ULONG code, ULONG length, const void* input = nullptr, ULONG inputLength = 0) {
        return machine_.deviceIoControl(fdo_, code, input, inputLength, length,
                                        IRP_MJ_INTERNAL_DEVICE_CONTROL);
    }
    // Fills the next stack location because IoCallDriver advances to it. The power fields are set
    // for every call, but the PnP minors used here do not read them. The status starts as
    // STATUS_NOT_SUPPORTED, so a handler that leaves it untouched can be spotted.
    NTSTATUS pnp(UCHAR major, UCHAR minor, POWER_STATE state = {}) {
        IRP* irp = IoAllocateIrp(fdo_->StackSize, FALSE);
        irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
        IO_STACK_LOCATION* loc = IoGetNextIrpStackLocation(irp);
        loc->MajorFunction = major;
        loc->MinorFunction = minor;
        loc->Parameters.Power.Type = DevicePowerState;
        loc->Parameters.Power.State = state;
        // Kept until the call returns, so the kernel can check the pending mark against it.
        const NTSTATUS status = IoCallDriver(fdo_, irp);
        IoFreeIrp(irp);
        return status;
    }
    NTSTATUS start() { return pnp(IRP_MJ_PNP, IRP_MN_START_DEVICE); }

    Machine machine_;
    DEVICE_OBJECT* lower_ = nullptr;
    DEVICE_OBJECT* fdo_ = nullptr;
};

// Each request is sent once one byte short and once exactly long enough. A short buffer yields 0
// information because the minidriver clears Information before answering. A boost of 6 is
// IO_KEYBOARD_INCREMENT.
TEST_P(Minidriver, AnswersDescriptorAndAttributeRequestsFromItsData) {
    const Build& b = GetParam();
    // Built by hand the same way HidDescriptorFor builds it. For QvJoy the length 70 gives the
    // last two bytes 0x46 and 0x00.
    const Bytes hidDescriptor = {0x09,
                                 0x21,
                                 0x00,
                                 0x01,
                                 0x00,
                                 0x01,
                                 0x22,
                                 UCHAR(b.descriptorLength & 0xFF),
                                 UCHAR(b.descriptorLength >> 8)};
    struct Row {
        ULONG code, length;
        NTSTATUS status;
        ULONG information;
    };
    // The attributes are 32 bytes: a ULONG size, three USHORTs and eleven reserved USHORTs.
    const Row rows[] = {
        {IOCTL_HID_GET_DEVICE_DESCRIPTOR, 8, STATUS_BUFFER_TOO_SMALL, 0},
        {IOCTL_HID_GET_DEVICE_DESCRIPTOR, 9, STATUS_SUCCESS, 9},
        {IOCTL_HID_GET_REPORT_DESCRIPTOR, ULONG(b.descriptorLength - 1), STATUS_BUFFER_TOO_SMALL,
         0},
        {IOCTL_HID_GET_REPORT_DESCRIPTOR, b.descriptorLength, STATUS_SUCCESS, b.descriptorLength},
        {IOCTL_HID_GET_DEVICE_ATTRIBUTES, 31, STATUS_BUFFER_TOO_SMALL, 0},
        {IOCTL_HID_GET_DEVICE_ATTRIBUTES, 32, STATUS_SUCCESS, 32},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.code << std::dec << "/" << r.length);
        Request q = internal(r.code, r.length);
        ASSERT_TRUE(q->completed);
        EXPECT_EQ(q->status, r.status);
        EXPECT_EQ(q->information, r.information);
        EXPECT_EQ(q->boost, 6);
        if (r.status != STATUS_SUCCESS)
            continue;
        if (r.code == IOCTL_HID_GET_DEVICE_DESCRIPTOR) {
            EXPECT_EQ(Bytes(q->buffer.begin(), q->buffer.begin() + 9), hidDescriptor);
        }
        if (r.code == IOCTL_HID_GET_REPORT_DESCRIPTOR) {
            EXPECT_EQ(0, std::memcmp(q->buffer.data(), b.descriptor, b.descriptorLength));
        }
        if (r.code == IOCTL_HID_GET_DEVICE_ATTRIBUTES) {
            HID_DEVICE_ATTRIBUTES a;
            std::memcpy(&a, q->buffer.data(), sizeof a);
            EXPECT_EQ(a.Size, 32u);
            EXPECT_EQ(a.VendorID, 0x0D9A);
            EXPECT_EQ(a.ProductID, b.productId);
            EXPECT_EQ(a.VersionNumber, 0x0100);
            for (USHORT reserved : a.Reserved)
                EXPECT_EQ(reserved, 0);
        }
    }
    EXPECT_TRUE(Lower::seen.empty());
}

TEST_P(Minidriver, ReadsGoDownOnlyOnceStarted) {
    // AddDevice zeroed the extension, so Started is FALSE and the read is refused without going
    // down.
    Request early = internal(IOCTL_HID_READ_REPORT, 8);
    EXPECT_EQ(early->status, STATUS_DEVICE_NOT_READY);
    EXPECT_TRUE(Lower::seen.empty());

    ASSERT_EQ(start(), STATUS_SUCCESS);
    // The start itself went down, so it is cleared from the record. The busy status then proves
    // that the read ends with the stub's answer.
    Lower::seen.clear();
    Lower::status = STATUS_DEVICE_BUSY;
    Request read = internal(IOCTL_HID_READ_REPORT, 8);
    EXPECT_EQ(read->status, STATUS_DEVICE_BUSY); // the child's answer, not the minidriver's
    ASSERT_EQ(Lower::seen.size(), 1u);
    EXPECT_EQ(Lower::seen[0].second, IOCTL_HID_READ_REPORT);
}

TEST_P(Minidriver, OutputReportsAreRecordedAndOtherRequestsPassDown) {
    UCHAR report[2] = {0x5A, 0x01};
    HID_XFER_PACKET packet{report, sizeof report, 0};
    Request write = internal(IOCTL_HID_WRITE_REPORT, sizeof packet, &packet, sizeof packet);
    EXPECT_EQ(write->status, STATUS_SUCCESS);
    EXPECT_EQ(ext()->LastOutputByte, 0x5A);
    // A packet with no buffer is accepted but leaves the last recorded byte unchanged.
    HID_XFER_PACKET empty{nullptr, 0, 0};
    EXPECT_EQ(internal(IOCTL_HID_WRITE_REPORT, sizeof empty, &empty, sizeof empty)->status,
              STATUS_SUCCESS);
    EXPECT_EQ(ext()->LastOutputByte, 0x5A);
    EXPECT_TRUE(Lower::seen.empty());

    Lower::status = STATUS_NOT_SUPPORTED;
    // A code the minidriver does not handle goes down and takes the stub's status.
    EXPECT_EQ(internal(IOCTL_HID_GET_STRING, 16)->status, STATUS_NOT_SUPPORTED);
    ASSERT_EQ(Lower::seen.size(), 1u);
    EXPECT_EQ(Lower::seen[0].second, IOCTL_HID_GET_STRING);
}

TEST_P(Minidriver, CountsOpensAndClosesAndRecordsPowerStates) {
    machine_.deviceIoControl(fdo_, 0, nullptr, 0, 0, IRP_MJ_CREATE);
    machine_.deviceIoControl(fdo_, 0, nullptr, 0, 0, IRP_MJ_CREATE);
    EXPECT_EQ(ext()->OpenCount, 2);
    machine_.deviceIoControl(fdo_, 0, nullptr, 0, 0, IRP_MJ_CLOSE);
    EXPECT_EQ(ext()->OpenCount, 1);
    // Both creates and the close were passed down as well as counted.
    EXPECT_EQ(Lower::seen.size(), 3u);

    // AddDevice records D0, and a device SET_POWER request replaces it before going down through
    // PoCallDriver.
    EXPECT_EQ(ext()->DevicePowerState, ULONG(PowerDeviceD0));
    POWER_STATE d3;
    d3.DeviceState = PowerDeviceD3;
    EXPECT_EQ(pnp(IRP_MJ_POWER, IRP_MN_SET_POWER, d3), STATUS_SUCCESS);
    EXPECT_EQ(ext()->DevicePowerState, ULONG(PowerDeviceD3));
    EXPECT_EQ(Lower::seen.back(), (std::pair<UCHAR, ULONG>{IRP_MJ_POWER, IRP_MN_SET_POWER}));
}

struct StartCase {
    bool async;
    NTSTATUS lower;
};

// Covers every mix of synchronous or pended completion and success or failure from below. In the
// pended cases the minidriver waits on its event, and its completion routine hands the request
// back for it to complete.
TEST_P(Minidriver, StartEndsWithTheLowerStatusAndSetsStartedOnlyOnSuccess) {
    for (const StartCase c :
         {StartCase{false, STATUS_SUCCESS}, StartCase{false, STATUS_UNSUCCESSFUL},
          StartCase{true, STATUS_SUCCESS}, StartCase{true, STATUS_UNSUCCESSFUL}}) {
        SCOPED_TRACE(testing::Message() << c.async << " " << std::hex << c.lower);
        ext()->Started = FALSE;
        // Set beforehand, so a successful start must clear it and a failed one must leave it set.
        ext()->Removed = TRUE;
        Lower::async = c.async;
        Lower::status = c.lower;
        EXPECT_EQ(start(), c.lower);
        EXPECT_EQ(bool(ext()->Started), NT_SUCCESS(c.lower));
        EXPECT_EQ(bool(ext()->Removed), !NT_SUCCESS(c.lower));
        // A start waited for is not pending for its caller: no pending mark may be left on it.
        EXPECT_EQ(machine_.faults(), std::vector<std::string>{});
    }
}

// Surprise removal returns the stub's failure, while removal reports success whatever the stub
// answers, because the minidriver ignores the pass-down result.
TEST_P(Minidriver, RemovalIsRecordedAndAlwaysSucceeds) {
    Lower::status = STATUS_UNSUCCESSFUL;
    EXPECT_EQ(pnp(IRP_MJ_PNP, IRP_MN_SURPRISE_REMOVAL), STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(ext()->SurpriseRemoved);
    EXPECT_EQ(pnp(IRP_MJ_PNP, IRP_MN_REMOVE_DEVICE), STATUS_SUCCESS);
    EXPECT_TRUE(ext()->Removed);
    EXPECT_EQ(Lower::seen.size(), 2u);
}

// Each instance is named after its build.
INSTANTIATE_TEST_SUITE_P(AllBuilds, Minidriver, testing::ValuesIn(Builds),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

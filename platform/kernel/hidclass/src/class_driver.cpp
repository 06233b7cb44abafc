/*
 * Stands in for the HID class driver. HidRegisterMinidriver puts ClassAddDevice and ClassPnp in
 * place of the minidriver's own entry points, and those keep one ClassDevice per functional device
 * object in the process-wide ClassState. On a device's first successful start the class reads its
 * descriptors, tells the sinks and begins reading. A device that is not polled keeps one read
 * outstanding, sent again from a DPC after each success. A polled device is read from a timer DPC
 * until a poll repeats the previous report or the device holds the read. Stop, surprise removal
 * and removal cancel the timer, both DPCs and the read, and removal also deletes the record and
 * the device object.
 */
#include "hidclass/hidclass.h"
#include "hidclass/hidport.h"
#include "kernel/machine.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

using namespace kernel;

namespace hidclass {

namespace {

// The minidriver's original AddDevice and PnP dispatch are saved here and called from the class's
// own handlers. The extension size and polling flag come from its registration.
struct Minidriver {
    ULONG extensionSize = 0;
    bool polled = false;
    PDRIVER_ADD_DEVICE addDevice = nullptr;
    PDRIVER_DISPATCH pnp = nullptr;
};

// Its address is the context of both DPCs and of every read it sends, so StopReading must leave
// nothing that can still reach it before it is erased.
struct ClassDevice {
    DEVICE_OBJECT* fdo = nullptr;
    Minidriver* mini = nullptr;
    bool ready = false;    // descriptors read; reads may go down
    bool stopping = false; // stopped, surprise-removed or removed: no new reads
    // The read now in the stack, or null. StartRead sends a read only while this is null.
    IRP* outstanding = nullptr;
    // Sized to the longest input report by ReadDescriptors, and every read writes into it, so a
    // report is valid only until the next read goes down.
    std::vector<UCHAR> buffer;
    // A polled device goes quiet once a poll answered at once with the report of the poll
    // before, or left its read waiting in the device; ResumePolling wakes it.
    bool inPoll = false;
    // The bytes of a polled device's previous successful read, which ReadDone compares against to
    // decide whether to go quiet.
    std::vector<UCHAR> lastPolled;
    DeviceState state;
    KTIMER pollTimer{};
    KDPC pollDpc{};
    KDPC readDpc{};
};

// Held only through cls(). ClassDevice::mini points into the minidrivers map, whose nodes stay
// where they are as entries are added.
struct ClassState {
    std::map<DRIVER_OBJECT*, Minidriver> minidrivers;
    std::map<DEVICE_OBJECT*, std::unique_ptr<ClassDevice>> devices;
    std::vector<ReportSink*> sinks;
    int pollIntervalMs = 10;
    // Taken only once a report descriptor has parsed, so a refused device uses no id.
    int nextId = 1;
};

ClassState& cls() {
    static ClassState state;
    return state;
}

// Divides by 10000, the same factor ArmPoll uses to turn milliseconds into timer units. For
// example, 25,000,000 gives 2500.
std::int64_t nowMs() {
    return Machine::current().now() / 10000;
}

void StartRead(ClassDevice* dev);

// Sends one internal request to the top of the device's stack and waits for it.
NTSTATUS SendInternal(DEVICE_OBJECT* fdo, ULONG code, void* buffer, ULONG length, ULONG_PTR* info) {
    // Allocated with the stack size of fdo so that every driver below it gets a location. The
    // status is preset so that a request nobody completes with a status reads as not supported.
    IRP* irp = IoAllocateIrp(fdo->StackSize, FALSE);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    irp->Done = [](IRP*, PVOID event) { KeSetEvent(static_cast<KEVENT*>(event), 0, FALSE); };
    irp->DoneContext = &done;
    irp->UserBuffer = buffer;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.OutputBufferLength = length;
    next->Parameters.DeviceIoControl.IoControlCode = code;
    // A driver may complete the request inline. The caller waits only when it returns
    // STATUS_PENDING, which also keeps the stack event alive until completion.
    if (IoCallDriver(fdo, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, nullptr);
    const NTSTATUS status = irp->IoStatus.Status;
    *info = irp->IoStatus.Information;
    IoFreeIrp(irp);
    return status;
}

// The device's description, as Plug and Play knows it from the bus.
std::string QueryDescription(DEVICE_OBJECT* pdo) {
    IRP* irp = IoAllocateIrp(pdo->StackSize, FALSE);
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    irp->Done = [](IRP*, PVOID event) { KeSetEvent(static_cast<KEVENT*>(event), 0, FALSE); };
    irp->DoneContext = &done;
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_PNP;
    next->MinorFunction = IRP_MN_QUERY_DEVICE_TEXT;
    next->Parameters.QueryDeviceText.DeviceTextType = DeviceTextDescription;
    if (IoCallDriver(pdo, irp) == STATUS_PENDING)
        KeWaitForSingleObject(&done, nullptr);
    std::string text;
    // The answer is a wide string that the class frees here once it is copied.
    if (NT_SUCCESS(irp->IoStatus.Status) && irp->IoStatus.Information) {
        auto* w = reinterpret_cast<const WCHAR*>(irp->IoStatus.Information);
        // Each character from 0x80 up becomes '?'. A failed or empty answer falls back to the
        // fixed description.
        for (; *w; ++w)
            text += *w < 0x80 ? char(*w) : '?';
        ExFreePool(reinterpret_cast<PVOID>(irp->IoStatus.Information));
    }
    IoFreeIrp(irp);
    return text.empty() ? "Tavlo virtual HID device" : text;
}

// After a successful start: descriptor, attributes, report descriptor, as the class always asks.
bool ReadDescriptors(ClassDevice* dev) {
    DEVICE_OBJECT* fdo = dev->fdo;
    ULONG_PTR info = 0;
    HID_DESCRIPTOR hid{};
    NTSTATUS s = SendInternal(fdo, IOCTL_HID_GET_DEVICE_DESCRIPTOR, &hid, sizeof hid, &info);
    // The answer must fill the nine packed bytes exactly. Its first listed descriptor's
    // wReportLength sizes the report descriptor request.
    if (!NT_SUCCESS(s) || info != sizeof hid || hid.DescriptorList[0].bReportType != 0x22)
        return false;
    HID_DEVICE_ATTRIBUTES attributes{};
    s = SendInternal(fdo, IOCTL_HID_GET_DEVICE_ATTRIBUTES, &attributes, sizeof attributes, &info);
    if (!NT_SUCCESS(s) || info != sizeof attributes)
        return false;
    // A length of 0 asks for nothing, and the empty descriptor then fails to parse because it
    // declares no input.
    const ULONG reportLength = hid.DescriptorList[0].wReportLength;
    std::vector<UCHAR> report(reportLength);
    s = SendInternal(fdo, IOCTL_HID_GET_REPORT_DESCRIPTOR, report.data(), reportLength, &info);
    if (!NT_SUCCESS(s) || info != reportLength)
        return false;
    std::string error;
    auto parsed = ParseReportDescriptor(report, &error);
    if (!parsed) {
        std::fprintf(stderr, "hidclass: report descriptor refused: %s\n", error.c_str());
        return false;
    }
    auto& d = dev->state.device;
    d.id = cls().nextId++;
    d.kind = DeviceKindName(*parsed);
    d.name = QueryDescription(GET_NEXT_DEVICE_OBJECT(fdo));
    d.vendorId = attributes.VendorID;
    d.productId = attributes.ProductID;
    d.versionNumber = attributes.VersionNumber;
    d.reportDescriptor = std::move(report);
    dev->state.parsed = *parsed;
    dev->state.polled = dev->mini->polled;
    // The longest input report, ID byte included, so any report the device sends fits.
    dev->buffer.assign(parsed->maxInputReportLength(), 0);
    return true;
}

// A negative due time is relative. For example, 10 ms gives -100000 units.
void ArmPoll(ClassDevice* dev) {
    LARGE_INTEGER due;
    due.QuadPart = -LONGLONG(cls().pollIntervalMs) * 10000;
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    KeSetTimer(&dev->pollTimer, due, &dev->pollDpc);
    KeLowerIrql(old);
}

// Clears outstanding first so that StartRead may send again. The length is clamped to the buffer
// so the span never runs past it.
void ReadDone(IRP* irp, PVOID context) {
    auto* dev = static_cast<ClassDevice*>(context);
    dev->outstanding = nullptr;
    dev->state.readOutstanding = false;
    const NTSTATUS status = irp->IoStatus.Status;
    const ULONG_PTR length = std::min<ULONG_PTR>(irp->IoStatus.Information, dev->buffer.size());
    IoFreeIrp(irp);
    bool unchanged = false;
    if (NT_SUCCESS(status)) {
        ++dev->state.completedReads;
        std::span<const UCHAR> report(dev->buffer.data(), length);
        for (ReportSink* sink : cls().sinks)
            sink->inputReport(dev->state.device, report, nowMs());
        // For a device that is not polled, lastPolled stays empty, and this value is never used.
        unchanged = std::equal(report.begin(), report.end(), dev->lastPolled.begin(),
                               dev->lastPolled.end());
        if (dev->state.polled)
            dev->lastPolled.assign(report.begin(), report.end());
    } else {
        ++dev->state.failedReads;
    }
    // A read completing after StopReading still reaches the sinks and the counters, but it starts
    // nothing new.
    if (dev->stopping)
        return;
    if (dev->state.polled) {
        // A read the device held completed on new input: poll on, so a read waits there again.
        if (!(dev->inPoll && NT_SUCCESS(status) && unchanged))
            ArmPoll(dev);
        return;
    }
    // The next read goes down once the completing driver has let go of its locks. After a
    // failure it waits a poll interval, so a refusing device is not asked in a tight loop.
    if (NT_SUCCESS(status))
        KeInsertQueueDpc(&dev->readDpc, nullptr, nullptr);
    else
        ArmPoll(dev);
}

void StartRead(ClassDevice* dev) {
    if (dev->stopping || !dev->ready || dev->outstanding)
        return;
    IRP* irp = IoAllocateIrp(dev->fdo->StackSize, FALSE);
    irp->Done = ReadDone;
    irp->DoneContext = dev;
    irp->UserBuffer = dev->buffer.data();
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.OutputBufferLength = ULONG(dev->buffer.size());
    next->Parameters.DeviceIoControl.IoControlCode = IOCTL_HID_READ_REPORT;
    // Set before IoCallDriver, because an inline completion runs ReadDone, which clears it.
    dev->outstanding = irp;
    dev->state.readOutstanding = true;
    IoCallDriver(dev->fdo, irp);
}

// inPoll is true only around StartRead, which lets ReadDone tell a read answered at once from one
// the device held. If a read is already outstanding, StartRead does nothing and its completion
// polls on.
void PollDpc(KDPC*, PVOID context, PVOID, PVOID) {
    auto* dev = static_cast<ClassDevice*>(context);
    if (dev->stopping)
        return;
    // The read's completion decides when to poll next; a read still outstanding wakes us by
    // completing.
    dev->inPoll = true;
    StartRead(dev);
    dev->inPoll = false;
}

// Queued by ReadDone, so the next read goes down outside the completing driver's call.
void ReadDpc(KDPC*, PVOID context, PVOID, PVOID) {
    StartRead(static_cast<ClassDevice*>(context));
}

// Stops reading: no timer, no queued read, and the outstanding read cancelled.
void StopReading(ClassDevice* dev) {
    // Set first, so a DPC or completion running now starts nothing.
    dev->stopping = true;
    KeCancelTimer(&dev->pollTimer);
    KeRemoveQueueDpc(&dev->pollDpc);
    KeRemoveQueueDpc(&dev->readDpc);
    if (IRP* read = dev->outstanding) {
        IoCancelIrp(read);
        // Still equal means the cancellation did not complete the read, because ReadDone would
        // have cleared this.
        if (dev->outstanding == read) {
            // Not completed by its cancellation: when it completes some day, it must not reach
            // a device record that is gone by then.
            read->Done = [](IRP* late, PVOID) { IoFreeIrp(late); };
            dev->outstanding = nullptr;
            dev->state.readOutstanding = false;
        }
    }
}

// An FDO the class did not create is refused.
NTSTATUS ClassPnp(DEVICE_OBJECT* fdo, IRP* irp) {
    auto& c = cls();
    auto it = c.devices.find(fdo);
    if (it == c.devices.end())
        return STATUS_INVALID_DEVICE_REQUEST;
    ClassDevice* dev = it->second.get();
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    switch (minor) {
    case IRP_MN_START_DEVICE: {
        // The minidriver starts the device first, since descriptors can only be asked of a started
        // device.
        const NTSTATUS status = dev->mini->pnp(fdo, irp);
        if (!NT_SUCCESS(status))
            return status;
        // A restart after a stop keeps the descriptors and id and does not tell the sinks again.
        const bool firstStart = !dev->ready;
        if (firstStart && !ReadDescriptors(dev)) {
            std::fprintf(stderr, "hidclass: a device's descriptors could not be read\n");
            // The minidriver's status goes back up, but the device stays not ready, so StartRead
            // sends nothing and Devices omits it.
            return status;
        }
        dev->ready = true;
        // Clears what an earlier stop left set.
        dev->stopping = false;
        if (firstStart)
            for (ReportSink* sink : c.sinks)
                sink->deviceStarted(dev->state.device);
        if (dev->state.polled)
            ArmPoll(dev);
        else
            StartRead(dev);
        return status;
    }
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
        // Reading stops before the minidriver sees the request, so no new read goes to a device
        // that is stopping.
        StopReading(dev);
        return dev->mini->pnp(fdo, irp);
    case IRP_MN_REMOVE_DEVICE: {
        // The sinks hear a removal only for a device they heard start.
        StopReading(dev);
        if (dev->ready)
            for (ReportSink* sink : c.sinks)
                sink->deviceRemoved(dev->state.device);
        // Read before IoDeleteDevice frees the extension that holds it.
        DEVICE_OBJECT* lower = GET_NEXT_DEVICE_OBJECT(fdo);
        const NTSTATUS status = dev->mini->pnp(fdo, irp);
        c.devices.erase(it);
        IoDetachDevice(lower);
        IoDeleteDevice(fdo);
        return status;
    }
    default:
        return dev->mini->pnp(fdo, irp);
    }
}

// The extension holds the class's part followed by the minidriver's. For example, an extensionSize
// of 16 gives sizeof(HID_DEVICE_EXTENSION) + 16 bytes, with MiniDeviceExtension just past the
// class's part.
NTSTATUS ClassAddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
    auto& c = cls();
    auto m = c.minidrivers.find(driver);
    if (m == c.minidrivers.end())
        return STATUS_INVALID_DEVICE_REQUEST;
    DEVICE_OBJECT* fdo = nullptr;
    NTSTATUS status =
        IoCreateDevice(driver, sizeof(HID_DEVICE_EXTENSION) + m->second.extensionSize, nullptr,
                       FILE_DEVICE_KEYBOARD, FILE_AUTOGENERATED_DEVICE_NAME, FALSE, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    auto* ext = GetHidDeviceExtension(fdo);
    ext->PhysicalDeviceObject = pdo;
    ext->NextDeviceObject = IoAttachDeviceToDeviceStack(fdo, pdo);
    ext->MiniDeviceExtension = reinterpret_cast<UCHAR*>(ext) + sizeof(HID_DEVICE_EXTENSION);
    status = m->second.addDevice(driver, fdo);
    // If the minidriver refuses, the device is undone and no record is kept.
    if (!NT_SUCCESS(status)) {
        IoDetachDevice(ext->NextDeviceObject);
        IoDeleteDevice(fdo);
        return status;
    }
    auto dev = std::make_unique<ClassDevice>();
    dev->fdo = fdo;
    dev->mini = &m->second;
    KeInitializeTimer(&dev->pollTimer);
    KeInitializeDpc(&dev->pollDpc, PollDpc, dev.get());
    KeInitializeDpc(&dev->readDpc, ReadDpc, dev.get());
    c.devices[fdo] = std::move(dev);
    return STATUS_SUCCESS;
}

} // namespace

// Replaces the whole list. The pointers are not owned and must outlive every later start, report
// and removal.
void SetSinks(std::vector<ReportSink*> sinks) {
    cls().sinks = std::move(sinks);
}

void SetPollIntervalMs(int ms) {
    // Zero or negative becomes 1 ms.
    cls().pollIntervalMs = ms > 0 ? ms : 1;
}

// Skips devices with a read held or a timer already set, whose completion or expiry polls them
// anyway.
void ResumePolling() {
    for (const auto& [fdo, dev] : cls().devices)
        if (dev->state.polled && dev->ready && !dev->stopping && !dev->outstanding &&
            !dev->pollTimer.Inserted)
            ArmPoll(dev.get());
}

// Copies of the records, only for devices whose descriptors were read.
std::vector<DeviceState> Devices() {
    std::vector<DeviceState> out;
    for (const auto& [fdo, dev] : cls().devices)
        if (dev->ready)
            out.push_back(dev->state);
    return out;
}

} // namespace hidclass

namespace kernel {

NTSTATUS HidRegisterMinidriver(HID_MINIDRIVER_REGISTRATION* registration) {
    // A null registration, a wrong revision or a missing driver object all answer
    // STATUS_REVISION_MISMATCH.
    if (!registration || registration->Revision != HID_REVISION || !registration->DriverObject)
        return STATUS_REVISION_MISMATCH;
    DRIVER_OBJECT* driver = registration->DriverObject;
    auto& mini = hidclass::cls().minidrivers[driver];
    mini.extensionSize = registration->DeviceExtensionSize;
    mini.polled = registration->DevicesArePolled;
    // The class stands in front of the minidriver: it creates the device objects and watches
    // their starts and removals.
    mini.addDevice = driver->DriverExtension->AddDevice;
    mini.pnp = driver->MajorFunction[IRP_MJ_PNP];
    driver->DriverExtension->AddDevice = hidclass::ClassAddDevice;
    driver->MajorFunction[IRP_MJ_PNP] = hidclass::ClassPnp;
    return STATUS_SUCCESS;
}

} // namespace kernel

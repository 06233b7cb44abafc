#include "qvbus/hid_pdo.h"

#include "qvbus/bus_fdo.h"

#include "hidclass/hidport.h"

#include <cstring>

namespace qvbus {

namespace {

constexpr ULONG kReportTag = PoolTag("Wdm ");

// The four characters after "PID_" read as a hexadecimal number; 0 when there are none.
ULONG ProductIdFromText(const KString& text) {
    const int at = text.Find(u"PID_");
    if (at < 0 || at + 8 > text.Length())
        return 0;
    ULONG value = 0;
    for (int i = at + 4; i < at + 8; ++i) {
        const WCHAR c = text.Buffer()[i];
        ULONG digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else
            return 0;
        value = value * 16 + digit;
    }
    return value;
}

KString DescriptionForProductId(const KString& idText) {
    switch (ProductIdFromText(idText)) {
    case KeyboardProductId:
        return KString(u"Corvany Virtual HID Keyboard");
    case MouseProductId:
        return KString(u"Corvany Virtual HID Mouse");
    case JoystickProductId:
        return KString(u"Corvany Virtual HID Joystick");
    default:
        return KString(u"");
    }
}

void RaiseIfInvalid(const KString& s) {
    if (!s.IsValid())
        ExRaiseStatus(STATUS_UNSUCCESSFUL);
}

} // namespace

bool ReportBuffer::Allocate() {
    Free();
    p_ = static_cast<UCHAR*>(
        ExAllocatePoolWithTag(NonPagedPool, CVirtualHidPdo::kReportSize, kReportTag));
    return p_ != nullptr;
}

void ReportBuffer::Free() {
    if (p_)
        ExFreePoolWithTag(p_, kReportTag);
    p_ = nullptr;
}

CVirtualHidPdo::CVirtualHidPdo(DRIVER_OBJECT*, ULONG, DEVICE_OBJECT* device, ULONG index,
                               CVirtualBusFdo* bus, const ChildIdPair& ids)
    : KChildDevice(device, index, bus) {
    KeInitializeEvent(&newReportEvent_, NotificationEvent, FALSE);
    KeInitializeSpinLock(&reportLock_);
    if (!newReport_.Allocate() || !lastReport_.Allocate())
        ExRaiseStatus(STATUS_INSUFFICIENT_RESOURCES);
    KeInitializeTimer(&releaseTimer_);
    KeInitializeDpc(&releaseDpc_, ReleaseTimerDpc, this);
    timerDisabled_ = false;

    description_ = DescriptionForProductId(ids.idText);
    RaiseIfInvalid(description_);
    location_ = ids.location;
    RaiseIfInvalid(location_);
    hardwareId_ = KString(u"QVBUS\\");
    hardwareId_.Append(ids.idText);
    RaiseIfInvalid(hardwareId_);
    productId_ = ProductIdFromText(hardwareId_);

    if (productId_ == JoystickProductId) {
        std::memcpy(newReport_.Get(), NeutralJoystickReport.data(), kReportSize);
        std::memcpy(lastReport_.Get(), NeutralJoystickReport.data(), kReportSize);
    } else {
        std::memset(newReport_.Get(), 0, kReportSize);
        std::memset(lastReport_.Get(), 0, kReportSize);
    }

    deviceIdText_ = ids.idText;
    deviceIdText_.Append(u"&").AppendNumber(index);
    RaiseIfInvalid(deviceIdText_);
}

CVirtualHidPdo::~CVirtualHidPdo() {
    if (!timerDisabled_) {
        timerDisabled_ = true;
        KeCancelTimer(&releaseTimer_);
    }
    // A timer that expired just before must not run on a deleted child.
    KeRemoveQueueDpc(&releaseDpc_);
    // Nobody else completes a held read once the child is gone.
    CompleteHeldRead(STATUS_DELETE_PENDING);
    // The report buffers go with their members.
}

void CVirtualHidPdo::ApplyReleaseTimerRule(const UCHAR* report) {
    bool zero = true;
    for (ULONG i = 0; i < ReportLength(); ++i)
        zero = zero && report[i] == 0;
    if (zero) {
        KeCancelTimer(&releaseTimer_);
    } else if (!timerDisabled_) {
        LARGE_INTEGER due;
        due.QuadPart = -10'000'000; // one second, relative
        KeSetTimer(&releaseTimer_, due, &releaseDpc_);
    }
}

// Hands `report` to a keyboard or mouse read and completes it.
void CVirtualHidPdo::CompleteRead(IRP* irp, const UCHAR* report, CCHAR boost) {
    std::memcpy(irp->UserBuffer, report, ReportLength());
    ApplyReleaseTimerRule(report);
    irp->IoStatus.Information = ReportLength();
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, boost);
}

void CVirtualHidPdo::DeliverReport() {
    // Exactly one of this and the read's cancellation owns the held read: whoever takes the
    // flag from 1 to 0.
    if (InterlockedCompareExchange(&readHeld_, 0, 1) == 0) {
        KeSetEvent(&newReportEvent_, 0, FALSE); // the report waits for the next read
        return;
    }
    IRP* irp = pendingRead_;
    pendingRead_ = nullptr;
    IoSetCancelRoutine(irp, nullptr);
    KeClearEvent(&newReportEvent_);
    std::memcpy(lastReport_.Get(), newReport_.Get(), ReportLength());
    CompleteRead(irp, newReport_.Get(), IO_KEYBOARD_INCREMENT);
}

bool CVirtualHidPdo::CompleteHeldRead(NTSTATUS status) {
    if (InterlockedCompareExchange(&readHeld_, 0, 1) == 0)
        return false;
    IRP* irp = pendingRead_;
    pendingRead_ = nullptr;
    IoSetCancelRoutine(irp, nullptr);
    irp->IoStatus.Information = 0;
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return true;
}

void CVirtualHidPdo::CancelHeldRead(DEVICE_OBJECT* device, IRP* irp) {
    IoReleaseCancelSpinLock(irp->CancelIrql);
    auto* child = FromDevice(device);
    if (child->pendingRead_ != irp)
        return; // handed a report meanwhile: that completion owns it
    child->CompleteHeldRead(STATUS_CANCELLED);
}

void CVirtualHidPdo::ReleaseTimerDpc(KDPC*, PVOID context, PVOID, PVOID) {
    auto* child = static_cast<CVirtualHidPdo*>(context);
    // After the shutdown the buffer is gone and the timer stays off.
    if (child->timerDisabled_ || !child->newReport_.Get())
        return;
    if (!KeTryToAcquireSpinLockAtDpcLevel(&child->reportLock_)) {
        // The lock is held only for a moment: try again a second later instead of leaving the
        // keys down for good.
        LARGE_INTEGER due;
        due.QuadPart = -10'000'000;
        KeSetTimer(&child->releaseTimer_, due, &child->releaseDpc_);
        return;
    }
    std::memset(child->newReport_.Get(), 0, kReportSize);
    child->DeliverReport();
    KeReleaseSpinLockFromDpcLevel(&child->reportLock_);
}

NTSTATUS CVirtualHidPdo::OnInternalDeviceControl(IRP* irp) {
    IO_STACK_LOCATION* stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->Parameters.DeviceIoControl.IoControlCode != IOCTL_HID_READ_REPORT)
        return Complete(irp, STATUS_INVALID_DEVICE_REQUEST);
    auto* bus = static_cast<CVirtualBusFdo*>(Bus());
    if (!IsStarted() || bus->ShuttingDown() || !newReport_.Get())
        return Complete(irp, STATUS_DEVICE_NOT_READY);
    // The buffer comes from whoever sent the read; a short one is refused, never overrun.
    irp->IoStatus.Information = 0;
    if (!irp->UserBuffer || stack->Parameters.DeviceIoControl.OutputBufferLength < ReportLength())
        return Complete(irp, STATUS_BUFFER_TOO_SMALL);

    UCHAR* buffer = static_cast<UCHAR*>(irp->UserBuffer);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    NTSTATUS status = STATUS_SUCCESS;
    if (productId_ == JoystickProductId) {
        // Polled: the stored report at once, the last one when the lock is busy.
        if (KeTryToAcquireSpinLockAtDpcLevel(&reportLock_)) {
            std::memcpy(buffer, newReport_.Get(), kReportSize);
            std::memcpy(lastReport_.Get(), newReport_.Get(), kReportSize);
            KeReleaseSpinLockFromDpcLevel(&reportLock_);
        } else {
            std::memcpy(buffer, lastReport_.Get(), kReportSize);
        }
        irp->IoStatus.Information = kReportSize;
        Complete(irp, STATUS_SUCCESS);
    } else if (!KeTryToAcquireSpinLockAtDpcLevel(&reportLock_)) {
        UCHAR report[kReportSize];
        std::memcpy(report, lastReport_.Get(), kReportSize);
        // Mouse steps are relative: repeating the last one would move the pointer again.
        if (productId_ == MouseProductId)
            std::memset(report + 1, 0, 3);
        CompleteRead(irp, report, IO_MOUSE_INCREMENT);
    } else if (ReportWaiting()) {
        KeClearEvent(&newReportEvent_);
        std::memcpy(lastReport_.Get(), newReport_.Get(), ReportLength());
        CompleteRead(irp, newReport_.Get(), IO_KEYBOARD_INCREMENT);
        KeReleaseSpinLockFromDpcLevel(&reportLock_);
    } else if (readHeld_) {
        // One read is held at a time; a second one never replaces it.
        KeReleaseSpinLockFromDpcLevel(&reportLock_);
        Complete(irp, STATUS_DEVICE_BUSY);
    } else {
        // Held until the next report; cancellable, so a closing or removal never waits for it.
        IoMarkIrpPending(irp);
        IoSetCancelRoutine(irp, CancelHeldRead);
        if (irp->Cancel && IoSetCancelRoutine(irp, nullptr)) {
            KeReleaseSpinLockFromDpcLevel(&reportLock_);
            irp->IoStatus.Status = STATUS_CANCELLED;
            IoCompleteRequest(irp, IO_NO_INCREMENT);
        } else {
            pendingRead_ = irp;
            InterlockedExchange(&readHeld_, 1);
            KeReleaseSpinLockFromDpcLevel(&reportLock_);
        }
        status = STATUS_PENDING;
    }
    KeLowerIrql(old);
    return status;
}

NTSTATUS CVirtualHidPdo::DispatchPnp(IRP* irp) {
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE:
        // A read held now would wait for a report that can no longer come.
        CompleteHeldRead(STATUS_DELETE_PENDING);
        break;
    default:
        break;
    }
    return KChildDevice::DispatchPnp(irp);
}

NTSTATUS CVirtualHidPdo::OnQueryCapabilities(IRP* irp) {
    IoGetCurrentIrpStackLocation(irp)
        ->Parameters.DeviceCapabilities.Capabilities->SurpriseRemovalOK = 1;
    return DefaultQueryCapabilities(irp);
}

NTSTATUS CVirtualHidPdo::OnQueryDeviceText(IRP* irp) {
    const KString* text = nullptr;
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryDeviceText.DeviceTextType) {
    case DeviceTextDescription:
        text = &description_;
        break;
    case DeviceTextLocationInformation:
        text = &location_;
        break;
    default:
        return Complete(irp, irp->IoStatus.Status);
    }
    irp->IoStatus.Information = 0;
    WCHAR* copy = text->CopyToPool(PagedPool);
    if (!copy)
        return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(copy);
    return Complete(irp, STATUS_SUCCESS);
}

NTSTATUS CVirtualHidPdo::OnQueryId(IRP* irp) {
    KString id;
    bool list = false;
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType) {
    case BusQueryDeviceID:
        id = KString(u"QVBUS\\");
        id.Append(deviceIdText_);
        break;
    case BusQueryHardwareIDs:
        id = hardwareId_;
        list = true;
        break;
    case BusQueryCompatibleIDs:
        irp->IoStatus.Information = 0;
        return Complete(irp, STATUS_UNSUCCESSFUL);
    case BusQueryInstanceID:
        id = KString(u"");
        id.AppendNumber(Index(), 2);
        break;
    default:
        return Complete(irp, irp->IoStatus.Status);
    }
    WCHAR* copy = id.CopyToPool(PagedPool, list);
    if (!copy) {
        irp->IoStatus.Information = 0;
        return Complete(irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    irp->IoStatus.Information = reinterpret_cast<ULONG_PTR>(copy);
    return Complete(irp, STATUS_SUCCESS);
}

} // namespace qvbus

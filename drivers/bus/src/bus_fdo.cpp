#include "qvbus/bus_fdo.h"

#include "qvbus/hid_pdo.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <new>

namespace qvbus {

namespace {

using ChildIdTextBuffer = std::array<WCHAR, 18>;

// "VID_0D9A&PID_0021": the ID text of the child with `productId`, in upper-case hex digits.
constexpr ChildIdTextBuffer ChildIdText(std::uint16_t productId) {
    ChildIdTextBuffer text{u'V', u'I', u'D', u'_', u'0', u'0', u'0', u'0', u'&',
                           u'P', u'I', u'D', u'_', u'0', u'0', u'0', u'0', u'\0'};
    auto hex = [&text](std::size_t at, std::uint16_t value) {
        for (std::size_t i = 4; i-- > 0; value = static_cast<std::uint16_t>(value >> 4))
            text[at + i] = u"0123456789ABCDEF"[value & 0xF];
    };
    hex(4, VendorId);
    hex(13, productId);
    return text;
}

// By child index: the keyboard, the mouse, the joystick.
constexpr ChildIdTextBuffer kChildIdTexts[] = {
    ChildIdText(KeyboardProductId), ChildIdText(MouseProductId), ChildIdText(JoystickProductId)};
constexpr WCHAR kChildLocation[] = u"Tarrowby Farms";
constexpr ULONG kChildCount = 3;

// The driver object is shared by the bus device and its children; these routines serve the bus.
bool IsBusDevice(DEVICE_OBJECT* device) {
    return device->DeviceType == kBusDeviceType;
}

NTSTATUS CompleteNotForChild(IRP* irp) {
    irp->IoStatus.Information = 0;
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

NTSTATUS StatusOfException() {
    try {
        throw;
    } catch (const NtStatusException& e) {
        return e.status;
    } catch (const std::bad_alloc&) {
        return STATUS_INSUFFICIENT_RESOURCES;
    } catch (...) {
        return STATUS_UNSUCCESSFUL;
    }
}

// Copies a report into the child with `productId`. The child list stays locked throughout, so a
// restart cannot take the child away meanwhile.
NTSTATUS SetReport(CVirtualBusFdo* bus, IRP* irp, ULONG productId, ULONG length, bool deliver) {
    NTSTATUS status;
    bus->LockChildrenAtDpcLevel();
    CVirtualHidPdo* child = nullptr;
    for (KChildDevice* c = bus->FirstChild(); c; c = bus->NextChild(c))
        if (static_cast<CVirtualHidPdo*>(c)->ProductId() == productId) {
            child = static_cast<CVirtualHidPdo*>(c);
            break;
        }
    if (!child) {
        status = STATUS_INVALID_DEVICE_REQUEST;
    } else if (bus->ShuttingDown()) {
        status = STATUS_DEVICE_NOT_READY;
    } else if (!KeTryToAcquireSpinLockAtDpcLevel(child->ReportLock())) {
        status = STATUS_DEVICE_BUSY; // the report is dropped
    } else {
        // The shutdown frees NewReport under the same lock; gone means shut down.
        if (!child->NewReport()) {
            status = STATUS_DEVICE_NOT_READY;
        } else {
            std::memcpy(child->NewReport(), irp->AssociatedIrp.SystemBuffer, length);
            if (deliver)
                child->DeliverReport();
            status = STATUS_SUCCESS;
        }
        KeReleaseSpinLockFromDpcLevel(child->ReportLock());
    }
    bus->UnlockChildrenFromDpcLevel();
    return status;
}

} // namespace

CVirtualBusFdo::CVirtualBusFdo(DEVICE_OBJECT* fdo, DEVICE_OBJECT* pdo) : KBusDevice(fdo, pdo) {
    SetBusType(GUID_VIRTUAL_BUS_TYPE);
    SetPowerFollowsChildren(false);
    SetSurpriseRemovalOK(true);
}

CVirtualBusFdo::~CVirtualBusFdo() {
    KDelete(eventLog_);
}

NTSTATUS CVirtualBusFdo::OnStartDevice(CM_RESOURCE_LIST*, CM_RESOURCE_LIST*) {
    // A restart keeps the writer of the first start.
    if (!eventLog_)
        eventLog_ = KNew<KEventLogWriter>(DeviceObject());

    const NTSTATUS status = IoSetDeviceInterfaceState(symbolicLinkName_.Unicode(), TRUE);
    if (!NT_SUCCESS(status) && eventLog_) {
        char text[80];
        std::snprintf(text, sizeof text, "Enable interface failed: %X", static_cast<ULONG>(status));
        WCHAR wide[80];
        std::size_t i = 0;
        for (; text[i]; ++i)
            wide[i] = static_cast<WCHAR>(text[i]);
        wide[i] = 0;
        eventLog_->Log(QVBUS_MSG_INFORMATION, {wide});
    }

    IoRegisterShutdownNotification(DeviceObject());

    // The start succeeds even when no child could be made.
    CreateChildren();
    return STATUS_SUCCESS;
}

NTSTATUS CVirtualBusFdo::OnStopDevice(ULONG) {
    return STATUS_SUCCESS;
}

NTSTATUS CVirtualBusFdo::OnDevicePowerChange(DEVICE_POWER_STATE) {
    return STATUS_SUCCESS;
}

NTSTATUS CVirtualBusFdo::CreateChildren() {
    bool changed = false;
    NTSTATUS result = STATUS_SUCCESS;
    for (ULONG index = 0; index < kChildCount; ++index) {
        if (KChildDevice* old = FindChild(index)) {
            RemoveAndDeleteChild(old);
            changed = true;
        }

        KString* idText = KNew<KString>(kChildIdTexts[index].data());
        if (!idText || !idText->IsValid()) {
            KDelete(idText);
            result = STATUS_INSUFFICIENT_RESOURCES;
            break;
        }
        ChildIdPair* ids = KNew<ChildIdPair>(ChildIdPair{*idText, KString(kChildLocation)});
        KDelete(idText);
        if (!ids || !ids->idText.IsValid() || !ids->location.IsValid()) {
            KDelete(ids);
            continue;
        }

        CVirtualHidPdo* child = nullptr;
        const NTSTATUS status =
            CreateChildPdo(DeviceObject()->DriverObject, kChildDeviceType, index, this, ids,
                           FILE_AUTOGENERATED_DEVICE_NAME, &child);
        KDelete(ids);
        if (!NT_SUCCESS(status))
            continue;

        SetChildResources(child, index);
        changed = true;
        child->DeviceObject()->Flags &= ~DO_DEVICE_INITIALIZING;
    }

    // Children already taken away in this pass must be reported gone even when it stopped early.
    if (changed)
        IoInvalidateDeviceRelations(PhysicalDevice(), BusRelations);
    if (!NT_SUCCESS(result))
        return result;
    return changed ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
}

NTSTATUS CVirtualBusFdo::SetChildResources(CVirtualHidPdo* child, ULONG) {
    CM_RESOURCE_LIST raw{0};
    CM_RESOURCE_LIST translated{0};
    child->SetResources(&raw, &translated);
    return STATUS_SUCCESS;
}

NTSTATUS CreateBusFdo(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo, CVirtualBusFdo** fdo) {
    DEVICE_OBJECT* device = nullptr;
    *fdo = nullptr;
    try {
        device = KDevice::CreateDeviceObject(driver, sizeof(CVirtualBusFdo), kBusDeviceType, 0);
        *fdo = new (device->DeviceExtension) CVirtualBusFdo(device, pdo);
        return STATUS_SUCCESS;
    } catch (...) {
        if (device)
            IoDeleteDevice(device);
        return StatusOfException();
    }
}

NTSTATUS BusAddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo) {
    CVirtualBusFdo* fdo = nullptr;
    NTSTATUS status = CreateBusFdo(driver, pdo, &fdo);
    if (!NT_SUCCESS(status))
        return status;
    UNICODE_STRING link{};
    status = IoRegisterDeviceInterface(pdo, &GUID_VIRTUAL_BUS_INTERFACE, nullptr, &link);
    if (!NT_SUCCESS(status)) {
        fdo->Destroy();
        return status;
    }
    fdo->SymbolicLinkName().Attach(link);
    fdo->InitializeQueue(BusStartIo);
    fdo->DeviceObject()->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS CreateChildPdo(DRIVER_OBJECT* driver, ULONG deviceType, ULONG index, CVirtualBusFdo* bus,
                        const ChildIdPair* ids, ULONG characteristics, CVirtualHidPdo** child) {
    DEVICE_OBJECT* device = nullptr;
    *child = nullptr;
    try {
        device = KDevice::CreateDeviceObject(driver, sizeof(CVirtualHidPdo), deviceType,
                                             characteristics);
        // A constructor that raises has already given back, through its members and bases,
        // what it took: its buffers, its texts and its reference on the bus.
        auto* pdo = new (device->DeviceExtension)
            CVirtualHidPdo(driver, deviceType, device, index, bus, *ids);
        bus->AddChild(pdo);
        *child = pdo;
        return STATUS_SUCCESS;
    } catch (...) {
        if (device)
            IoDeleteDevice(device);
        return StatusOfException();
    }
}

NTSTATUS BusDispatchReadWrite(DEVICE_OBJECT* device, IRP* irp) {
    if (!IsBusDevice(device))
        return CompleteNotForChild(irp);
    irp->IoStatus.Information = 0;
    irp->IoStatus.Status = STATUS_NOT_IMPLEMENTED;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_NOT_IMPLEMENTED;
}

namespace {

NTSTATUS ValidateReportLength(IRP* irp, std::size_t length) {
    return IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.InputBufferLength == length
               ? STATUS_PENDING
               : STATUS_INVALID_PARAMETER;
}

} // namespace

// The keyboard's and the joystick's report.
NTSTATUS ValidateReportLength8(IRP* irp) {
    static_assert(KeyboardReportSize == 8 && JoystickReportSize == 8);
    return ValidateReportLength(irp, KeyboardReportSize);
}

// The mouse's report.
NTSTATUS ValidateReportLength4(IRP* irp) {
    static_assert(MouseReportSize == 4);
    return ValidateReportLength(irp, MouseReportSize);
}

NTSTATUS BusDispatchDeviceControl(DEVICE_OBJECT* device, IRP* irp) {
    if (!IsBusDevice(device))
        return CompleteNotForChild(irp);
    CVirtualBusFdo* bus = CVirtualBusFdo::FromDevice(device);
    NTSTATUS status = bus->GateEnter(irp);
    if (status != STATUS_SUCCESS)
        return status;

    irp->IoStatus.Information = 0;
    status = STATUS_NOT_IMPLEMENTED;
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_SET_KEYBOARD_REPORT:
    case IOCTL_SET_JOYSTICK_REPORT:
        status = ValidateReportLength8(irp);
        break;
    case IOCTL_SET_MOUSE_REPORT:
        status = ValidateReportLength4(irp);
        break;
    default:
        break;
    }
    if (status == STATUS_PENDING)
        return bus->QueueRequest(irp);
    return bus->CompleteRequest(irp, status, IO_NO_INCREMENT);
}

NTSTATUS SetKeyboardReport(CVirtualBusFdo* bus, IRP* irp) {
    return SetReport(bus, irp, KeyboardProductId, KeyboardReportSize, true);
}

NTSTATUS SetMouseReport(CVirtualBusFdo* bus, IRP* irp) {
    // Only bytes 0 to 3: the rest of the mouse child's buffer keeps what it held.
    return SetReport(bus, irp, MouseProductId, MouseReportSize, true);
}

NTSTATUS SetJoystickReport(CVirtualBusFdo* bus, IRP* irp) {
    // The joystick is polled: the report is only stored.
    return SetReport(bus, irp, JoystickProductId, JoystickReportSize, false);
}

void BusStartIo(DEVICE_OBJECT* device, IRP* irp) {
    // Only the bus device has a request queue, so only it gets here.
    CVirtualBusFdo* bus = CVirtualBusFdo::FromDevice(device);
    IO_STACK_LOCATION* loc = IoGetCurrentIrpStackLocation(irp);
    NTSTATUS status = STATUS_NOT_IMPLEMENTED;
    if (loc->MajorFunction == IRP_MJ_DEVICE_CONTROL) {
        switch (loc->Parameters.DeviceIoControl.IoControlCode) {
        case IOCTL_SET_KEYBOARD_REPORT:
            status = SetKeyboardReport(bus, irp);
            break;
        case IOCTL_SET_MOUSE_REPORT:
            status = SetMouseReport(bus, irp);
            break;
        case IOCTL_SET_JOYSTICK_REPORT:
            status = SetJoystickReport(bus, irp);
            break;
        default:
            break;
        }
    }
    bus->CompleteCurrentAndStartNext(status);
}

NTSTATUS BusDispatchShutdown(DEVICE_OBJECT* device, IRP* irp) {
    if (!IsBusDevice(device))
        return CompleteNotForChild(irp);
    CVirtualBusFdo* bus = CVirtualBusFdo::FromDevice(device);
    bus->SetShuttingDown();
    KIRQL old;
    bus->LockChildren(&old);
    for (KChildDevice* c = bus->FirstChild(); c; c = bus->NextChild(c)) {
        auto* child = static_cast<CVirtualHidPdo*>(c);
        if (!child->TimerDisabled()) {
            child->DisableTimer();
            if (child->ProductId() != JoystickProductId)
                KeCancelTimer(child->ReleaseTimer());
        }
        // Whoever holds ReportLock may be using NewReport: free it only under the lock. Every
        // holder lets go at once, so waiting here is short.
        KeAcquireSpinLockAtDpcLevel(child->ReportLock());
        child->FreeNewReport();
        KeReleaseSpinLockFromDpcLevel(child->ReportLock());
        child->RemoveQueuedReleaseDpc();
        // No report will come for a held read any more.
        child->CompleteHeldRead(STATUS_DEVICE_NOT_READY);
    }
    bus->UnlockChildren(old);
    irp->IoStatus.Information = 0;
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

} // namespace qvbus

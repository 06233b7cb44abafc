// The HID minidriver of a virtual device of the bus. The HID class asks it for the device's
// descriptors and attributes, which it answers from constant data, and for input reports,
// which it forwards to the bus's child device below it. Everything else passes down.
//
// Built once per device: HIDMINI_NS names the build's namespace, and HIDMINI_JOYSTICK,
// HIDMINI_MOUSE or HIDMINI_KEYBOARD picks its data.

#include "hidmini/hidmini.h"
#include "hidmini/descriptors.h"

#include <cstring>

#ifndef HIDMINI_NS
#error "HIDMINI_NS must name the build"
#endif

using namespace kernel;

namespace HIDMINI_NS {

namespace {

#if defined(HIDMINI_JOYSTICK)
constexpr const auto& ReportDescriptor = hidmini::JoystickReportDescriptor;
constexpr USHORT ProductId = qvbus::JoystickProductId;
constexpr BOOLEAN Polled = TRUE;
constexpr const char* FileDescription = "Corvany Virtual HID Joystick";
constexpr const char* ProductName = "Qv Joystick Driver";
constexpr const char* Version = "2.3.0.0";
#elif defined(HIDMINI_MOUSE)
constexpr const auto& ReportDescriptor = hidmini::MouseReportDescriptor;
constexpr USHORT ProductId = qvbus::MouseProductId;
constexpr BOOLEAN Polled = TRUE;
constexpr const char* FileDescription = "Corvany Virtual HID Mouse";
constexpr const char* ProductName = "Qv Mouse Driver";
constexpr const char* Version = "2.1.0.0";
#elif defined(HIDMINI_KEYBOARD)
// A keyboard is read as a real one is: one read always waits in the child, which completes it
// the moment a report arrives.
constexpr const auto& ReportDescriptor = hidmini::KeyboardReportDescriptor;
constexpr USHORT ProductId = qvbus::KeyboardProductId;
constexpr BOOLEAN Polled = FALSE;
constexpr const char* FileDescription = "Corvany Virtual HID Keyboard";
constexpr const char* ProductName = "Qv Keyboard Driver";
constexpr const char* Version = "1.0.0.0";
#else
#error "no device data chosen"
#endif

constexpr auto DeviceDescriptor = hidmini::HidDescriptorFor(ReportDescriptor);

constexpr HID_DEVICE_ATTRIBUTES DeviceAttributes = {
    sizeof(HID_DEVICE_ATTRIBUTES), qvbus::VendorId, ProductId, hidmini::VersionNumber, {}};

hidmini::MiniDeviceExtension* Extension(DEVICE_OBJECT* fdo) {
    return static_cast<hidmini::MiniDeviceExtension*>(GET_MINIDRIVER_DEVICE_EXTENSION(fdo));
}

NTSTATUS Complete(IRP* irp, NTSTATUS status, CCHAR boost) {
    irp->IoStatus.Status = status;
    IoCompleteRequest(irp, boost);
    return status;
}

// Copies a constant answer into the class's buffer when it is long enough.
NTSTATUS Answer(IRP* irp, ULONG bufferLength, const void* data, ULONG length) {
    if (bufferLength < length)
        return STATUS_BUFFER_TOO_SMALL;
    std::memcpy(irp->UserBuffer, data, length);
    irp->IoStatus.Information = length;
    return STATUS_SUCCESS;
}

} // namespace

const hidmini::BuildData Build = {ReportDescriptor.data(),
                                  USHORT(ReportDescriptor.size()),
                                  ProductId,
                                  Polled,
                                  FileDescription,
                                  ProductName,
                                  Version};

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, PUNICODE_STRING registryPath) {
    for (auto& dispatch : driver->MajorFunction)
        dispatch = HidMiniPassDown;
    driver->MajorFunction[IRP_MJ_CREATE] = HidMiniDispatchCreateClose;
    driver->MajorFunction[IRP_MJ_CLOSE] = HidMiniDispatchCreateClose;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = HidMiniDispatchDeviceControl;
    driver->MajorFunction[IRP_MJ_INTERNAL_DEVICE_CONTROL] = HidMiniInternalIoctl;
    driver->MajorFunction[IRP_MJ_PNP] = HidMiniDispatchPnp;
    driver->MajorFunction[IRP_MJ_POWER] = HidMiniDispatchPower;
    driver->DriverUnload = HidMiniUnload;
    driver->DriverExtension->AddDevice = HidMiniAddDevice;

    HID_MINIDRIVER_REGISTRATION registration{};
    registration.Revision = HID_REVISION;
    registration.DriverObject = driver;
    registration.RegistryPath = registryPath;
    // The size of the extension as this build lays it out (pointers are 8 bytes here).
    registration.DeviceExtensionSize = sizeof(hidmini::MiniDeviceExtension);
    registration.DevicesArePolled = Polled;
    return HidRegisterMinidriver(&registration);
}

NTSTATUS HidMiniAddDevice(DRIVER_OBJECT*, DEVICE_OBJECT* fdo) {
    auto* ext = Extension(fdo);
    std::memset(ext, 0, sizeof *ext);
    ext->DeviceObject = fdo;
    ext->FunctionalDeviceObject = fdo;
    ext->DevicePowerState = PowerDeviceD0;
    fdo->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

void HidMiniUnload(DRIVER_OBJECT*) {}

NTSTATUS HidMiniPassDown(DEVICE_OBJECT* fdo, IRP* irp) {
    IoSkipCurrentIrpStackLocation(irp);
    return IoCallDriver(GET_NEXT_DEVICE_OBJECT(fdo), irp);
}

NTSTATUS HidMiniDispatchCreateClose(DEVICE_OBJECT* fdo, IRP* irp) {
    auto* ext = Extension(fdo);
    if (IoGetCurrentIrpStackLocation(irp)->MajorFunction == IRP_MJ_CREATE)
        InterlockedIncrement(&ext->OpenCount);
    else
        InterlockedDecrement(&ext->OpenCount);
    return HidMiniPassDown(fdo, irp);
}

NTSTATUS HidMiniDispatchDeviceControl(DEVICE_OBJECT* fdo, IRP* irp) {
    return HidMiniPassDown(fdo, irp);
}

NTSTATUS HidMiniInternalIoctl(DEVICE_OBJECT* fdo, IRP* irp) {
    auto* stack = IoGetCurrentIrpStackLocation(irp);
    const ULONG length = stack->Parameters.DeviceIoControl.OutputBufferLength;
    irp->IoStatus.Information = 0;
    NTSTATUS status;
    switch (stack->Parameters.DeviceIoControl.IoControlCode) {
    case IOCTL_HID_GET_DEVICE_DESCRIPTOR:
        status = Answer(irp, length, DeviceDescriptor.data(), ULONG(DeviceDescriptor.size()));
        break;
    case IOCTL_HID_GET_REPORT_DESCRIPTOR:
        status = Answer(irp, length, ReportDescriptor.data(), ULONG(ReportDescriptor.size()));
        break;
    case IOCTL_HID_GET_DEVICE_ATTRIBUTES:
        status = Answer(irp, length, &DeviceAttributes, sizeof DeviceAttributes);
        break;
    case IOCTL_HID_READ_REPORT:
        if (Extension(fdo)->Started)
            return HidMiniPassDown(fdo, irp); // the child completes it
        status = STATUS_DEVICE_NOT_READY;
        break;
    case IOCTL_HID_WRITE_REPORT: {
        // Nothing of ours has outputs; the first byte is only recorded.
        auto* packet = static_cast<HID_XFER_PACKET*>(irp->UserBuffer);
        if (packet && packet->reportBuffer && packet->reportBufferLen > 0)
            Extension(fdo)->LastOutputByte = packet->reportBuffer[0];
        status = STATUS_SUCCESS;
        break;
    }
    default:
        return HidMiniPassDown(fdo, irp);
    }
    return Complete(irp, status, IO_KEYBOARD_INCREMENT);
}

// The start is forwarded and waited for; the dispatch routine completes the request itself, so
// the routine only hands it back and must not mark it pending: the request is not pending for
// the caller, whose start returns the final status.
NTSTATUS StartCompletion(DEVICE_OBJECT*, IRP*, PVOID context) {
    KeSetEvent(static_cast<KEVENT*>(context), 0, FALSE);
    return STATUS_MORE_PROCESSING_REQUIRED;
}

NTSTATUS HidMiniDispatchPnp(DEVICE_OBJECT* fdo, IRP* irp) {
    auto* ext = Extension(fdo);
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE: {
        KEVENT started;
        KeInitializeEvent(&started, NotificationEvent, FALSE);
        IoCopyCurrentIrpStackLocationToNext(irp);
        IoSetCompletionRoutine(irp, StartCompletion, &started, TRUE, TRUE, TRUE);
        NTSTATUS status = IoCallDriver(GET_NEXT_DEVICE_OBJECT(fdo), irp);
        if (status == STATUS_PENDING) {
            KeWaitForSingleObject(&started, nullptr);
            status = irp->IoStatus.Status;
        }
        if (NT_SUCCESS(status) && NT_SUCCESS(irp->IoStatus.Status)) {
            ext->Removed = FALSE;
            ext->SurpriseRemoved = FALSE;
            ext->Started = TRUE;
            POWER_STATE d0;
            d0.DeviceState = PowerDeviceD0;
            PoSetPowerState(fdo, DevicePowerState, d0);
        }
        irp->IoStatus.Information = 0;
        return Complete(irp, status, IO_NO_INCREMENT);
    }
    case IRP_MN_REMOVE_DEVICE:
        ext->Removed = TRUE;
        HidMiniPassDown(fdo, irp);
        return STATUS_SUCCESS;
    case IRP_MN_SURPRISE_REMOVAL:
        ext->SurpriseRemoved = TRUE;
        return HidMiniPassDown(fdo, irp);
    default:
        return HidMiniPassDown(fdo, irp);
    }
}

NTSTATUS HidMiniDispatchPower(DEVICE_OBJECT* fdo, IRP* irp) {
    auto* stack = IoGetCurrentIrpStackLocation(irp);
    if (stack->MinorFunction == IRP_MN_SET_POWER &&
        stack->Parameters.Power.Type == DevicePowerState) {
        Extension(fdo)->DevicePowerState = stack->Parameters.Power.State.DeviceState;
        PoSetPowerState(fdo, DevicePowerState, stack->Parameters.Power.State);
    }
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(GET_NEXT_DEVICE_OBJECT(fdo), irp);
}

} // namespace HIDMINI_NS

#ifdef HIDMINI_MODULE
// The entry the kernel host looks up when it loads the module.
extern "C" __attribute__((visibility("default"))) NTSTATUS
DriverEntry(DRIVER_OBJECT* driver, PUNICODE_STRING registryPath) {
    return HIDMINI_NS::DriverEntry(driver, registryPath);
}
#endif

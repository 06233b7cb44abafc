#pragma once

// The HID minidriver, one source built once per virtual device: QvJoy (joystick), QvMou
// (mouse) and our keyboard minidriver QvKbd. Each build lives in a namespace of its own, so a
// test can hold all three in one program.

#include "hidclass/hidport.h"

namespace hidmini {

// The minidriver's part of the HID class's device extension.
struct MiniDeviceExtension {
    kernel::DEVICE_OBJECT* DeviceObject;
    kernel::DEVICE_OBJECT* FunctionalDeviceObject; // the same object again
    kernel::LONG OpenCount;                        // changed interlocked
    kernel::ULONG Reserved;
    kernel::ULONG DevicePowerState;
    kernel::BOOLEAN Started; // the only field the driver reads
    kernel::BOOLEAN SurpriseRemoved;
    kernel::BOOLEAN Removed;
    kernel::UCHAR LastOutputByte;
};

// What tells one build from another.
struct BuildData {
    const kernel::UCHAR* reportDescriptor;
    kernel::USHORT reportDescriptorLength;
    kernel::USHORT productId;
    kernel::BOOLEAN devicesArePolled;
    const char* fileDescription;
    const char* productName;
    const char* version;
};

} // namespace hidmini

#define HIDMINI_DECLARE_BUILD(ns)                                                                  \
    namespace ns {                                                                                 \
    extern const hidmini::BuildData Build;                                                         \
    kernel::NTSTATUS DriverEntry(kernel::DRIVER_OBJECT* driver, kernel::PUNICODE_STRING registry); \
    kernel::NTSTATUS HidMiniAddDevice(kernel::DRIVER_OBJECT* driver, kernel::DEVICE_OBJECT* fdo);  \
    void HidMiniUnload(kernel::DRIVER_OBJECT* driver);                                             \
    kernel::NTSTATUS HidMiniPassDown(kernel::DEVICE_OBJECT* fdo, kernel::IRP* irp);                \
    kernel::NTSTATUS HidMiniDispatchCreateClose(kernel::DEVICE_OBJECT* fdo, kernel::IRP* irp);     \
    kernel::NTSTATUS HidMiniDispatchDeviceControl(kernel::DEVICE_OBJECT* fdo, kernel::IRP* irp);   \
    kernel::NTSTATUS HidMiniInternalIoctl(kernel::DEVICE_OBJECT* fdo, kernel::IRP* irp);           \
    kernel::NTSTATUS HidMiniDispatchPnp(kernel::DEVICE_OBJECT* fdo, kernel::IRP* irp);             \
    kernel::NTSTATUS HidMiniDispatchPower(kernel::DEVICE_OBJECT* fdo, kernel::IRP* irp);           \
    kernel::NTSTATUS StartCompletion(kernel::DEVICE_OBJECT* fdo, kernel::IRP* irp,                 \
                                     kernel::PVOID context);                                       \
    }

HIDMINI_DECLARE_BUILD(qvjoy)
HIDMINI_DECLARE_BUILD(qvmou)
HIDMINI_DECLARE_BUILD(qvkbd)

#pragma once

// The HID class driver as a minidriver sees it: registration, the class's part of the device
// extension, and the internal requests the class sends.

#include "kernel/wdm.h"

namespace kernel {

constexpr ULONG FILE_DEVICE_KEYBOARD = 0x0000000B;
constexpr ULONG HID_CTL_CODE(ULONG id) {
    return CTL_CODE(FILE_DEVICE_KEYBOARD, id, METHOD_NEITHER, FILE_ANY_ACCESS);
}
constexpr ULONG IOCTL_HID_GET_DEVICE_DESCRIPTOR = HID_CTL_CODE(0);
constexpr ULONG IOCTL_HID_GET_REPORT_DESCRIPTOR = HID_CTL_CODE(1);
constexpr ULONG IOCTL_HID_READ_REPORT = HID_CTL_CODE(2);
constexpr ULONG IOCTL_HID_WRITE_REPORT = HID_CTL_CODE(3);
constexpr ULONG IOCTL_HID_GET_STRING = HID_CTL_CODE(4);
constexpr ULONG IOCTL_HID_GET_DEVICE_ATTRIBUTES = HID_CTL_CODE(9);
static_assert(IOCTL_HID_READ_REPORT == 0xB000B);
static_assert(IOCTL_HID_GET_DEVICE_ATTRIBUTES == 0xB0027);

constexpr ULONG HID_REVISION = 1;

struct HID_MINIDRIVER_REGISTRATION {
    ULONG Revision;
    DRIVER_OBJECT* DriverObject;
    PUNICODE_STRING RegistryPath;
    ULONG DeviceExtensionSize;
    BOOLEAN DevicesArePolled;
};

// Records the minidriver and puts the class in front of it: the class creates each device's
// functional device object, then calls the minidriver's AddDevice.
NTSTATUS HidRegisterMinidriver(HID_MINIDRIVER_REGISTRATION* registration);

// The class's part of the device extension; the minidriver's part follows it.
struct HID_DEVICE_EXTENSION {
    DEVICE_OBJECT* PhysicalDeviceObject;
    DEVICE_OBJECT* NextDeviceObject;
    PVOID MiniDeviceExtension;
};

inline HID_DEVICE_EXTENSION* GetHidDeviceExtension(DEVICE_OBJECT* fdo) {
    return static_cast<HID_DEVICE_EXTENSION*>(fdo->DeviceExtension);
}
inline DEVICE_OBJECT* GET_NEXT_DEVICE_OBJECT(DEVICE_OBJECT* fdo) {
    return GetHidDeviceExtension(fdo)->NextDeviceObject;
}
inline PVOID GET_MINIDRIVER_DEVICE_EXTENSION(DEVICE_OBJECT* fdo) {
    return GetHidDeviceExtension(fdo)->MiniDeviceExtension;
}

#pragma pack(push, 1)
struct HID_DESCRIPTOR {
    UCHAR bLength;
    UCHAR bDescriptorType;
    USHORT bcdHID;
    UCHAR bCountry;
    UCHAR bNumDescriptors;
    struct {
        UCHAR bReportType;
        USHORT wReportLength;
    } DescriptorList[1];
};
#pragma pack(pop)
static_assert(sizeof(HID_DESCRIPTOR) == 9);

struct HID_DEVICE_ATTRIBUTES {
    ULONG Size;
    USHORT VendorID;
    USHORT ProductID;
    USHORT VersionNumber;
    USHORT Reserved[11];
};
static_assert(sizeof(HID_DEVICE_ATTRIBUTES) == 32);

// An output report the class hands down with IOCTL_HID_WRITE_REPORT.
struct HID_XFER_PACKET {
    UCHAR* reportBuffer;
    ULONG reportBufferLen;
    UCHAR reportId;
};

} // namespace kernel

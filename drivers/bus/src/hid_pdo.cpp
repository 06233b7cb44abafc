#include "qvbus/hid_pdo.h"

#include "qvbus/bus_fdo.h"

#include <cstring>

namespace qvbus {

namespace {

constexpr ULONG kReportTag = PoolTag("Wdm ");
constexpr UCHAR kNeutralJoystickReport[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x08, 0x00, 0x00};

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
    case kKeyboardProductId:
        return KString(u"Corvany Virtual HID Keyboard");
    case kMouseProductId:
        return KString(u"Corvany Virtual HID Mouse");
    case kJoystickProductId:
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
    timerDisabled_ = false;

    description_ = DescriptionForProductId(ids.idText);
    RaiseIfInvalid(description_);
    location_ = ids.location;
    RaiseIfInvalid(location_);
    hardwareId_ = KString(u"QVBUS\\");
    hardwareId_.Append(ids.idText);
    RaiseIfInvalid(hardwareId_);
    productId_ = ProductIdFromText(hardwareId_);

    if (productId_ == kJoystickProductId) {
        std::memcpy(newReport_.Get(), kNeutralJoystickReport, kReportSize);
        std::memcpy(lastReport_.Get(), kNeutralJoystickReport, kReportSize);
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
    // The report buffers go with their members.
}

void CVirtualHidPdo::DeliverReport() {
    // Without a held read the report waits in NewReport for the next one. Reads are held only
    // once the child serves the HID class's reads, which also hand a report over at once here.
    if (InterlockedCompareExchange(&readHeld_, 0, 1) == 0)
        KeSetEvent(&newReportEvent_, 0, FALSE);
}

} // namespace qvbus

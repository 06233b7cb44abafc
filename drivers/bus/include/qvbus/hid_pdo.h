#pragma once

#include "kernel/kit.h"
#include "qvbus/qvbus.h"

namespace qvbus {

using namespace kit;

class CVirtualBusFdo;

// The ID text of a child ("VID_0D9A&PID_0021") and its location text, handed to its constructor.
struct ChildIdPair {
    KString idText;
    KString location;
};

// An 8-byte report buffer in non-paged pool, given back when its owner goes (also when a
// constructor fails half-way).
class ReportBuffer {
public:
    ReportBuffer() = default;
    ReportBuffer(const ReportBuffer&) = delete;
    ReportBuffer& operator=(const ReportBuffer&) = delete;
    ~ReportBuffer() { Free(); }
    bool Allocate();
    void Free();
    UCHAR* Get() const { return p_; }

private:
    UCHAR* p_ = nullptr;
};

// A virtual HID child of the bus: the keyboard (index 0), the mouse (1) or the joystick (2).
class CVirtualHidPdo : public KChildDevice {
public:
    static constexpr ULONG kReportSize = 8;

    // Raises when a buffer or an identity text cannot be made.
    CVirtualHidPdo(DRIVER_OBJECT* driver, ULONG deviceType, DEVICE_OBJECT* device, ULONG index,
                   CVirtualBusFdo* bus, const ChildIdPair& ids);
    ~CVirtualHidPdo() override;

    static CVirtualHidPdo* FromDevice(DEVICE_OBJECT* device) {
        return static_cast<CVirtualHidPdo*>(FromDeviceObject(device));
    }

    ULONG ProductId() const { return productId_; }
    ULONG ReportLength() const { return productId_ == kMouseProductId ? 4 : 8; }
    KSPIN_LOCK* ReportLock() { return &reportLock_; }
    UCHAR* NewReport() const { return newReport_.Get(); }
    const UCHAR* LastReport() const { return lastReport_.Get(); }
    // With ReportLock held, after a keyboard or mouse report was copied into NewReport.
    void DeliverReport();
    bool ReportWaiting() { return KeReadStateEvent(&newReportEvent_) != 0; }

    // Used by the bus's shutdown, with the child list locked.
    bool TimerDisabled() const { return timerDisabled_; }
    void DisableTimer() { timerDisabled_ = true; }
    KTIMER* ReleaseTimer() { return &releaseTimer_; }
    void FreeNewReport() { newReport_.Free(); }

    const KString& HardwareId() const { return hardwareId_; }
    const KString& DeviceIdText() const { return deviceIdText_; }
    const KString& Description() const { return description_; }
    const KString& Location() const { return location_; }

private:
    KEVENT newReportEvent_;
    KSPIN_LOCK reportLock_;
    LONG readHeld_ = 0;
    ReportBuffer newReport_;
    ReportBuffer lastReport_;
    KTIMER releaseTimer_;
    bool timerDisabled_ = false;
    ULONG productId_ = 0;
};

} // namespace qvbus

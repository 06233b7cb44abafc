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
    // Every child's buffers hold the longest report; the mouse uses their first four bytes.
    static constexpr ULONG kReportSize = KeyboardReportSize;
    static_assert(JoystickReportSize == kReportSize && MouseReportSize <= kReportSize);

    // Raises when a buffer or an identity text cannot be made.
    CVirtualHidPdo(DRIVER_OBJECT* driver, ULONG deviceType, DEVICE_OBJECT* device, ULONG index,
                   CVirtualBusFdo* bus, const ChildIdPair& ids);
    ~CVirtualHidPdo() override;

    static CVirtualHidPdo* FromDevice(DEVICE_OBJECT* device) {
        return static_cast<CVirtualHidPdo*>(FromDeviceObject(device));
    }

    ULONG ProductId() const { return productId_; }
    ULONG ReportLength() const {
        return productId_ == MouseProductId ? MouseReportSize : kReportSize;
    }
    KSPIN_LOCK* ReportLock() { return &reportLock_; }
    UCHAR* NewReport() const { return newReport_.Get(); }
    const UCHAR* LastReport() const { return lastReport_.Get(); }
    // With ReportLock held, after a keyboard or mouse report was copied into NewReport.
    void DeliverReport();
    bool ReportWaiting() { return KeReadStateEvent(&newReportEvent_) != 0; }
    // The HID class's read held until the next report, if any.
    IRP* PendingRead() const { return pendingRead_; }
    // Completes the held read with `status` (removal, shutdown); false when none was held.
    bool CompleteHeldRead(NTSTATUS status);

    // Used by the bus's shutdown, with the child list locked.
    bool TimerDisabled() const { return timerDisabled_; }
    void DisableTimer() { timerDisabled_ = true; }
    KTIMER* ReleaseTimer() { return &releaseTimer_; }
    void FreeNewReport() { newReport_.Free(); }
    // Keeps a release timer that already expired from running after the shutdown.
    void RemoveQueuedReleaseDpc() { KeRemoveQueueDpc(&releaseDpc_); }

    NTSTATUS DispatchPnp(IRP* irp) override;

    const KString& HardwareId() const { return hardwareId_; }
    const KString& DeviceIdText() const { return deviceIdText_; }
    const KString& Description() const { return description_; }
    const KString& Location() const { return location_; }

protected:
    NTSTATUS OnInternalDeviceControl(IRP* irp) override;
    NTSTATUS OnQueryCapabilities(IRP* irp) override;
    NTSTATUS OnQueryDeviceText(IRP* irp) override;
    NTSTATUS OnQueryId(IRP* irp) override;

private:
    // On the report just handed to a read: an all-zero report cancels the release timer, any
    // other arms it for one second (unless disabled).
    void ApplyReleaseTimerRule(const UCHAR* report);
    void CompleteRead(IRP* irp, const UCHAR* report, CCHAR boost);
    static void ReleaseTimerDpc(KDPC* dpc, PVOID context, PVOID, PVOID);
    static void CancelHeldRead(DEVICE_OBJECT* device, IRP* irp);

    KEVENT newReportEvent_;
    KSPIN_LOCK reportLock_;
    LONG readHeld_ = 0;
    IRP* pendingRead_ = nullptr;
    ReportBuffer newReport_;
    ReportBuffer lastReport_;
    KTIMER releaseTimer_;
    KDPC releaseDpc_;
    bool timerDisabled_ = false;
    ULONG productId_ = 0;
};

} // namespace qvbus

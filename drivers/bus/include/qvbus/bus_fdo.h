#pragma once

#include "kernel/kit.h"
#include "qvbus/qvbus.h"

namespace qvbus {

using namespace kit;

class CVirtualHidPdo;
struct ChildIdPair;

// The bus device's class; one instance lives in the extension of the bus device object.
class CVirtualBusFdo : public KBusDevice {
public:
    CVirtualBusFdo(DEVICE_OBJECT* fdo, DEVICE_OBJECT* pdo);
    ~CVirtualBusFdo() override;

    static CVirtualBusFdo* FromDevice(DEVICE_OBJECT* device) {
        return static_cast<CVirtualBusFdo*>(FromDeviceObject(device));
    }

    KString& SymbolicLinkName() { return symbolicLinkName_; }
    // Set by the shutdown request and never cleared; the children read it.
    bool ShuttingDown() const { return shuttingDown_ != 0; }
    void SetShuttingDown() { InterlockedExchange(&shuttingDown_, 1); }

    NTSTATUS CreateChildren();
    NTSTATUS SetChildResources(CVirtualHidPdo* child, ULONG index);

protected:
    NTSTATUS OnStartDevice(CM_RESOURCE_LIST* raw, CM_RESOURCE_LIST* translated) override;
    NTSTATUS OnStopDevice(ULONG flags) override;
    NTSTATUS OnDevicePowerChange(DEVICE_POWER_STATE state) override;

private:
    KString symbolicLinkName_;
    LONG shuttingDown_ = 0;
    KEventLogWriter* eventLog_ = nullptr;
};

NTSTATUS BusAddDevice(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo);
NTSTATUS CreateBusFdo(DRIVER_OBJECT* driver, DEVICE_OBJECT* pdo, CVirtualBusFdo** fdo);
NTSTATUS CreateChildPdo(DRIVER_OBJECT* driver, ULONG deviceType, ULONG index, CVirtualBusFdo* bus,
                        const ChildIdPair* ids, ULONG characteristics, CVirtualHidPdo** child);
NTSTATUS BusDispatchReadWrite(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS BusDispatchDeviceControl(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS BusDispatchShutdown(DEVICE_OBJECT* device, IRP* irp);
void BusStartIo(DEVICE_OBJECT* device, IRP* irp);
NTSTATUS ValidateReportLength8(IRP* irp);
NTSTATUS ValidateReportLength4(IRP* irp);
NTSTATUS SetKeyboardReport(CVirtualBusFdo* bus, IRP* irp);
NTSTATUS SetMouseReport(CVirtualBusFdo* bus, IRP* irp);
NTSTATUS SetJoystickReport(CVirtualBusFdo* bus, IRP* irp);

} // namespace qvbus

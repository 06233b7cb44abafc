#include "qvbus/bus_fdo.h"
#include "qvbus/qvbus.h"

namespace qvbus {

NTSTATUS DriverEntry(DRIVER_OBJECT* driver, PUNICODE_STRING registryPath) {
    const NTSTATUS status = KDriverSetup(driver, registryPath);
    if (!NT_SUCCESS(status))
        return status;
    driver->DriverExtension->AddDevice = BusAddDevice;
    driver->MajorFunction[IRP_MJ_READ] = BusDispatchReadWrite;
    driver->MajorFunction[IRP_MJ_WRITE] = BusDispatchReadWrite;
    driver->MajorFunction[IRP_MJ_DEVICE_CONTROL] = BusDispatchDeviceControl;
    driver->MajorFunction[IRP_MJ_SHUTDOWN] = BusDispatchShutdown;
    return STATUS_SUCCESS;
}

const DriverModule& Module() {
    // The message table, language 1033: one block of four ANSI entries.
    static const DriverModule module{
        "QvBus",
        DriverEntry,
        {
            {QVBUS_MSG_REGISTRY_MISSING,
             "Information needed to start device %2 is missing from the registry.  The key "
             "missing is %3.\r\n"},
            {QVBUS_MSG_HARDWARE_FAILED, "The hardware failed to initialize properly.  Please "
                                        "call technical support for assistance.\r\n"},
            {QVBUS_MSG_INTERFACE_FAILED,
             "The device %2 failed to register its interface with the operating system.  Please "
             "call technical support for assistance.\r\n"},
            {QVBUS_MSG_INFORMATION, "QvBus: %2\r\n"},
        }};
    return module;
}

void Register() {
    registerDriverModule(Module());
}

} // namespace qvbus

#pragma once

// The manager's calls into the device library go through this interface, so that the core
// runs against the real library, the keypad simulator or a test double alike.

#include "qvehid/qvehid.h"

#include <cstdint>

namespace manager {

class DeviceLibrary {
public:
    virtual ~DeviceLibrary() = default;
    virtual std::int32_t HidEnumerate(std::uint32_t vendorId, qvehid::HidDeviceRecord* records,
                                      std::uint32_t* count) = 0;
    virtual std::int32_t HidOpen(std::uint32_t deviceIndex) = 0;
    virtual std::int32_t HidReadNew(std::uint32_t deviceIndex, qvehid::HidReportBuffer* report) = 0;
    virtual std::int32_t HidReadAnalog(std::uint32_t deviceIndex,
                                       qvehid::HidReportBuffer* report) = 0;
    virtual std::int32_t HidWrite(std::uint32_t deviceIndex,
                                  const qvehid::HidReportBuffer* report) = 0;
    virtual std::int32_t HidClearInput(std::uint32_t deviceIndex) = 0;
    virtual std::int32_t HidClose(std::uint32_t deviceIndex) = 0;
    virtual std::int32_t HidRecover(std::uint32_t deviceIndex) = 0;
};

// The process's device library: the qvehid functions.
DeviceLibrary& qvehidLibrary();

} // namespace manager

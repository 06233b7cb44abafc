#pragma once

// Where the device library's calls go. The library picks a backend on first use from
// TAVLO_DEVICES ("hid", the default: keypads through hidraw; "sim": the keypad simulator
// over its socket); a test may install its own.

#include "qvehid/qvehid.h"

#include <memory>
#include <string>

namespace qvehid {

class Backend {
public:
    virtual ~Backend() = default;
    virtual std::int32_t enumerate(std::uint32_t vendorId, HidDeviceRecord* records,
                                   std::uint32_t* count) = 0;
    virtual std::int32_t open(std::uint32_t deviceIndex) = 0;
    virtual std::int32_t readNew(std::uint32_t deviceIndex, HidReportBuffer* report) = 0;
    virtual std::int32_t readAnalog(std::uint32_t deviceIndex, HidReportBuffer* report) = 0;
    virtual std::int32_t write(std::uint32_t deviceIndex, const HidReportBuffer* report) = 0;
    virtual std::int32_t clearInput(std::uint32_t deviceIndex) = 0;
    virtual std::int32_t close(std::uint32_t deviceIndex) = 0;
    virtual std::int32_t recover(std::uint32_t deviceIndex) = 0;
};

// Installs `backend` (not owned) for every later call; nullptr goes back to the backend that
// TAVLO_DEVICES names.
void setBackend(Backend* backend);

// The backend TAVLO_DEVICES names: "sim" the simulator at its socket (qvehid/sim_protocol.h),
// anything else the keypads on this machine.
std::unique_ptr<Backend> makeBackendFromEnvironment();
// TAVLO_DEVICES names the simulator.
bool simulatorSelected();
// Keypads on this machine through hidapi's hidraw backend.
std::unique_ptr<Backend> makeHidBackend();
// The keypad simulator listening at `socketPath`.
std::unique_ptr<Backend> makeSimBackend(std::string socketPath);

} // namespace qvehid

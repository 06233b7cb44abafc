/*
 * Exposes the device library's flat Hid* calls and routes each one to a single Backend picked at
 * first use. A backend installed with setBackend takes precedence. Otherwise the first call builds
 * one from the environment: the simulator when TAVLO_DEVICES is "sim", the hidapi backend in every
 * other case. That backend is kept for later calls. The entry points reject null output pointers
 * with DeviceError before the backend sees them, and HidEnumerate zeroes the count before asking
 * the backend and caps it afterwards.
 */
#include "qvehid/backend.h"
#include "qvehid/sim_protocol.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qvehid {

namespace {

// Guards the choice between installed and chosen inside backend().
std::mutex backendMutex;
// Not owned here; setBackend sets it (the tests put a simulator session behind the library this
// way), and nullptr falls back to chosen.
Backend* installed = nullptr;
// Built from the environment on first use and then kept, so changing the variable later has no
// effect once a call has been made.
std::unique_ptr<Backend> chosen;

Backend& backend() {
    std::lock_guard lock(backendMutex);
    if (installed)
        return *installed;
    if (!chosen)
        chosen = makeBackendFromEnvironment();
    return *chosen;
}

} // namespace

// True only for the exact value "sim"; an unset variable or any other text selects the hidapi
// backend.
bool simulatorSelected() {
    const char* which = std::getenv("TAVLO_DEVICES");
    return which && std::strcmp(which, "sim") == 0;
}

std::unique_ptr<Backend> makeBackendFromEnvironment() {
    if (simulatorSelected())
        return makeSimBackend(sim::socketPath().string());
    return makeHidBackend();
}

void setBackend(Backend* b) {
    std::lock_guard lock(backendMutex);
    installed = b;
}

// Zeroing count first means a backend that fails before writing it leaves the caller with no
// records rather than a stale number.
std::int32_t HidEnumerate(std::uint32_t vendorId, HidDeviceRecord* records, std::uint32_t* count) {
    if (!records || !count)
        return DeviceError;
    *count = 0;
    std::int32_t result = backend().enumerate(vendorId, records, count);
    // The caller's buffer holds 25 records and nothing more.
    if (*count > MaxRecords)
        *count = MaxRecords;
    return result;
}

std::int32_t HidOpen(std::uint32_t deviceIndex) {
    return backend().open(deviceIndex);
}

std::int32_t HidReadNew(std::uint32_t deviceIndex, HidReportBuffer* report) {
    if (!report)
        return DeviceError;
    return backend().readNew(deviceIndex, report);
}

std::int32_t HidReadAnalog(std::uint32_t deviceIndex, HidReportBuffer* report) {
    if (!report)
        return DeviceError;
    return backend().readAnalog(deviceIndex, report);
}

std::int32_t HidWrite(std::uint32_t deviceIndex, const HidReportBuffer* report) {
    if (!report)
        return DeviceError;
    return backend().write(deviceIndex, report);
}

std::int32_t HidClearInput(std::uint32_t deviceIndex) {
    return backend().clearInput(deviceIndex);
}

std::int32_t HidClose(std::uint32_t deviceIndex) {
    return backend().close(deviceIndex);
}

std::int32_t HidRecover(std::uint32_t deviceIndex) {
    return backend().recover(deviceIndex);
}

} // namespace qvehid

/*
 * Gives callers a small Windows-style device API (file handles, events and overlapped I/O control)
 * over a Transport, so they can send vendor control requests to keypads. CreateFile opens the nth
 * keypad and returns a handle. DeviceIoControl checks the setup packet, submits it and leaves the
 * request pending. WaitForEvent then calls collect, which takes the transport's completion, frees
 * the device for its next request and signals the event bound to it; GetOverlappedResult copies
 * the answer out and maps its outcome to a system error code. Events and devices draw handles from
 * one counter, and each device has at most one request on its way.
 */
#include "legacy/driver.h"

#include "tavlo/clock.h"
#include "win/errors.h"

#include <algorithm>
#include <charconv>

namespace legacy {

using namespace win;

// Stall and Other leave the switch and get the general failure code, as does any value the switch
// does not name.
std::uint32_t errorCode(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done:
        return ERROR_SUCCESS;
    case Outcome::Timeout:
    case Outcome::Busy:
        return ERROR_BUSY;
    case Outcome::Access:
        return ERROR_ACCESS_DENIED;
    case Outcome::NotFound:
        // NotFound and NoDevice keep distinct codes here; CreateFile turns both into
        // file-not-found when opening.
        return ERROR_INVALID_HANDLE;
    case Outcome::NoDevice:
        return ERROR_INVALID_USER_BUFFER;
    case Outcome::Overflow:
        return ERROR_MORE_DATA;
    case Outcome::Io:
        return ERROR_IO_DEVICE;
    case Outcome::Cancelled:
    case Outcome::Interrupted:
        return ERROR_OPERATION_ABORTED;
    case Outcome::NoMemory:
        return ERROR_NOT_ENOUGH_MEMORY;
    case Outcome::InvalidParam:
        return ERROR_INVALID_PARAMETER;
    case Outcome::NotSupported:
        return ERROR_NOT_SUPPORTED;
    case Outcome::Stall:
    case Outcome::Other:
        break;
    }
    return ERROR_GEN_FAILURE;
}

// Every keypad still open is closed at the transport; events hold nothing there.
Driver::~Driver() {
    for (auto& [h, d] : devices_)
        transport_.closeKeypad(d.id);
}

Driver::Device* Driver::device(Handle h) {
    auto it = devices_.find(h);
    return it == devices_.end() ? nullptr : &it->second;
}

// The error argument is unused because nothing here can fail; sharing nextHandle_ with devices
// keeps event and device handles distinct.
Handle Driver::CreateEvent(std::uint32_t* /*error*/) {
    const Handle h = nextHandle_++;
    events_[h] = Event{};
    return h;
}

// Unknown handles are ignored; an event stays signalled until this call, so it behaves as a
// manual-reset event.
void Driver::ResetEvent(Handle event) {
    if (auto it = events_.find(event); it != events_.end())
        it->second.signalled = false;
}

// Devices bound to the closed event lose the binding, so none keeps a handle that no longer
// exists.
void Driver::CloseEvent(Handle event) {
    events_.erase(event);
    for (auto& [h, d] : devices_)
        if (d.event == event)
            d.event = NoEvent;
}

// Returns false when nothing is pending or the transport's wait runs out; on an end it clears
// onItsWay so the device accepts its next request.
bool Driver::collect(Handle h, Device& d, int ms) {
    if (!d.onItsWay)
        return false;
    auto end = transport_.wait(d.id, ms);
    if (!end)
        return false;
    d.onItsWay = false;
    d.ended = std::move(*end);
    // The event is signalled only if it still belongs to h: a later DeviceIoControl on another
    // device may have rebound it.
    if (auto it = events_.find(d.event); it != events_.end() && it->second.device == h)
        it->second.signalled = true;
    return true;
}

// The wait is what collects a pending request's end, so a request only completes while someone
// waits on its event.
WaitResult Driver::WaitForEvent(Handle event, int ms, std::uint32_t* error) {
    auto it = events_.find(event);
    if (it == events_.end()) {
        if (error)
            *error = ERROR_INVALID_HANDLE;
        return WaitResult::Failed;
    }
    if (it->second.signalled)
        return WaitResult::Signalled;
    Device* d = device(it->second.device);
    // The event must still point at a pending device that points back at this event; otherwise
    // nothing can signal it during this call.
    if (d && d->onItsWay && d->event == event) {
        if (collect(it->second.device, *d, ms))
            return WaitResult::Signalled;
    } else if (ms > 0) {
        tavlo::sleepMs(ms); // nothing will signal it
    }
    return WaitResult::Timeout;
}

// Only the prefix followed by a non-negative decimal number with nothing after it reaches the
// transport; for example the prefix plus "3" opens keypad 3, but an empty, "x", "-1" or "1 "
// suffix does not.
Handle Driver::CreateFile(std::string_view name, std::uint32_t* error) {
    int n = -1;
    // The min stops substr from throwing out_of_range on names shorter than the prefix.
    const std::string_view number = name.substr(std::min(name.size(), DeviceNamePrefix.size()));
    const bool named = name.starts_with(DeviceNamePrefix) && !number.empty() &&
                       std::from_chars(number.data(), number.data() + number.size(), n).ptr ==
                           number.data() + number.size() &&
                       n >= 0;
    std::uint32_t id = 0;
    const Outcome opened = named ? transport_.openKeypad(n, id) : Outcome::NotFound;
    if (opened != Outcome::Done) {
        // Both missing-keypad outcomes read as file-not-found; other failures, such as Access,
        // keep their mapped code.
        if (error)
            *error = opened == Outcome::NotFound || opened == Outcome::NoDevice
                         ? ERROR_FILE_NOT_FOUND
                         : errorCode(opened);
        return InvalidHandle;
    }
    const Handle h = nextHandle_++;
    // operator[] value-initialises the Device, so a new handle starts with no request and no
    // event.
    devices_[h].id = id;
    return h;
}

// Events bound to h are unbound, so a later wait on them sleeps instead of looking up the erased
// device.
void Driver::CloseHandle(Handle h) {
    auto it = devices_.find(h);
    if (it == devices_.end())
        return;
    transport_.closeKeypad(it->second.id);
    for (auto& [e, event] : events_)
        if (event.device == h)
            event.device = InvalidHandle;
    devices_.erase(it);
}

// Input is the 8-byte setup packet, followed by the data stage for host-to-device requests.
// Success returns ERROR_IO_PENDING; the answer arrives later through WaitForEvent and
// GetOverlappedResult.
std::uint32_t Driver::DeviceIoControl(Handle h, std::uint32_t code,
                                      std::span<const std::uint8_t> input,
                                      std::span<std::uint8_t> output, Overlapped& overlapped) {
    Device* d = device(h);
    if (!d)
        return ERROR_INVALID_HANDLE;
    if (code != IOCTL_LEGACY_VENDOR_REQUEST)
        return ERROR_INVALID_FUNCTION;
    if (d->onItsWay)
        return ERROR_BUSY;
    const auto setup = parseSetup(input);
    // Only vendor requests pass: the keypad's standard requests (address, configuration)
    // belong to the system.
    if (!setup || !setup->vendor())
        return ERROR_INVALID_PARAMETER;
    std::span<const std::uint8_t> data;
    if (setup->deviceToHost()) {
        // A device-to-host request has no data stage. Shorter input passes, because parseSetup
        // zero-fills the missing bytes.
        if (input.size() > 8)
            return ERROR_INVALID_PARAMETER;
        // The output must hold the whole length asked for: length 5 with a 4-byte buffer is
        // refused.
        if (output.size() < setup->length)
            return ERROR_INSUFFICIENT_BUFFER;
    } else {
        // The data stage must match the length exactly: length 5 needs 13 input bytes.
        if (input.size() < 8 || input.size() - 8 != setup->length)
            return ERROR_INVALID_PARAMETER;
        data = input.subspan(8);
    }
    const Outcome sent = transport_.submit(d->id, *setup, data);
    if (sent != Outcome::Done)
        return errorCode(sent);
    // State changes only after the transport accepts the request, so a refused submit leaves the
    // device free.
    d->onItsWay = true;
    // Kept so that GetOverlappedResult copies no more than the setup asked for.
    d->answerLength = setup->deviceToHost() ? setup->length : 0;
    d->ended.reset();
    d->event = overlapped.hEvent;
    // Only a known event is rebound: it is marked unsignalled and tied to this device.
    if (auto it = events_.find(overlapped.hEvent); it != events_.end())
        it->second = Event{false, h};
    return ERROR_IO_PENDING;
}

// Never waits. An uncollected request gives IO_PENDING, a device with no request gives
// INVALID_PARAMETER, and a collected end stays readable until the next DeviceIoControl.
std::uint32_t Driver::GetOverlappedResult(Handle h, std::span<std::uint8_t> output,
                                          std::uint32_t* bytes) {
    if (bytes)
        *bytes = 0;
    Device* d = device(h);
    if (!d)
        return ERROR_INVALID_HANDLE;
    if (!d->ended)
        return d->onItsWay ? ERROR_IO_PENDING : ERROR_INVALID_PARAMETER;
    // The smallest of bytes returned, buffer size and asked length: 6 returned, a 5-byte buffer
    // and 5 asked gives 5.
    const std::size_t n = std::min({d->ended->data.size(), output.size(), d->answerLength});
    std::copy_n(d->ended->data.begin(), n, output.begin());
    if (bytes)
        *bytes = static_cast<std::uint32_t>(n);
    return errorCode(d->ended->outcome);
}

// Only asks the transport to cancel; the request stays on its way until a wait collects its end.
void Driver::CancelIo(Handle h) {
    if (Device* d = device(h); d && d->onItsWay)
        transport_.cancel(d->id);
}

} // namespace legacy

#pragma once

// The legacy keyboard driver as the manager reaches it: keypads in the older configuration
// opened by the names "\\.\D2ovir0" to "\\.\D2ovir9", and one I/O control that carries a
// vendor request (a USB SETUP packet, then for a host-to-device request its data stage) and
// returns the keypad's answer. Requests are overlapped: each signals an event when it ends.
// Every call runs on the caller's thread; waits are bounded by the caller.
//
// A transfer's end becomes a system error code:
//
//   transfer end          code   meaning to the caller
//   Done                     0   the request was carried out
//   Timeout, Busy          170   ERROR_BUSY: the keypad did not answer in time
//   Access                   5   ERROR_ACCESS_DENIED: no permission to the keypad's node
//   NotFound                 6   ERROR_INVALID_HANDLE: the handle names no keypad
//   NoDevice              1784   ERROR_INVALID_USER_BUFFER: the keypad has left
//   Stall, Other            31   ERROR_GEN_FAILURE: the keypad refused the request
//   Overflow               234   ERROR_MORE_DATA: it answered more than asked
//   Io                    1117   ERROR_IO_DEVICE: the transfer failed on the wire
//   Cancelled, Interrupted 995   ERROR_OPERATION_ABORTED
//   NoMemory                 8   ERROR_NOT_ENOUGH_MEMORY
//   InvalidParam            87   ERROR_INVALID_PARAMETER
//   NotSupported            50   ERROR_NOT_SUPPORTED
//
// The driver itself answers: 6 for a handle that is not open, 1 (ERROR_INVALID_FUNCTION) for
// another I/O control code, 87 for an input that is no vendor request or whose data stage is
// not the length the packet gives, 122 (ERROR_INSUFFICIENT_BUFFER) for an output buffer
// shorter than the answer asked for, 170 while the handle's earlier request is on its way,
// and 997 (ERROR_IO_PENDING) for a request that went to the keypad. Opening a name that is
// not "\\.\D2ovir" and a decimal number, or a keypad that is not there, gives 2
// (ERROR_FILE_NOT_FOUND).

#include "legacy/transport.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string_view>

namespace legacy {

// CTL_CODE(0x0B, 0x802, METHOD_BUFFERED, FILE_ANY_ACCESS)
constexpr std::uint32_t IOCTL_LEGACY_VENDOR_REQUEST = 0xB2008;
constexpr std::string_view DeviceNamePrefix = "\\\\.\\D2ovir";

using Handle = std::int32_t;
constexpr Handle InvalidHandle = -1; // a device handle that is not open
constexpr Handle NoEvent = 0;        // an event handle that is not open

struct Overlapped {
    std::uint32_t Offset = 0;
    std::uint32_t OffsetHigh = 0;
    Handle hEvent = NoEvent;
};

enum class WaitResult { Signalled, Timeout, Failed };

// The system error code of a transfer's end (table above).
std::uint32_t errorCode(Outcome outcome);

class Driver {
public:
    explicit Driver(Transport& transport) : transport_(transport) {}
    virtual ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // A manual-reset event, not signalled; NoEvent and the reason in `error` when none can be
    // made.
    virtual Handle CreateEvent(std::uint32_t* error);
    void ResetEvent(Handle event);
    void CloseEvent(Handle event);
    // Waits up to `ms` for the event; the request it belongs to ending signals it.
    WaitResult WaitForEvent(Handle event, int ms, std::uint32_t* error);

    // InvalidHandle and the reason in `error` when the name opens nothing.
    Handle CreateFile(std::string_view name, std::uint32_t* error);
    void CloseHandle(Handle device);
    // Sends the request: ERROR_IO_PENDING when it went to the keypad (its end signals
    // `overlapped.hEvent`), else why not.
    std::uint32_t DeviceIoControl(Handle device, std::uint32_t code,
                                  std::span<const std::uint8_t> input,
                                  std::span<std::uint8_t> output, Overlapped& overlapped);
    // The ended request's result: its code, with the answer copied into `output` and its
    // length in `bytes`. Nothing of an answer is ever written anywhere else, so a request that
    // ends after its caller gave up on it writes into no one's buffer.
    std::uint32_t GetOverlappedResult(Handle device, std::span<std::uint8_t> output,
                                      std::uint32_t* bytes);
    void CancelIo(Handle device);

private:
    struct Device {
        std::uint32_t id = 0;
        bool onItsWay = false;
        std::size_t answerLength = 0;
        std::optional<Completion> ended;
        Handle event = NoEvent;
    };
    struct Event {
        bool signalled = false;
        Handle device = InvalidHandle; // whose request signals it
    };

    Device* device(Handle h);
    // Takes in the end of the device's request when it has come within `ms`.
    bool collect(Handle h, Device& d, int ms);

    Transport& transport_;
    std::map<Handle, Device> devices_;
    std::map<Handle, Event> events_;
    Handle nextHandle_ = 1;
};

} // namespace legacy

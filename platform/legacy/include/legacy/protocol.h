#pragma once

// How a vendor request reaches a keypad that still runs in the older configuration: USB
// control transfers on its default pipe, one at a time per open keypad, answered later. Here
// are the requests, how they end and the interface of the transport that carries them; the
// transports themselves (libusb, the keypad simulator's socket) are in legacy/transport.h, and
// tests put in their own.

#include "qvbus/public.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace legacy {

// The keypads of our vendor in the older configuration, by product id.
using qvbus::LegacyProductIds;
using qvbus::VendorId;

// The eight bytes that start every control transfer.
struct SetupPacket {
    std::uint8_t requestType = 0; // bit 7: device to host; bits 5-6: 2 = vendor
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0; // of the data stage
    bool deviceToHost() const { return (requestType & 0x80) != 0; }
    bool vendor() const { return (requestType & 0x60) == 0x40; }
    friend bool operator==(const SetupPacket&, const SetupPacket&) = default;
};

// The SETUP packet in the first eight bytes of `bytes`; bytes missing count as zero. Nothing
// for no bytes at all.
std::optional<SetupPacket> parseSetup(std::span<const std::uint8_t> bytes);
// The eight bytes of the packet, as they go on the wire.
std::array<std::uint8_t, 8> setupBytes(const SetupPacket& setup);

// How a transfer (or opening a keypad) ended.
enum class Outcome {
    Done,
    Timeout,
    Busy,
    Access,      // no permission to the keypad's device node
    NoDevice,    // the keypad has left
    NotFound,    // no such keypad
    Stall,       // the keypad refused the request
    Overflow,    // it answered more than asked
    Io,          // the transfer failed on the wire
    Cancelled,   // by cancel()
    Interrupted, // by a signal
    NoMemory,
    InvalidParam,
    NotSupported,
    Other,
};

// Names as the simulator's protocol and command line spell them ("done", "no-device", ...).
const char* outcomeName(Outcome outcome);
std::optional<Outcome> outcomeByName(std::string_view name);

struct Completion {
    Outcome outcome = Outcome::Done;
    std::vector<std::uint8_t> data; // what the keypad answered (device-to-host requests)
};

class Transport {
public:
    virtual ~Transport() = default;

    // The attached USB HID devices as the system names them ("USB\Vid_0d9a&Pid_0273\..."),
    // or nothing when the list cannot be read.
    virtual std::optional<std::vector<std::string>> hidUsbDevices() = 0;

    // Opens the n-th keypad (from 0, in a stable order) of our vendor in the older
    // configuration; Done and an id for the other calls, or why not.
    virtual Outcome openKeypad(int n, std::uint32_t& id) = 0;
    // Closing cancels a transfer still on its way.
    virtual void closeKeypad(std::uint32_t id) = 0;
    // Sends a control transfer; Done means it is on its way and wait() will see its end.
    // `data` is the data stage of a host-to-device request.
    virtual Outcome submit(std::uint32_t id, const SetupPacket& setup,
                           std::span<const std::uint8_t> data) = 0;
    // The end of the transfer on its way, waiting at most `ms` for it; nothing when it is
    // still on its way (or none was sent). Each end is reported once.
    virtual std::optional<Completion> wait(std::uint32_t id, int ms) = 0;
    // Asks the transfer on its way to end; its end (Cancelled) is reported by wait().
    virtual void cancel(std::uint32_t id) = 0;
};

} // namespace legacy

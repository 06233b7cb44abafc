#pragma once

// How the bus library reaches the bus device of GUID_VIRTUAL_BUS_INTERFACE, which the kernel
// stand-in (tavlo-kernel) serves on a local stream socket: $TAVLO_BUS_SOCKET, else "bus.sock"
// in the per-user runtime folder. One connection is one open handle of the bus device; on it,
// each device I/O control is one request answered by one reply, in order.
//
// Request: a 12-byte header, then exactly `inputLength` bytes of input (no output buffer):
//   u32 magic = RequestMagic, u32 ioControlCode, u32 inputLength (at most MaxInputLength)
// Reply: 12 bytes:
//   u32 magic = ReplyMagic, u32 status (an NTSTATUS), u32 information
// All fields in the machine's byte order (both ends run on one machine). A peer that sends a
// bad magic or an input longer than MaxInputLength is disconnected.
//
// Besides the bus device's I/O controls, one request is the kernel host's own: QueryUhidStatus,
// with no input, is answered with STATUS_SUCCESS and a UhidStatus as the information. A host
// that predates it hands it to the bus device, which completes it with STATUS_NOT_IMPLEMENTED,
// so its asker learns nothing and waits for nothing.

#include "qvbus/public.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qvbus {

// The socket stands for the interface VirtualBusInterfaceGuid; the report requests are its
// IOCTL_SET_KEYBOARD_REPORT, IOCTL_SET_MOUSE_REPORT and IOCTL_SET_JOYSTICK_REPORT (qvbus/public.h).

// Coded as an I/O control of a function number the bus device does not use.
constexpr std::uint32_t QueryUhidStatus = 0x80003C00; // no input

// Whether the reports reach applications through /dev/uhid, as the kernel host found it when it
// started. 0 is no status: the host did not say.
enum class UhidStatus : std::uint32_t {
    Open = 1,    // the reports go to /dev/uhid
    Off = 2,     // not wanted (tavlo-kernel --no-uhid)
    Missing = 3, // no /dev/uhid, or no uhid module behind it
    Denied = 4,  // this user may not open /dev/uhid
    Failed = 5,  // opening /dev/uhid failed otherwise
};

constexpr std::uint32_t RequestMagic = 0x52425651; // "QVBR"
constexpr std::uint32_t ReplyMagic = 0x41425651;   // "QVBA"
constexpr std::size_t HeaderSize = 12;
constexpr std::uint32_t MaxInputLength = 64;

// The statuses the bus device completes a report request with.
constexpr std::uint32_t StatusSuccess = 0x00000000;
constexpr std::uint32_t StatusNotImplemented = 0xC0000002;
constexpr std::uint32_t StatusInvalidParameter = 0xC000000D;
constexpr std::uint32_t StatusInvalidDeviceRequest = 0xC0000010;
constexpr std::uint32_t StatusDeviceNotReady = 0xC00000A3;
constexpr std::uint32_t StatusDeviceBusy = 0x80000011;

// Success and informational statuses: the top bit is clear.
constexpr bool isSuccess(std::uint32_t status) {
    return (status & 0x80000000u) == 0;
}
// "STATUS_DEVICE_BUSY (0x80000011)"; unknown statuses by number only.
std::string statusText(std::uint32_t status);

std::filesystem::path busSocketPath();

struct RequestHeader {
    std::uint32_t ioControlCode = 0;
    std::uint32_t inputLength = 0;
};
struct Reply {
    std::uint32_t status = 0;
    std::uint32_t information = 0;
};

std::vector<std::uint8_t> encodeRequest(std::uint32_t ioControlCode, const std::uint8_t* input,
                                        std::uint32_t inputLength);
// Nothing when the magic is wrong or the input is too long.
std::optional<RequestHeader> decodeRequestHeader(const std::uint8_t* header);
std::vector<std::uint8_t> encodeReply(const Reply& reply);
std::optional<Reply> decodeReply(const std::uint8_t* bytes);

} // namespace qvbus

#include "qvbusdll/bus_protocol.h"

#include "localsocket/localsocket.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qvbus {

namespace {
void put(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    std::memcpy(b, &v, 4);
    out.insert(out.end(), b, b + 4);
}
std::uint32_t get(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

std::string statusText(std::uint32_t status) {
    const char* name = nullptr;
    switch (status) {
    case StatusSuccess:
        name = "STATUS_SUCCESS";
        break;
    case StatusNotImplemented:
        name = "STATUS_NOT_IMPLEMENTED";
        break;
    case StatusInvalidParameter:
        name = "STATUS_INVALID_PARAMETER";
        break;
    case StatusInvalidDeviceRequest:
        name = "STATUS_INVALID_DEVICE_REQUEST";
        break;
    case StatusDeviceNotReady:
        name = "STATUS_DEVICE_NOT_READY";
        break;
    case StatusDeviceBusy:
        name = "STATUS_DEVICE_BUSY";
        break;
    default:
        break;
    }
    char number[16];
    std::snprintf(number, sizeof number, "0x%08X", status);
    return name ? std::string(name) + " (" + number + ")" : std::string(number);
}

std::filesystem::path busSocketPath() {
    if (const char* p = std::getenv("TAVLO_BUS_SOCKET"); p && *p)
        return p;
    return localsocket::runtimeDir() / "bus.sock";
}

std::vector<std::uint8_t> encodeRequest(std::uint32_t ioControlCode, const std::uint8_t* input,
                                        std::uint32_t inputLength) {
    std::vector<std::uint8_t> out;
    out.reserve(HeaderSize + inputLength);
    put(out, RequestMagic);
    put(out, ioControlCode);
    put(out, inputLength);
    if (inputLength)
        out.insert(out.end(), input, input + inputLength);
    return out;
}

std::optional<RequestHeader> decodeRequestHeader(const std::uint8_t* header) {
    if (get(header) != RequestMagic)
        return std::nullopt;
    RequestHeader h{get(header + 4), get(header + 8)};
    if (h.inputLength > MaxInputLength)
        return std::nullopt;
    return h;
}

std::vector<std::uint8_t> encodeReply(const Reply& reply) {
    std::vector<std::uint8_t> out;
    put(out, ReplyMagic);
    put(out, reply.status);
    put(out, reply.information);
    return out;
}

std::optional<Reply> decodeReply(const std::uint8_t* bytes) {
    if (get(bytes) != ReplyMagic)
        return std::nullopt;
    return Reply{get(bytes + 4), get(bytes + 8)};
}

} // namespace qvbus

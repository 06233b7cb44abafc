/*
 * Converts between the eight-byte USB setup packet and SetupPacket, and between Outcome values and
 * the lowercase names the simulator's text replies use. Names is the single table that both name
 * lookups scan.
 */
#include "legacy/protocol.h"

#include <algorithm>
#include <array>
#include <utility>

namespace legacy {

namespace {

constexpr std::array<std::pair<Outcome, const char*>, 15> Names = {{
    {Outcome::Done, "done"},
    {Outcome::Timeout, "timeout"},
    {Outcome::Busy, "busy"},
    {Outcome::Access, "access"},
    {Outcome::NoDevice, "no-device"},
    {Outcome::NotFound, "not-found"},
    {Outcome::Stall, "stall"},
    {Outcome::Overflow, "overflow"},
    {Outcome::Io, "io"},
    {Outcome::Cancelled, "cancelled"},
    {Outcome::Interrupted, "interrupted"},
    {Outcome::NoMemory, "no-memory"},
    {Outcome::InvalidParam, "invalid-param"},
    {Outcome::NotSupported, "not-supported"},
    {Outcome::Other, "other"},
}};

} // namespace

// Input shorter than eight bytes is zero-padded and bytes past eight are ignored, so only empty
// input fails; seven bytes ending in 0x07 give length 7. Multi-byte fields are little-endian:
// 0x34, 0x12 gives value 0x1234.
std::optional<SetupPacket> parseSetup(std::span<const std::uint8_t> input) {
    if (input.empty())
        return std::nullopt;
    std::uint8_t b[8] = {};
    std::copy_n(input.begin(), std::min<std::size_t>(input.size(), 8), b);
    SetupPacket s;
    s.requestType = b[0];
    s.request = b[1];
    s.value = static_cast<std::uint16_t>(b[2] | b[3] << 8);
    s.index = static_cast<std::uint16_t>(b[4] | b[5] << 8);
    s.length = static_cast<std::uint16_t>(b[6] | b[7] << 8);
    return s;
}

// The inverse of parseSetup, low byte first for each 16-bit field.
std::array<std::uint8_t, 8> setupBytes(const SetupPacket& s) {
    return {s.requestType,
            s.request,
            static_cast<std::uint8_t>(s.value),
            static_cast<std::uint8_t>(s.value >> 8),
            static_cast<std::uint8_t>(s.index),
            static_cast<std::uint8_t>(s.index >> 8),
            static_cast<std::uint8_t>(s.length),
            static_cast<std::uint8_t>(s.length >> 8)};
}

// A linear scan; any outcome not in the table reads as "other".
const char* outcomeName(Outcome outcome) {
    for (const auto& [o, name] : Names)
        if (o == outcome)
            return name;
    return "other";
}

// Unknown names give nullopt, so each caller picks its own fallback.
std::optional<Outcome> outcomeByName(std::string_view name) {
    for (const auto& [o, n] : Names)
        if (name == n)
            return o;
    return std::nullopt;
}

} // namespace legacy

#pragma once

#include <cstdint>
#include <string_view>

namespace win {

// The window messages our programs send or handle, numbered as the system numbers them.
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_ENDSESSION = 0x0016;
constexpr std::uint32_t WM_DRAWCLIPBOARD = 0x0308;
constexpr std::uint32_t WM_CHANGECBCHAIN = 0x030D;
constexpr std::uint32_t WM_POWERBROADCAST = 0x0218;
constexpr std::uint32_t WM_DEVICECHANGE = 0x0219;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_USER = 0x0400;

// The number of a registered window message: the same name (compared without case) gives the
// same number in 0xC000..0xFFFF in every process, as it is worked out from the name alone.
std::uint32_t registerWindowMessage(std::string_view name);

} // namespace win

#pragma once

// A device library result as the status line shows it: unsigned, in decimal.

#include <cstdint>
#include <string>

namespace manager {

inline std::string resultText(std::int32_t result) {
    return std::to_string(static_cast<std::uint32_t>(result));
}

} // namespace manager

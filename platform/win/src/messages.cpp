#include "win/messages.h"

#include "win/registry.h"

namespace win {

std::uint32_t registerWindowMessage(std::string_view name) {
    // FNV-1a over the case-folded name: stable across processes, builds and runs.
    std::uint32_t h = 2166136261u;
    for (const unsigned char c : foldName(name)) {
        h ^= c;
        h *= 16777619u;
    }
    return 0xC000u + (h % 0x4000u);
}

} // namespace win

/*
 * Parses whole integers from trimmed text, either as an optional that is empty on any failure or
 * by throwing std::invalid_argument quoting the text.
 */
#include "designer/convert.h"

#include "designer/recent_files.h"

#include <charconv>
#include <stdexcept>

namespace designer {

std::optional<int> TryStrToInt(const std::string& text) {
    const std::string t = trimmed(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    // Any unparsed tail fails too, so "12x" gives nullopt rather than 12.
    if (t.empty() || ec != std::errc() || end != t.data() + t.size())
        return std::nullopt;
    return value;
}

int StrToInt(const std::string& text) {
    if (const auto value = TryStrToInt(text))
        return *value;
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
}

} // namespace designer

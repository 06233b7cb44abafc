#pragma once

// Text to number the way the class library's conversion reads it: a decimal integer with
// blanks around it allowed; anything else is the conversion's error.

#include <optional>
#include <string>

namespace designer {

// Throws std::invalid_argument ("'x' is not a valid integer value") when `text` is no integer.
int StrToInt(const std::string& text);
std::optional<int> TryStrToInt(const std::string& text);

} // namespace designer

#pragma once

// Both programs open their help file through the shell and name a failure's reason alike.

#include <cstdint>
#include <string>

namespace tavlo {

// "Opening help file failed - " and the reason for the shell's result.
std::string HelpFailedText(std::intptr_t shellResult);

} // namespace tavlo

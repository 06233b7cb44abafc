#pragma once

#include "keypadsim/simulator.h"

#include <optional>
#include <string>
#include <vector>

namespace keypadsim {

// The socket's requests about keypads in the older configuration (the legacy driver's calls
// and the `legacy` commands); nothing when the words are no such request.
std::optional<std::string> handleLegacyRequest(Simulator& sim, Session& session,
                                               const std::vector<std::string>& words);

} // namespace keypadsim

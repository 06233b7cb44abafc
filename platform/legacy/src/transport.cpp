/*
 * Keeps the process-wide transport behind a mutex: an installed one wins; otherwise one is built
 * on first use from TAVLO_DEVICES.
 */
#include "legacy/transport.h"

#include "qvehid/sim_protocol.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace legacy {

namespace {

std::mutex transportMutex;
Transport* installed = nullptr;
std::unique_ptr<Transport> chosen;

} // namespace

Transport& transport() {
    std::lock_guard lock(transportMutex);
    if (installed)
        return *installed;
    // Built once; later changes to the variable are ignored.
    if (!chosen) {
        const char* which = std::getenv("TAVLO_DEVICES");
        chosen = which && std::strcmp(which, "sim") == 0
                     ? makeSimTransport(qvehid::sim::socketPath().string())
                     : makeUsbTransport();
    }
    return *chosen;
}

void setTransport(Transport* t) {
    std::lock_guard lock(transportMutex);
    installed = t;
}

} // namespace legacy

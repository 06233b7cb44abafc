#include "legacy/transport.h"

#include "qvehid/sim_protocol.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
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

std::mutex transportMutex;
Transport* installed = nullptr;
std::unique_ptr<Transport> chosen;

} // namespace

const char* outcomeName(Outcome outcome) {
    for (const auto& [o, name] : Names)
        if (o == outcome)
            return name;
    return "other";
}

std::optional<Outcome> outcomeByName(std::string_view name) {
    for (const auto& [o, n] : Names)
        if (name == n)
            return o;
    return std::nullopt;
}

Transport& transport() {
    std::lock_guard lock(transportMutex);
    if (installed)
        return *installed;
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

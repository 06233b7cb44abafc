// Simulated keypads in the older configuration: they answer the vendor requests that switch a
// keypad over (probe, get state, set state) and, set to mode 8, leave and come back as the
// keypad the device library finds.

#include "legacy_requests.h"

#include "keypadsim/simulator.h"
#include "qvehid/sim_protocol.h"
#include "tavlo/clock.h"

#include <algorithm>
#include <charconv>

namespace keypadsim {

using legacy::Completion;
using legacy::Outcome;
using legacy::SetupPacket;

namespace {

constexpr std::uint8_t VendorIn = 0xC2;  // device to host, vendor, endpoint
constexpr std::uint8_t VendorOut = 0x42; // host to device, vendor, endpoint
constexpr std::uint8_t ProbeRequest = 0x03;
constexpr std::uint8_t StateRequest = 0x09;
// The mode byte (state byte 0) that a set-state request writes to switch a keypad over; the
// simulator starts it at 4.
constexpr std::uint8_t SwitchedOver = 8;

// A null error pointer just drops the text; the caller still gets its false or null result.
void fail(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
}

// Trims an answer to the SETUP packet's length field and returns a shorter answer unchanged, so a
// length of 4 gives four probe bytes and a length of 64 gives all seven.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> answer, std::uint16_t length) {
    if (answer.size() > length)
        answer.resize(length);
    return answer;
}

// Accepts only a whole decimal number: "", "12x" and overflowing text fail, while a leading minus
// parses and is left to the callers' range checks.
bool parseCount(const std::string& s, long& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

} // namespace

// Same checks and error text as device(), plus the rule that the type has a nonzero convertsTo; a
// keypad already switched over has the type of its new product id.
Simulator::Device* Simulator::legacyDevice(int index, std::string* error) {
    Device* d = device(index, error);
    if (d && d->spec.type->convertsTo == 0) {
        fail(error, "@" + std::to_string(index) + " is not in the older configuration");
        return nullptr;
    }
    return d;
}

bool Simulator::setLegacyDelay(int index, std::optional<int> ms, std::string* error) {
    std::lock_guard lock(mutex_);
    Device* d = legacyDevice(index, error);
    if (!d)
        return false;
    // The range is checked here as well as in the socket handler, so a test calling directly meets
    // the same 0..60000 limit; nothing (never) skips the check.
    if (ms && (*ms < 0 || *ms > 60000)) {
        fail(error, "the delay goes from 0 to 60000 ms");
        return false;
    }
    d->legacy.delayMs = ms;
    return true;
}

bool Simulator::failLegacy(int index, Outcome outcome, int count, std::string* error) {
    std::lock_guard lock(mutex_);
    Device* d = legacyDevice(index, error);
    if (!d)
        return false;
    if (count < 1 || count > 1000) {
        fail(error, "the count goes from 1 to 1000");
        return false;
    }
    // Appends count copies at the back, behind any refusals still queued from an earlier call;
    // each later submit takes one from the front.
    d->legacy.failures.insert(d->legacy.failures.end(), static_cast<std::size_t>(count), outcome);
    return true;
}

std::vector<std::vector<std::uint8_t>> Simulator::legacyRequests(int index) const {
    std::lock_guard lock(mutex_);
    // An index outside the devices gives an empty list, with no error text; any device, legacy or
    // not, is accepted.
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return {};
    const auto& r = devices_[static_cast<std::size_t>(index)].legacy.requests;
    return {r.begin(), r.end()};
}

std::optional<std::array<std::uint8_t, 5>> Simulator::legacyState(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= static_cast<int>(devices_.size()))
        return std::nullopt;
    return devices_[static_cast<std::size_t>(index)].legacy.state;
}

// Called under the simulator's lock from submitLocked, which has already recorded the request and
// applied any queued refusal. Probe and get-state answer with bytes, set-state stores bytes 0-4 of
// its data, and any other request, or a set-state with fewer than five data bytes, stalls.
Completion Simulator::answerLegacy(Device& d, const SetupPacket& setup,
                                   std::span<const std::uint8_t> data,
                                   std::optional<std::uint32_t>& switchedFrom) {
    auto& state = d.legacy.state;
    if (setup.requestType == VendorIn && setup.request == ProbeRequest) {
        const std::uint32_t pid = d.spec.pid;
        // For pid 0x273 in mode 4 the probe answer is 9A 0D 73 02 04 00 00, cut to setup.length.
        return {Outcome::Done, cut({0x9A, 0x0D, static_cast<std::uint8_t>(pid),
                                    static_cast<std::uint8_t>(pid >> 8), state[0], 0, 0},
                                   setup.length)};
    }
    if (setup.requestType == VendorIn && setup.request == StateRequest)
        return {Outcome::Done, cut({state.begin(), state.end()}, setup.length)};
    if (setup.requestType == VendorOut && setup.request == StateRequest &&
        data.size() >= state.size()) {
        // Bytes past the fifth are ignored; all five are stored even when the mode byte is not 8.
        std::copy_n(data.begin(), state.size(), state.begin());
        if (state[0] == SwitchedOver) {
            // The keypad leaves and comes back in the configuration the manager uses.
            switchedFrom = d.spec.pid;
            // Bumping generation kills every handle opened on the old product id, including the
            // legacy handle carrying this request; the version bumps make readers see the new
            // keypad's reports as new.
            d.spec.pid = d.spec.type->convertsTo;
            d.spec.type = typeByPid(d.spec.pid);
            ++d.generation;
            ++d.version;
            ++d.analogVersion;
        }
        return {Outcome::Done, {}};
    }
    return {Outcome::Stall, {}};
}

// --- the reader's side ---

std::optional<std::vector<std::string>> Session::hidUsbDevices() {
    // Unplugged devices are left out, but each entry keeps the simulator index, so the list can
    // read sim0, sim2 with a gap.
    std::lock_guard lock(sim_.mutex_);
    std::vector<std::string> list;
    for (std::size_t i = 0; i < sim_.devices_.size(); ++i) {
        const auto& d = sim_.devices_[i];
        if (!d.plugged)
            continue;
        char entry[64];
        // The product id goes in as its low 16 bits in four lowercase hex digits, so pid 0x273 at
        // index 2 gives an entry ending &Pid_0273\sim2.
        std::snprintf(entry, sizeof entry, "USB\\Vid_%04x&Pid_%04x\\sim%zu", qvehid::VendorId,
                      d.spec.pid & 0xFFFF, i);
        list.emplace_back(entry);
    }
    return list;
}

Outcome Session::openKeypad(int n, std::uint32_t& id) {
    std::lock_guard lock(sim_.mutex_);
    for (std::size_t i = 0; i < sim_.devices_.size(); ++i) {
        const auto& d = sim_.devices_[i];
        // n counts only plugged keypads in the older configuration and, through the short-circuit,
        // is decremented only for those. With n = 1 and devices legacy, pad20, legacy, the first
        // legacy keypad drops n to 0, pad20 is skipped with n untouched, and the second legacy
        // keypad is opened.
        if (!d.plugged || d.spec.type->convertsTo == 0 || n-- > 0)
            continue;
        id = nextLegacyId_++;
        // The handle remembers the device's generation at open time, so a later unplug or
        // switch-over makes its requests fail with NoDevice.
        legacyHandles_[id] = LegacyHandle{i, d.generation, false, std::nullopt, {}};
        return Outcome::Done;
    }
    return Outcome::NotFound;
}

void Session::closeKeypad(std::uint32_t id) {
    std::lock_guard lock(sim_.mutex_);
    // An unknown id is ignored; a request still on its way is dropped with its handle.
    legacyHandles_.erase(id);
}

Outcome Session::submit(std::uint32_t id, const SetupPacket& setup,
                        std::span<const std::uint8_t> data) {
    std::optional<std::uint32_t> switchedFrom;
    Simulator::PlugObserver observer;
    int index = 0;
    std::uint32_t pid = 0;
    // The lock covers only the request; the observer is copied under it and called after it is
    // released, as PlugObserver requires.
    const Outcome outcome = [&] {
        std::lock_guard lock(sim_.mutex_);
        const Outcome o = submitLocked(id, setup, data, switchedFrom);
        if (switchedFrom) {
            // at() cannot miss here, because switchedFrom is set only after submitLocked found the
            // handle; the pid read is the new one answerLegacy gave the device.
            index = static_cast<int>(legacyHandles_.at(id).device);
            pid = sim_.devices_[static_cast<std::size_t>(index)].spec.pid;
            observer = sim_.plugObserver_;
        }
        return o;
    }();
    // A keypad switched over leaves and comes back as another device, as a real one does: its
    // watchers hear both, outside the lock.
    if (observer) {
        observer(index, *switchedFrom, false);
        observer(index, pid, true);
    }
    return outcome;
}

Outcome Session::submitLocked(std::uint32_t id, const SetupPacket& setup,
                              std::span<const std::uint8_t> data,
                              std::optional<std::uint32_t>& switchedFrom) {
    // The checks run in order: an unknown id gives NotFound, a keypad gone or switched gives
    // NoDevice, and a request still pending gives Busy; none of these requests is recorded.
    auto it = legacyHandles_.find(id);
    if (it == legacyHandles_.end())
        return Outcome::NotFound;
    LegacyHandle& h = it->second;
    Simulator::Device& d = sim_.devices_[h.device];
    if (!d.plugged || d.generation != h.generation)
        return Outcome::NoDevice;
    if (h.onItsWay)
        return Outcome::Busy;

    const auto packet = legacy::setupBytes(setup);
    std::vector<std::uint8_t> request(packet.begin(), packet.end());
    request.insert(request.end(), data.begin(), data.end());
    // The record is the 8 SETUP bytes followed by the data stage, kept before any refusal so
    // refused requests appear too; past 4096 records the oldest is dropped.
    d.legacy.requests.push_back(std::move(request));
    if (d.legacy.requests.size() > Simulator::MaxRecordedOutputs)
        d.legacy.requests.pop_front();

    // A queued Done consumes one entry but lets the request through to a normal answer.
    if (!d.legacy.failures.empty()) {
        const Outcome refused = d.legacy.failures.front();
        d.legacy.failures.pop_front();
        if (refused != Outcome::Done)
            return refused;
    }
    const auto delay = d.legacy.delayMs;
    // The answer is computed now, so a set-state takes effect at submit time; the delay only holds
    // back when wait() hands the answer over.
    h.end = sim_.answerLegacy(d, setup, data, switchedFrom);
    h.onItsWay = true;
    // A delay of 0 makes the answer due at once; a delay of nothing leaves it pending until cancel
    // or an unplug ends it.
    h.dueMs = delay ? std::optional<std::int64_t>(tavlo::nowMs() + *delay) : std::nullopt;
    return Outcome::Done;
}

std::optional<Completion> Session::endedLocked(LegacyHandle& h) {
    if (!h.onItsWay)
        return std::nullopt;
    const Simulator::Device& d = sim_.devices_[h.device];
    // A due answer wins over the keypad's absence, so the set-state that switched a keypad over
    // still completes Done although its generation check would fail; with the delay set to never,
    // that request ends as NoDevice instead.
    if (h.dueMs && tavlo::nowMs() >= *h.dueMs) {
        h.onItsWay = false;
        return std::move(h.end);
    }
    if (!d.plugged || d.generation != h.generation) {
        h.onItsWay = false;
        return Completion{Outcome::NoDevice, {}};
    }
    return std::nullopt;
}

std::optional<Completion> Session::wait(std::uint32_t id, int ms) {
    std::int64_t sleepFor = 0;
    {
        std::lock_guard lock(sim_.mutex_);
        auto it = legacyHandles_.find(id);
        if (it == legacyHandles_.end())
            return std::nullopt;
        // Returns at once with the ended answer, or with nothing when no request is on its way.
        if (auto end = endedLocked(it->second); end || !it->second.onItsWay)
            return end;
        // Sleeps for ms at most and no longer than the time left until the answer is due; a
        // request that is never due sleeps the full ms.
        sleepFor = std::max(ms, 0);
        if (it->second.dueMs)
            sleepFor = std::min(sleepFor, *it->second.dueMs - tavlo::nowMs());
    }
    // wait(id, 0), as lwait uses it, is a poll: nothing more happens here.
    if (sleepFor <= 0)
        return std::nullopt;
    // Sleeping outside the lock lets other threads drive the simulator meanwhile; the handle is
    // looked up again since it may have been closed.
    tavlo::sleepMs(sleepFor);
    std::lock_guard lock(sim_.mutex_);
    auto it = legacyHandles_.find(id);
    return it == legacyHandles_.end() ? std::nullopt : endedLocked(it->second);
}

void Session::cancel(std::uint32_t id) {
    std::lock_guard lock(sim_.mutex_);
    auto it = legacyHandles_.find(id);
    if (it == legacyHandles_.end() || !it->second.onItsWay)
        return;
    LegacyHandle& h = it->second;
    // Once the answer is due, it stands and cancel does nothing.
    if (h.dueMs && tavlo::nowMs() >= *h.dueMs)
        return; // it has ended already; the end stands
    h.end = Completion{Outcome::Cancelled, {}};
    // Replacing the answer and making it due now means the next wait returns Cancelled, even for a
    // request that would never have been answered.
    h.dueMs = tavlo::nowMs();
}

// --- the socket's requests ---

std::optional<std::string> handleLegacyRequest(Simulator& sim, Session& session,
                                               const std::vector<std::string>& w) {
    using qvehid::sim::fromHex;
    using qvehid::sim::toHex;
    // Nothing means the words are none of these requests.
    if (w.empty())
        return std::nullopt;
    const std::string& op = w[0];
    // Reads w[1] as a whole unsigned decimal id.
    auto id = [&](std::uint32_t& v) {
        if (w.size() < 2)
            return false;
        auto [p, ec] = std::from_chars(w[1].data(), w[1].data() + w[1].size(), v);
        return ec == std::errc() && p == w[1].data() + w[1].size();
    };
    std::uint32_t ref = 0;

    if (op == "usbhid" && w.size() == 1) {
        std::string out = "ok";
        const auto list = session.hidUsbDevices();
        for (const auto& entry : list.value_or(std::vector<std::string>{}))
            out += " " + entry;
        return out;
    }
    // lopen N opens the Nth plugged legacy keypad and replies "ok OUTCOME", with the new id
    // appended only on Done.
    if (op == "lopen") {
        long n = 0;
        if (w.size() != 2 || !parseCount(w[1], n) || n < 0 || n > 1000)
            return "err usage: lopen N";
        const Outcome o = session.openKeypad(static_cast<int>(n), ref);
        return "ok " + std::string(legacy::outcomeName(o)) +
               (o == Outcome::Done ? " " + std::to_string(ref) : "");
    }
    if (op == "lclose" || op == "lcancel" || op == "lwait" || op == "lsubmit") {
        if (!id(ref))
            return "err usage: " + op + " ID";
        if (op == "lclose" && w.size() == 2) {
            session.closeKeypad(ref);
            return "ok";
        }
        if (op == "lcancel" && w.size() == 2) {
            session.cancel(ref);
            return "ok";
        }
        if (op == "lwait" && w.size() == 2) {
            // Polls without waiting; "ok pending" also covers an unknown id or a handle with
            // nothing on its way.
            auto end = session.wait(ref, 0);
            if (!end)
                return "ok pending";
            std::string out = "ok " + std::string(legacy::outcomeName(end->outcome));
            if (!end->data.empty())
                out += " " + toHex(end->data.data(), end->data.size());
            return out;
        }
        std::uint8_t setup[8] = {};
        std::vector<std::uint8_t> data;
        // SETUP is 8 bytes in hex; the optional DATA word is hex too, two digits a byte.
        if (op == "lsubmit" && (w.size() == 3 || w.size() == 4) && fromHex(w[2], setup, 8)) {
            if (w.size() == 4) {
                data.resize(w[3].size() / 2);
                if (!fromHex(w[3], data.data(), data.size()))
                    return "err usage: lsubmit ID SETUP [DATA]";
            }
            return "ok " + std::string(legacy::outcomeName(
                               session.submit(ref, *legacy::parseSetup(setup), data)));
        }
        return "err usage: " + op + " ID";
    }

    // legacy DEVICE busy MS|never, fail OUTCOME [COUNT], requests, state
    if (op != "legacy")
        return std::nullopt;
    if (w.size() < 3)
        return "err usage: legacy DEVICE busy|fail|requests|state ...";
    std::string error;
    const int dev = sim.find(w[1], &error);
    if (dev < 0)
        return "err " + error;
    const std::string& what = w[2];
    // error holds the text set by the Simulator call that failed.
    auto done = [&](bool ok) { return ok ? std::string("ok") : "err " + error; };
    if (what == "busy" && w.size() == 4) {
        long ms = 0;
        if (w[3] == "never")
            return done(sim.setLegacyDelay(dev, std::nullopt, &error));
        if (parseCount(w[3], ms) && ms >= 0 && ms <= 60000)
            return done(sim.setLegacyDelay(dev, static_cast<int>(ms), &error));
        return "err the delay is a number of ms from 0 to 60000, or never";
    }
    if (what == "fail" && (w.size() == 4 || w.size() == 5)) {
        const auto outcome = legacy::outcomeByName(w[3]);
        long count = 1;
        if (!outcome)
            return "err unknown outcome " + w[3];
        // COUNT defaults to 1 when it is left out.
        if (w.size() == 5 && (!parseCount(w[4], count) || count < 1 || count > 1000))
            return "err the count goes from 1 to 1000";
        return done(sim.failLegacy(dev, *outcome, static_cast<int>(count), &error));
    }
    if (what == "requests" && w.size() == 3) {
        std::string out = "ok";
        // One hex word per recorded request, oldest first.
        for (const auto& r : sim.legacyRequests(dev))
            out += " " + toHex(r.data(), r.size());
        return out;
    }
    if (what == "state" && w.size() == 3) {
        const auto state = sim.legacyState(dev);
        return "ok " + toHex(state->data(), state->size());
    }
    return "err usage: legacy DEVICE busy MS|never, fail OUTCOME [COUNT], requests, state";
}

} // namespace keypadsim

#pragma once

// The bus library as a test sees it: every report that left through it, with its time, and
// the loading and freeing the manager's window does. The core's tests play into a library
// that is there; the window's tests start with one that is not loaded yet, as the window
// loads it itself.

#include "bus_library.h"

#include "tavlo/clock.h"

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace manager::test {

using Bytes = std::vector<int>;

// One report that left through the bus library.
struct Sent {
    char kind; // 'K' keyboard, 'M' mouse, 'J' joystick
    Bytes bytes;
    std::int64_t atMs;

    bool operator==(const Sent&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    os << s.kind << '@' << s.atMs << '[';
    for (std::size_t i = 0; i < s.bytes.size(); ++i)
        os << (i ? " " : "") << std::hex << s.bytes[i] << std::dec;
    return os << ']';
}

// Records every report; a call while the library is not loaded is counted, not delivered.
class RecordingBus final : public QvBus {
public:
    enum class State { Unloaded, Loaded };
    explicit RecordingBus(State state = State::Loaded) : loaded(state == State::Loaded) {}

    std::vector<Sent> sent;
    std::vector<std::string> events; // "load", "free", and "K", "M", "J" for each report
    bool loadSucceeds = true;
    bool loaded;
    int loads = 0, frees = 0, callsWhileFreed = 0;
    std::int32_t joystickResult = 1;
    std::string errorText = "bus device not found";
    std::int32_t uhidStatus = 0;
    int uhidQueries = 0;

    bool Load() override {
        ++loads;
        events.push_back("load");
        loaded = loadSucceeds;
        return loaded;
    }
    void Free() override {
        ++frees;
        events.push_back("free");
        loaded = false;
    }
    bool Loaded() const override { return loaded; }
    std::int32_t GetUhidStatusQVE() override {
        ++uhidQueries;
        return uhidStatus;
    }
    std::int32_t SetHIDKeystateQVE(const std::uint8_t* r) override { return record('K', r, 8); }
    std::int32_t SetHIDMouseQVE(const std::uint8_t* r) override { return record('M', r, 4); }
    std::int32_t SetHIDJoystickQVE(const std::uint8_t* r) override {
        return record('J', r, 8) ? joystickResult : 0;
    }
    void GetLastErrorMessage(char* buffer, std::int32_t size) override {
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", errorText.c_str());
    }

    std::vector<Sent> of(char kind) const {
        std::vector<Sent> out;
        for (const auto& s : sent)
            if (s.kind == kind)
                out.push_back(s);
        return out;
    }
    std::vector<Bytes> bytesOf(char kind) const {
        std::vector<Bytes> out;
        for (const auto& s : of(kind))
            out.push_back(s.bytes);
        return out;
    }

private:
    std::int32_t record(char kind, const std::uint8_t* r, int n) {
        if (!loaded) {
            ++callsWhileFreed;
            return 0;
        }
        events.emplace_back(1, kind);
        sent.push_back({kind, Bytes(r, r + n), tavlo::nowMs()});
        return 1;
    }
};

} // namespace manager::test

#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace tavlo {

// Every reading of time and every wait in the system goes through the current clock, so that
// tests can run the 10 ms poll, pauses and release timers on virtual time without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; monotonic and 64-bit, so it never wraps.
    virtual std::int64_t nowMs() const = 0;
    virtual void sleepMs(std::int64_t ms) = 0;
};

// The real clock: a monotonic clock and a real sleep.
class SystemClock final : public Clock {
public:
    std::int64_t nowMs() const override;
    void sleepMs(std::int64_t ms) override;
};

// A clock for tests: time stands still until a test advances it, and a sleep advances it at
// once. Listeners hear every advance (a scheduler runs its due timers from there).
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::int64_t startMs = 0) : now_(startMs) {}

    std::int64_t nowMs() const override { return now_; }
    void sleepMs(std::int64_t ms) override;

    void advance(std::int64_t ms);
    void setNow(std::int64_t ms);
    // Total time spent in sleepMs; lets a test tell waits from other advances.
    std::int64_t sleptMs() const { return slept_; }

    using Listener = std::function<void(std::int64_t nowMs)>;
    void onAdvance(Listener listener) { listeners_.push_back(std::move(listener)); }

private:
    void notify();

    std::int64_t now_;
    std::int64_t slept_ = 0;
    std::vector<Listener> listeners_;
};

// The process-wide clock; the system clock unless a test installed another.
Clock& clock();
// Installs `c` (not owned) as the process-wide clock; nullptr restores the system clock.
void setClock(Clock* c);

inline std::int64_t nowMs() {
    return clock().nowMs();
}
inline void sleepMs(std::int64_t ms) {
    clock().sleepMs(ms);
}

// Installs a clock for the lifetime of a scope and restores the previous one after it.
class ScopedClock {
public:
    explicit ScopedClock(Clock& c);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* previous_;
};

} // namespace tavlo

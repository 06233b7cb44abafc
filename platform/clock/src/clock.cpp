#include "tavlo/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace tavlo {

namespace {
SystemClock systemClock;
std::atomic<Clock*> current{nullptr};
} // namespace

std::int64_t SystemClock::nowMs() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepMs(std::int64_t ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void VirtualClock::sleepMs(std::int64_t ms) {
    if (ms <= 0)
        return;
    slept_ += ms;
    advance(ms);
}

void VirtualClock::advance(std::int64_t ms) {
    if (ms <= 0)
        return;
    now_ += ms;
    notify();
}

void VirtualClock::setNow(std::int64_t ms) {
    if (ms <= now_)
        return; // time never runs backwards
    now_ = ms;
    notify();
}

void VirtualClock::notify() {
    // Index loop: a listener may register another listener.
    for (std::size_t i = 0; i < listeners_.size(); ++i)
        listeners_[i](now_);
}

Clock& clock() {
    Clock* c = current.load(std::memory_order_acquire);
    return c ? *c : systemClock;
}

void setClock(Clock* c) {
    current.store(c, std::memory_order_release);
}

ScopedClock::ScopedClock(Clock& c) : previous_(current.load(std::memory_order_acquire)) {
    setClock(&c);
}

ScopedClock::~ScopedClock() {
    setClock(previous_);
}

} // namespace tavlo

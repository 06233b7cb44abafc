/*
 * A repeating timer that counts its due time on the tavlo clock and uses a single-shot precise
 * QTimer only as a wake-up. When woken early, expire re-arms for the remaining time instead of
 * calling the handler. start places the due time one interval after now, and each event places the
 * next one interval after itself.
 */
#include "vcl/timer.h"

#include "tavlo/clock.h"

#include <algorithm>
#include <climits>

namespace vcl {

Timer::Timer(QObject* parent, int intervalMs, std::function<void()> onTimer)
    : QObject(parent), onTimer_(std::move(onTimer)), interval_(std::max(intervalMs, 0)) {
    platform_.setParent(this);
    platform_.setSingleShot(true);
    platform_.setTimerType(Qt::PreciseTimer);
    connect(&platform_, &QTimer::timeout, this, [this] { expire(); });
}

void Timer::arm(std::int64_t ms) {
    // QTimer::start takes int milliseconds, so a negative delay becomes 0 and one past INT_MAX is
    // capped.
    platform_.start(static_cast<int>(std::clamp<std::int64_t>(ms, 0, INT_MAX)));
}

void Timer::start() {
    active_ = true;
    due_ = tavlo::nowMs() + interval_;
    arm(interval_);
}

void Timer::stop() {
    active_ = false;
    platform_.stop();
}

void Timer::setInterval(int ms) {
    // While active the timer restarts from now: an interval of 5000 set at 2100 is due at 7100.
    interval_ = std::max(ms, 0);
    if (active_)
        start();
}

void Timer::expire() {
    if (!active_)
        return;
    const std::int64_t now = tavlo::nowMs();
    // With the event due at 1500 and a wake at 1475, the timer is re-armed for 25 ms and the
    // handler is not called.
    if (now < due_) {
        arm(due_ - now);
        return;
    }
    // The next event is counted from this one; the event itself may change or stop the timer.
    due_ = now + interval_;
    arm(interval_);
    if (onTimer_)
        onTimer_();
}

} // namespace vcl

#pragma once

// The class library's timer on Qt. Its event comes no earlier than its interval after it was
// started (or after its last event), measured on the clock seam: Qt's default timers may fire
// up to 5% early, and a pause step is exactly one interval of the poll timer. Underneath is a
// precise Qt timer; a wake-up that comes early waits for the rest.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>

namespace vcl {

class Timer final : public QObject {
public:
    Timer(QObject* parent, int intervalMs, std::function<void()> onTimer);

    void start();
    void stop();
    bool isActive() const { return active_; }
    int interval() const { return interval_; }
    // A running timer starts over with the new interval.
    void setInterval(int ms);

    // The platform timer ran out: runs the event when the interval has passed on the clock,
    // else waits for the rest. Tests call it to wake the timer at a time of their choosing.
    void expire();

private:
    void arm(std::int64_t ms);

    QTimer platform_;
    std::function<void()> onTimer_;
    int interval_;
    bool active_ = false;
    std::int64_t due_ = 0;
};

} // namespace vcl

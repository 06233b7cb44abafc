#pragma once

// Every keyboard of an X display, through the X server's raw key events: they come from each
// physical keyboard and from the test-input extension alike, whichever window has the focus,
// and take nothing away from that window.

#include "queued_keyboard.h"

#include <atomic>
#include <thread>

struct _XDisplay;

namespace dinput::detail {

class X11Keyboard final : public QueuedKeyboard {
public:
    X11Keyboard() = default;
    ~X11Keyboard() override;
    X11Keyboard(const X11Keyboard&) = delete;
    X11Keyboard& operator=(const X11Keyboard&) = delete;

protected:
    Result start() override;

private:
    void run();
    void stop();

    _XDisplay* display_ = nullptr;
    int opcode_ = 0;
    int wakeFd_ = -1; // eventfd that ends the reader
    std::thread reader_;
};

} // namespace dinput::detail

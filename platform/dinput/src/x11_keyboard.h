#pragma once

// Every keyboard of an X display, through the X server's raw key events: they come from each
// physical keyboard and from the test-input extension alike, whichever window has the focus,
// and take nothing away from that window.
//
// A reader thread of its own connects to the display, reads it and closes it: no other thread
// touches the connection. A lost server ends the reader, which never blocks, and the reads then
// answer InputLost.

#include "queued_keyboard.h"

#include <future>
#include <thread>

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
    void run(std::promise<Result>& started);
    void stop();

    int wakeFd_ = -1; // eventfd that ends the reader
    std::thread reader_;
};

} // namespace dinput::detail

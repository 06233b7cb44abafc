#include "x11_keyboard.h"

#include "dinput/scan_codes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dinput::detail {
namespace {

// A lost connection must not end the program, which is what Xlib does unless told otherwise.
void connectionLost(Display*, void*) {}
int ioErrorNoted(Display*) {
    return 0;
}

// The server closed the connection: reading it through Xlib now would be an I/O error.
bool closedByServer(int fd) {
    char byte = 0;
    return recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

bool selectRawKeys(Display* display) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask;
    // The master keyboard carries every keyboard's keys (XTEST's among them) exactly once.
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    return XISelectEvents(display, DefaultRootWindow(display), &mask, 1) == Success;
}

} // namespace

X11Keyboard::~X11Keyboard() {
    stop();
}

Result X11Keyboard::start() {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return Result::Other;
    XSetIOErrorHandler(ioErrorNoted);
    XSetIOErrorExitHandler(display, connectionLost, nullptr);
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || !selectRawKeys(display)) {
        XCloseDisplay(display);
        return Result::Other;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        XCloseDisplay(display);
        return Result::OutOfMemory;
    }
    // Keys held at this moment count as down, so their release is seen.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    KeyboardState held{};
    for (unsigned keycode = 8; keycode < 256; ++keycode)
        if (keys[keycode / 8] & (1 << (keycode % 8)))
            if (const std::uint8_t scan = scanOfX11Keycode(keycode))
                held[scan] = 0x80;
    XFlush(display);
    display_ = display;
    setAll(held);
    reader_ = std::thread([this] { run(); });
    return Result::Ok;
}

void X11Keyboard::run() {
    for (;;) {
        while (XPending(display_) > 0) {
            XEvent ev;
            XNextEvent(display_, &ev);
            XGenericEventCookie* cookie = &ev.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode_ ||
                !XGetEventData(display_, cookie))
                continue;
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                if (const std::uint8_t scan = scanOfX11Keycode(static_cast<unsigned>(raw->detail)))
                    setKey(scan, cookie->evtype == XI_RawKeyPress);
            }
            XFreeEventData(display_, cookie);
        }
        const int fd = ConnectionNumber(display_);
        pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            loseInput();
            return;
        }
        if (fds[1].revents)
            return;
        // The display went away: nothing more will come.
        if ((fds[0].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) || closedByServer(fd)) {
            loseInput();
            return;
        }
    }
}

void X11Keyboard::stop() {
    if (reader_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (display_) {
        XCloseDisplay(display_);
        display_ = nullptr;
    }
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

} // namespace dinput::detail

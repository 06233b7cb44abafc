#include "x11_keyboard.h"

#include "scancodes/scan_codes.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <cerrno>
#include <future>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dinput::detail {
namespace {

// Xlib ends the program on a lost connection unless told otherwise; it may go on instead only
// when both the process-wide handler and the display's exit handler return.
int ioErrorNoted(Display*) {
    return 0;
}
void connectionLost(Display*, void* lost) {
    *static_cast<bool*>(lost) = true;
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

// One connection to the X server, used by the reader thread alone.
//
// Once the connection is lost, whether Xlib reported it (an I/O error) or the reader saw it
// closed, no Xlib call is made on the display again: after an I/O error the display is not fit
// for use, and a later call, XCloseDisplay among them, may wait for ever for a lock that is
// never given back. Only the connection's descriptor is closed then; the display's memory is
// left behind, a few kilobytes once per lost server.
class Connection {
public:
    Connection() {
        XSetIOErrorHandler(ioErrorNoted);
        display_ = XOpenDisplay(nullptr);
        if (display_)
            XSetIOErrorExitHandler(display_, connectionLost, &lost_);
    }
    ~Connection() {
        if (!display_)
            return;
        // A server gone since the last read would fail the close's round trip.
        const int fd = ConnectionNumber(display_);
        if (!lost_ && !closedByServer(fd))
            XCloseDisplay(display_);
        else
            close(fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }
    // Whether the connection is gone; then the display must not be used any more.
    bool lost() const { return lost_; }
    void markLost() { lost_ = true; }

private:
    Display* display_ = nullptr;
    bool lost_ = false;
};

// Connects and asks for every key event; the keys held now, or the reason it failed.
Result prepare(Connection& connection, int& opcode, KeyboardState& held) {
    Display* display = connection.display();
    if (!display)
        return Result::Other;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        connection.lost() || XIQueryVersion(display, &major, &minor) != Success ||
        connection.lost() || !selectRawKeys(display) || connection.lost())
        return Result::Other;
    // Keys held at this moment count as down, so their release is seen.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XFlush(display);
    if (connection.lost())
        return Result::Other;
    for (unsigned keycode = 8; keycode < 256; ++keycode)
        if (keys[keycode / 8] & (1 << (keycode % 8)))
            if (const std::uint8_t scan = scancodes::scanOfX11Keycode(keycode))
                held[scan] = 0x80;
    return Result::Ok;
}

} // namespace

X11Keyboard::~X11Keyboard() {
    stop();
}

Result X11Keyboard::start() {
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return Result::OutOfMemory;
    std::promise<Result> started;
    std::future<Result> result = started.get_future();
    reader_ = std::thread([this, started = std::move(started)]() mutable { run(started); });
    // The reader connects and answers at once; it blocks only as long as the server does.
    const Result r = result.get();
    if (r != Result::Ok)
        stop();
    return r;
}

void X11Keyboard::run(std::promise<Result>& started) {
    Connection connection;
    int opcode = 0;
    KeyboardState held{};
    const Result prepared = prepare(connection, opcode, held);
    if (prepared == Result::Ok)
        setAll(held);
    started.set_value(prepared);
    if (prepared != Result::Ok)
        return;
    Display* display = connection.display();
    const int fd = ConnectionNumber(display);
    for (;;) {
        // Each call may meet the lost connection; none is made after that.
        while (XPending(display) > 0 && !connection.lost()) {
            XEvent ev;
            XNextEvent(display, &ev);
            if (connection.lost())
                break;
            XGenericEventCookie* cookie = &ev.xcookie;
            if (cookie->type != GenericEvent || cookie->extension != opcode ||
                !XGetEventData(display, cookie))
                continue;
            if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
                const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
                if (const std::uint8_t scan =
                        scancodes::scanOfX11Keycode(static_cast<unsigned>(raw->detail)))
                    setKey(scan, cookie->evtype == XI_RawKeyPress);
            }
            XFreeEventData(display, cookie);
        }
        if (connection.lost()) {
            loseInput();
            return;
        }
        pollfd fds[2] = {{fd, POLLIN | POLLRDHUP, 0}, {wakeFd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            connection.markLost();
            loseInput();
            return;
        }
        if (fds[1].revents)
            return;
        // The display went away: nothing more will come.
        if ((fds[0].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) || closedByServer(fd)) {
            connection.markLost();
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
    if (wakeFd_ >= 0) {
        close(wakeFd_);
        wakeFd_ = -1;
    }
}

} // namespace dinput::detail

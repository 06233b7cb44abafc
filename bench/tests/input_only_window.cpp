// A program as startup_probe meets it on a display without a desktop session: before its own
// window shows, a window for input only appears on the root, as the one the session bus that
// libdbus starts there (dbus-launch) makes. Then it shows a window of its own, paints it on
// each exposure, and runs until it is ended, for at most 60 s.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "input_only_window: cannot open the display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes none{};
    XCreateWindow(display, root, -20, -20, 10, 10, 0, CopyFromParent, InputOnly, CopyFromParent, 0,
                  &none);
    XSync(display, False);

    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(
        display, root, 0, 0, 200, 100, 0, BlackPixel(display, screen), WhitePixel(display, screen));
    const long pid = getpid();
    XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XSelectInput(display, window, ExposureMask);
    XMapWindow(display, window);
    XFlush(display);

    const GC gc = DefaultGC(display, screen);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == Expose)
                XFillRectangle(display, window, gc, 10, 10, 50, 50);
        }
        XFlush(display);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()));
    }
    XCloseDisplay(display);
    return 0;
}

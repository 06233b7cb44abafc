// Starts a program and prints the milliseconds from its start until its first top-level window
// is on the X display ($DISPLAY) and painted: the first drawing into that window after it was
// mapped (or, with --map, its mapping alone). Then it ends the program. Used by
// startup-ratio.sh to time the designer's start against a bare window's on the same display.
//
// Usage: startup_probe [--timeout SECONDS] [--map] [--cpu] PROGRAM [ARGUMENTS...]
// Exit status 0 with the figure on standard output (with --cpu also the CPU time the program
// had used by then, all threads, in milliseconds); 1 with a message on standard error when no
// window came within the timeout, the program ended first, or the display failed. Standard
// output carries the figure alone: the program writes its own to standard error, and it ends
// with the probe.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <set>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

pid_t child = -1;
int damageOpcode = 0;
// The first X error that onXError does not pass over, reported by the main loop: Xlib's own
// handler would end the probe at once and leave the program running.
bool failed = false;
XErrorEvent firstError{};

// Windows of other clients may be gone by the time we ask about them, and a window made for
// input only cannot be watched for drawing: the session bus that libdbus starts on a display
// without a session (dbus-launch) makes one. Neither is a window the program paints.
int onXError(Display*, XErrorEvent* error) {
    const bool gone = error->error_code == BadWindow || error->error_code == BadDrawable;
    const bool watch = error->request_code == damageOpcode && error->minor_code == X_DamageCreate;
    if ((watch && (gone || error->error_code == BadMatch)) ||
        (error->request_code == X_GetProperty && gone))
        return 0;
    if (!failed) {
        failed = true;
        firstError = *error;
    }
    return 0;
}

// The process id a window names (_NET_WM_PID), 0 when it names none, -1 when it is gone.
long windowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) != Success)
        return -1;
    long pid = 0;
    if (data && format == 32 && count == 1)
        pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// The CPU time the process has used so far, all its threads, in milliseconds.
double cpuMs(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double ns = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
            double run = 0;
            if (stat >> run)
                ns += run;
        }
        closedir(dir);
    }
    return ns / 1e6;
}

void stop() {
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// The connection to the display is lost: Xlib ends the process after this, so the program is
// ended first.
int onXIOError(Display*) {
    std::fprintf(stderr, "startup_probe: lost the connection to the display\n");
    if (child > 0)
        stop();
    _exit(1);
}

} // namespace

int main(int argc, char** argv) {
    double timeout = 30;
    bool withCpu = false;
    bool mapOnly = false;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        if (std::strcmp(argv[first], "--timeout") == 0 && first + 1 < argc)
            timeout = std::atof(argv[++first]);
        else if (std::strcmp(argv[first], "--cpu") == 0)
            withCpu = true;
        else if (std::strcmp(argv[first], "--map") == 0)
            mapOnly = true;
        else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: startup_probe [--timeout SECONDS] [--map] [--cpu] PROGRAM "
                             "[ARGUMENTS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_probe: cannot open the display\n");
        return 2;
    }
    int damageEvent = 0, damageError = 0;
    if (!XQueryExtension(display, DAMAGE_NAME, &damageOpcode, &damageEvent, &damageError) ||
        !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "startup_probe: the display has no DAMAGE extension\n");
        return 2;
    }
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
    // Without a window manager every top-level window is a child of the root: its creation
    // and mapping reach us as substructure notices. Each new window is watched for drawing
    // from its creation on, so that no paint can come before the watch.
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t probe = getpid();
    child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
        // The program ends with the probe, whatever ends the probe, and holds no end of the
        // figure's pipe: a caller that waits for the figure must not wait for the program.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != probe)
            _exit(127);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execvp(argv[first], argv + first);
        std::perror(argv[first]);
        _exit(127);
    }

    const auto report = [&] {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (withCpu)
            std::printf("%.1f %.1f\n", ms, cpuMs(child));
        else
            std::printf("%.1f\n", ms);
        std::fflush(stdout);
        stop();
        XCloseDisplay(display);
        return 0;
    };
    std::set<Window> mapped;
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
                XDamageCreate(display, event.xcreatewindow.window, XDamageReportNonEmpty);
                continue;
            }
            if (event.type == MapNotify && !event.xmap.override_redirect) {
                const long pid = windowPid(display, event.xmap.window);
                if (pid < 0 || (pid != 0 && pid != child))
                    continue;
                if (mapOnly)
                    return report();
                mapped.insert(event.xmap.window);
                continue;
            }
            if (event.type == damageEvent + XDamageNotify) {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (mapped.count(damage.drawable))
                    return report();
            }
        }
        if (failed) {
            char text[256];
            XGetErrorText(display, firstError.error_code, text, sizeof text);
            std::fprintf(stderr,
                         "startup_probe: X error %s (request %d.%d, resource 0x%lx) while "
                         "timing %s\n",
                         text, firstError.request_code, firstError.minor_code,
                         firstError.resourceid, argv[first]);
            stop();
            XCloseDisplay(display);
            return 1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "startup_probe: %s ended (%s %d) before its window showed\n",
                         argv[first], WIFEXITED(status) ? "exit status" : "signal",
                         WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status));
            XCloseDisplay(display);
            return 1;
        }
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    std::fprintf(stderr, "startup_probe: no window from %s within %g s\n", argv[first], timeout);
    stop();
    XCloseDisplay(display);
    return 1;
}

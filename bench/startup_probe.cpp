// Starts a program and prints the milliseconds from its start until its first top-level window
// is on the X display ($DISPLAY) and painted: the first drawing into that window after it was
// mapped (or, with --map, its mapping alone). Then it ends the program. Used by
// startup-ratio.sh to time the designer's start against a bare window's on the same display.
//
// Usage: startup_probe [--timeout SECONDS] [--map] [--cpu] PROGRAM [ARGUMENTS...]
// Exit status 0 with the figure on standard output (with --cpu also the CPU time the program
// had used by then, all threads, in milliseconds); 1 when no window came within the timeout.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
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
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The process id a window names (_NET_WM_PID), or 0 when it names none.
long windowPid(Display* display, Window window) {
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 32 && count == 1)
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

void stop(pid_t child) {
    kill(child, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(child, nullptr, WNOHANG) == child)
            return;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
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
    if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "startup_probe: the display has no DAMAGE extension\n");
        return 2;
    }
    // Without a window manager every top-level window is a child of the root: its creation
    // and mapping reach us as substructure notices. Each new window is watched for drawing
    // from its creation on, so that no paint can come before the watch.
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0)
        return 2;
    if (child == 0) {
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
        stop(child);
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
                if (pid != 0 && pid != child)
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
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || waitpid(child, nullptr, WNOHANG) == child)
            break;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
    }
    std::fprintf(stderr, "startup_probe: no window from %s\n", argv[first]);
    stop(child);
    XCloseDisplay(display);
    return 1;
}

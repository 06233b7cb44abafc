// The real manager on an X server of its own: its window where no notification area is, a
// second start that raises it, its icon docked into a tray that comes later, and the notice of a
// kernel without uhid. The tray is the test's own: it takes the system tray selection as a panel
// does and records the icons that ask to be docked.

#include "tavlo/testing/locations.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/runwright_ini.h"
#include "tavlo/testing/temp_dir.h"
#include "tavlo/testing/xvfb.h"
#include "win/messages.h"
#include "win/window.h"

#include <gtest/gtest.h>
// After the test framework: the X headers define None, True and False as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;

// Waits up to `seconds` for `done`; the machine may be loaded by other builds.
bool waitFor(const std::function<bool()>& done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A program of the build, stopped when the test is done with it.
using Child = tavlo::testing::ChildProgram;

int ignoreXErrors(Display*, XErrorEvent*) {
    return 0; // a window that went between two requests
}

// What a user would see on the X server: the windows a program shows, and a tray.
class Desktop {
public:
    explicit Desktop(const std::string& display) {
        XSetErrorHandler(ignoreXErrors);
        d_ = XOpenDisplay(display.c_str());
        if (!d_)
            return;
        pidAtom_ = XInternAtom(d_, "_NET_WM_PID", False);
        typeAtom_ = XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False);
        dialogAtom_ = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        opcodeAtom_ = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
    }
    ~Desktop() {
        if (d_)
            XCloseDisplay(d_);
    }
    bool open() const { return d_ != nullptr; }

    struct Shown {
        int windows = 0; // ordinary windows, such as the manager's main window
        int dialogs = 0; // message boxes
    };
    // The windows of a process that are on the screen (menus and tool tips aside).
    Shown shownBy(pid_t pid) {
        Shown shown;
        Window root = DefaultRootWindow(d_), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d_, root, &root, &parent, &children, &count))
            return shown;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a{};
            if (!XGetWindowAttributes(d_, children[i], &a) || a.map_state != IsViewable ||
                a.override_redirect || property(children[i], pidAtom_) != Atom(pid))
                continue;
            if (property(children[i], typeAtom_) == dialogAtom_)
                ++shown.dialogs;
            else
                ++shown.windows;
        }
        XFree(children);
        return shown;
    }

    // Takes the system tray selection as a panel does and tells every client so.
    void startTray() {
        const int screen = DefaultScreen(d_);
        tray_ = XCreateSimpleWindow(d_, RootWindow(d_, screen), 0, 0, 1, 1, 0, 0, 0);
        const Atom selection =
            XInternAtom(d_, ("_NET_SYSTEM_TRAY_S" + std::to_string(screen)).c_str(), False);
        XSetSelectionOwner(d_, selection, tray_, CurrentTime);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = RootWindow(d_, screen);
        e.xclient.message_type = XInternAtom(d_, "MANAGER", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = CurrentTime;
        e.xclient.data.l[1] = long(selection);
        e.xclient.data.l[2] = long(tray_);
        XSendEvent(d_, RootWindow(d_, screen), False, StructureNotifyMask, &e);
        XSync(d_, False);
    }
    // How many icons asked to be docked into the tray so far.
    int dockRequests() {
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == ClientMessage && e.xclient.window == tray_ &&
                e.xclient.message_type == opcodeAtom_ && e.xclient.data.l[1] == 0)
                ++docked_;
        }
        return docked_;
    }

private:
    Atom property(Window w, Atom name) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        Atom value = 0;
        if (XGetWindowProperty(d_, w, name, 0, 1, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) == Success &&
            data && n == 1 && format == 32)
            value = Atom(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
        return value;
    }

    Display* d_ = nullptr;
    Atom pidAtom_ = 0, typeAtom_ = 0, dialogAtom_ = 0, opcodeAtom_ = 0;
    Window tray_ = 0;
    int docked_ = 0;
};

// A private session: an X server, the kernel host, a simulated Pad20 with its layout assigned,
// and run-time folders of its own.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tavlo::testing::Xvfb::installed())
            GTEST_SKIP() << tavlo::testing::Xvfb::Path << " is not installed (Debian package "
                         << "xvfb): the manager on a desktop is not tested";
        ASSERT_FALSE(server_.display().empty()) << "Xvfb did not start:\n" << server_.log();
        fs::create_directories(dir_ / "run");
        fs::permissions(dir_ / "run", fs::perms::owner_all);
        desktop_ = std::make_unique<Desktop>(server_.display());
        ASSERT_TRUE(desktop_->open());
        ASSERT_TRUE(tavlo::testing::builtInBin("Plotwell Files/Pad20Sample.qz1"));
        const fs::path sample = tavlo::testing::binDir() / "Plotwell Files" / "Pad20Sample.qz1";
        ASSERT_TRUE(
            tavlo::testing::storeSettings("Layouts", {{"PID641ID0Application0", sample.string()}}));
    }

    void startKernel(const std::vector<std::string>& uhid) {
        kernel_ = std::make_unique<Child>(program("tavlo-kernel"), uhid, log_);
        ASSERT_TRUE(waitFor([&] { return connects(dir_ / "run" / "bus.sock"); }))
            << "the kernel host did not start";
        sim_ = std::make_unique<Child>(program("tavlo-keypad-sim"),
                                       std::vector<std::string>{"serve", "pad20:0"}, log_);
        ASSERT_TRUE(waitFor([&] { return connects(dir_ / "run" / "sim.sock"); }))
            << "the keypad simulator did not start";
    }
    std::unique_ptr<Child> startManager() {
        return std::make_unique<Child>(program("Runwright"), std::vector<std::string>{}, log_);
    }
    // A program of the build; a failure when it is not built.
    static fs::path program(const char* name) {
        EXPECT_TRUE(tavlo::testing::builtInBin(name));
        return tavlo::testing::binDir() / name;
    }
    // The running manager's main window, as the designer finds it.
    win::WindowHandle managerWindow() {
        return win::findWindow("TFrmRunwright", "Tavlo Runwright");
    }

    static bool connects(const fs::path& socketPath) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }
    std::string log() const { return tavlo::testing::readFile(log_); }

    tavlo::testing::Xvfb server_;
    TempDir dir_;
    fs::path log_ = dir_ / "programs.log";
    ScopedEnv display_{"DISPLAY", server_.display()};
    ScopedEnv platform_{"QT_QPA_PLATFORM", "xcb"};
    ScopedEnv runtime_{"XDG_RUNTIME_DIR", (dir_ / "run").string()};
    ScopedEnv config_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
    ScopedEnv data_{"XDG_DATA_HOME", (dir_ / "data").string()};
    ScopedEnv registry_{"TAVLO_REGISTRY", (dir_ / "registry.sqlite3").string()};
    ScopedEnv bus_{"TAVLO_BUS_SOCKET", (dir_ / "run" / "bus.sock").string()};
    ScopedEnv simSocket_{"TAVLO_SIM_SOCKET", (dir_ / "run" / "sim.sock").string()};
    ScopedEnv devices_{"TAVLO_DEVICES", "sim"};
    ScopedEnv noSession_{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir_ / "no-bus").string()};
    std::unique_ptr<Desktop> desktop_;
    std::unique_ptr<Child> kernel_, sim_;
};

TEST_F(DesktopTest, WithoutATrayTheWindowShowsASecondStartRaisesItAndALaterTrayGetsTheIcon) {
    startKernel({"--no-uhid"});
    auto manager = startManager();
    ASSERT_TRUE(waitFor([&] { return desktop_->shownBy(manager->pid()).windows == 1; }))
        << "no window without a tray\n"
        << log();

    // The user closes it; the manager runs on, out of sight.
    ASSERT_EQ(win::sendMessage(managerWindow(), win::WM_CLOSE), 0);
    ASSERT_TRUE(waitFor([&] { return desktop_->shownBy(manager->pid()).windows == 0; }));

    // A second start brings the window back and ends without a box about a tray icon.
    {
        auto second = startManager();
        EXPECT_EQ(second->exitStatus(30), 0) << "the second start did not end\n" << log();
    }
    EXPECT_TRUE(waitFor([&] { return desktop_->shownBy(manager->pid()).windows == 1; }));

    // A panel that comes now gets the icon.
    desktop_->startTray();
    EXPECT_TRUE(waitFor([&] { return desktop_->dockRequests() == 1; })) << log();

    // From now on a second start points to the icon, as it always has, and waits for the user.
    auto third = startManager();
    EXPECT_TRUE(waitFor([&] { return desktop_->shownBy(third->pid()).dialogs == 1; })) << log();
    EXPECT_EQ(third->exitStatus(1), -1);
    EXPECT_EQ(desktop_->shownBy(manager->pid()).dialogs, 0) << "a box of the running manager";
}

// Managers started together: whatever the timing, one of them is the running manager. Without
// a tray the others bring its window up and end quietly; with one they point to its icon. A
// manager that was killed (as by a crash) leaves nothing that stops the next ones.
TEST_F(DesktopTest, ManagersStartedTogetherLeaveOneRunning) {
    startKernel({"--no-uhid"});
    constexpr int Starts = 6;
    struct Case {
        const char* what;
        bool tray;
    };
    const Case cases[] = {{"no tray", false}, {"a tray", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.tray)
            desktop_->startTray();
        std::vector<std::unique_ptr<Child>> managers;
        std::vector<pid_t> pids;
        for (int i = 0; i < Starts; ++i) {
            managers.push_back(startManager());
            pids.push_back(managers.back()->pid());
        }
        // The running manager shows its window where there is no tray, its icon where there is.
        auto runningShows = [&](pid_t pid) {
            const auto shown = desktop_->shownBy(pid);
            return shown.dialogs == 0 && shown.windows == (c.tray ? 0 : 1);
        };
        auto pointsToTheIcon = [&](pid_t pid) {
            const auto shown = desktop_->shownBy(pid);
            return shown.dialogs == 1 && shown.windows == 0;
        };
        // What each start shows, for a failure's message.
        auto shown = [&] {
            std::string text;
            for (const pid_t pid : pids) {
                const auto s = desktop_->shownBy(pid);
                text += pid < 0 ? "ended; "
                                : std::to_string(s.windows) + " windows " +
                                      std::to_string(s.dialogs) + " boxes; ";
            }
            return text + "\n" + log();
        };
        if (c.tray) {
            // The others wait in the box for the user.
            EXPECT_TRUE(waitFor([&] {
                return std::count_if(pids.begin(), pids.end(), pointsToTheIcon) == Starts - 1;
            })) << shown();
            EXPECT_TRUE(waitFor([&] { return desktop_->dockRequests() == 1; })) << "not one icon\n"
                                                                                << log();
        } else {
            // The others end by themselves, without a box.
            std::vector<int> status(Starts, -1);
            EXPECT_TRUE(waitFor([&] {
                for (int i = 0; i < Starts; ++i)
                    if (status[i] == -1)
                        status[i] = managers[i]->exitStatus(0);
                return std::count(status.begin(), status.end(), 0) == Starts - 1;
            })) << shown();
            for (int i = 0; i < Starts; ++i)
                if (status[i] == 0)
                    pids[i] = -1;
        }
        EXPECT_TRUE(
            waitFor([&] { return std::count_if(pids.begin(), pids.end(), runningShows) == 1; }, 10))
            << shown();
        // One running manager; the next round starts after it died without cleaning up.
    }
}

TEST_F(DesktopTest, WithATrayTheIconIsDockedAndAMissingUhidIsToldOf) {
    desktop_->startTray();
    startKernel({"--uhid", (dir_ / "no-uhid").string()});
    auto manager = startManager();
    EXPECT_TRUE(waitFor([&] { return desktop_->dockRequests() == 1; })) << log();
    // The notice, and no window behind it: the icon is where the user finds the manager.
    EXPECT_TRUE(waitFor([&] { return desktop_->shownBy(manager->pid()).dialogs == 1; })) << log();
    EXPECT_EQ(desktop_->shownBy(manager->pid()).windows, 0);
    EXPECT_TRUE(managerWindow());
}

} // namespace

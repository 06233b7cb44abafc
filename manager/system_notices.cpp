/*
 * Turns system events into calls on the handlers it was given: a udev monitor filtered to hidraw
 * devices, or when the device library uses the simulator, a socket to the keypad simulator,
 * reports keypads arriving and leaving; logind's PrepareForSleep reports suspend and resume; the
 * application's commit-data request reports the end of the session. Both device sources produce
 * the same interface names through interfaceName, so the handler cannot tell a simulated keypad
 * from a real one. The simulator connection is dropped on end of stream and retried on a
 * single-shot timer.
 */
#include "system_notices.h"

#include "FrmRunwright.h"

#include "localsocket/localsocket.h"
#include "qvehid/backend.h"
#include "qvehid/sim_protocol.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace manager {

namespace {
// The wait before trying the simulator again after a failed or lost connection.
constexpr int SimulatorRetryMs = 2000;
// The simulator answers a connection at once; one that does not is tried again later.
constexpr int SimulatorConnectMs = 500;
// A line longer than any notice is no notice: it is dropped rather than kept growing.
constexpr std::size_t LongestNotice = 256;
} // namespace

SystemNotices::SystemNotices(Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {
    udev_ = udev_new();
    if (udev_)
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    // The notifier is made only when the filter and receiving both succeed; otherwise no udev
    // notices come at all.
    if (monitor_ &&
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) == 0 &&
        udev_monitor_enable_receiving(monitor_) == 0) {
        notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readUdev(); });
    }
    // Simulated keypads are plugged and unplugged in the simulator: it tells the same.
    if (qvehid::simulatorSelected()) {
        simulated_ = true;
        retry_ = new QTimer(this);
        retry_->setSingleShot(true);
        retry_->setInterval(SimulatorRetryMs);
        connect(retry_, &QTimer::timeout, this, [this] { watchSimulator(); });
        watchSimulator();
    }
    // Without a system bus (a container, a test) there are no sleep notices; nothing else
    // depends on them.
    QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(prepareForSleep(bool)));
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) {
            if (handlers_.endSession)
                handlers_.endSession();
        });
}

// The simulator socket is closed first; the udev notifier goes before the monitor whose descriptor
// it watches.
SystemNotices::~SystemNotices() {
    dropSimulator();
    delete notifier_;
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

// With HID_ID "0003:00000D9A:00000281" and node "hidraw3", the vendor and product are 0xD9A and
// 0x281, giving "\\?\HID#Vid_0d9a&Pid_0281#hidraw3".
std::string SystemNotices::interfaceName(const char* hidId, const char* node) {
    unsigned bus = 0, vendor = 0, product = 0;
    std::string name = "\\\\?\\HID#";
    if (hidId && std::sscanf(hidId, "%x:%x:%x", &bus, &vendor, &product) == 3) {
        char ids[32];
        std::snprintf(ids, sizeof ids, "Vid_%04x&Pid_%04x", vendor & 0xFFFF, product & 0xFFFF);
        name += ids;
    }
    name += "#";
    name += node ? node : "";
    return name;
}

void SystemNotices::readUdev() {
    udev_device* device = udev_monitor_receive_device(monitor_);
    if (!device)
        return;
    const char* action = udev_device_get_action(device);
    std::uintptr_t event = 0;
    // Only "add" and "remove" give an event; any other action is ignored, though the device is
    // still released.
    if (action && std::strcmp(action, "add") == 0)
        event = DBT_DEVICEARRIVAL;
    else if (action && std::strcmp(action, "remove") == 0)
        event = DBT_DEVICEREMOVECOMPLETE;
    if (event && handlers_.deviceChange) {
        // A hidraw device without a hid parent, or without HID_ID, still gets a name, just without
        // the ids.
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        const char* hidId = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
        handlers_.deviceChange(event, interfaceName(hidId, udev_device_get_sysname(device)));
    }
    udev_device_unref(device);
}

// Asks the simulator for its plugs and unplugs; a simulator that is not there yet, or went
// away, is looked for again a little later.
void SystemNotices::watchSimulator() {
    // Does nothing when there is no simulator to watch or a connection is already open, so the
    // retry timer and the constructor can both call it.
    if (!simulated_ || simulator_ >= 0)
        return;
    const localsocket::Result connection =
        localsocket::connect(qvehid::sim::socketPath().string(), SimulatorConnectMs);
    // A socket owned by another user is refused like a failed connection.
    if (!connection || !localsocket::sameUser(connection.fd) ||
        !localsocket::sendAll(connection.fd, "watch\n", 6)) {
        if (connection)
            ::close(connection.fd);
        retry_->start();
        return;
    }
    simulator_ = connection.fd;
    ::fcntl(simulator_, F_SETFL, ::fcntl(simulator_, F_GETFL) | O_NONBLOCK);
    simulatorNotifier_ = new QSocketNotifier(simulator_, QSocketNotifier::Read, this);
    connect(simulatorNotifier_, &QSocketNotifier::activated, this, [this] { readSimulator(); });
}

void SystemNotices::dropSimulator() {
    if (simulator_ < 0)
        return;
    // Deleted later: this may run in the notifier's own signal.
    simulatorNotifier_->setEnabled(false);
    simulatorNotifier_->deleteLater();
    simulatorNotifier_ = nullptr;
    ::close(simulator_);
    simulator_ = -1;
    simulatorLine_.clear();
    // The next connection must answer "ok" again before watchingSimulator holds.
    watching_ = false;
}

void SystemNotices::readSimulator() {
    char buffer[512];
    bool ended = false;
    for (;;) {
        // Reads everything available; end of stream or any error but EAGAIN marks the connection
        // as ended.
        const ssize_t n = ::recv(simulator_, buffer, sizeof buffer, 0);
        if (n > 0) {
            simulatorLine_.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    std::size_t end;
    while ((end = simulatorLine_.find('\n')) != std::string::npos) {
        const QByteArray line = QByteArray::fromStdString(simulatorLine_.substr(0, end)).trimmed();
        simulatorLine_.erase(0, end + 1);
        // The simulator's answer to "watch".
        if (line == "ok") {
            watching_ = true;
            continue;
        }
        const auto notice = qvehid::sim::parsePlugNotice(line.toStdString());
        if (!notice || !handlers_.deviceChange)
            continue;
        // A HID_ID in the udev form, so interfaceName names simulated pads like real ones: device
        // index 2 gives node "sim2".
        char hidId[32];
        std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", unsigned(qvehid::VendorId),
                      unsigned(notice->productId));
        const std::string node = "sim" + std::to_string(notice->deviceIndex);
        handlers_.deviceChange(notice->arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                               interfaceName(hidId, node.c_str()));
    }
    // Any unterminated rest longer than LongestNotice is dropped.
    if (simulatorLine_.size() > LongestNotice)
        simulatorLine_.clear();
    if (ended) {
        dropSimulator();
        retry_->start();
    }
}

// True comes before the sleep, false after the resume.
void SystemNotices::prepareForSleep(bool start) {
    if (handlers_.power)
        handlers_.power(start ? PBT_APMQUERYSUSPEND : PBT_APMRESUMESUSPEND);
}

} // namespace manager

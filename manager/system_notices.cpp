#include "system_notices.h"

#include "FrmRunwright.h"

#include "qvehid/backend.h"
#include "qvehid/sim_protocol.h"

#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <libudev.h>

#include <cstdio>
#include <cstring>

namespace manager {

namespace {
constexpr int SimulatorRetryMs = 2000;
}

SystemNotices::SystemNotices(Handlers handlers, QObject* parent)
    : QObject(parent), handlers_(std::move(handlers)) {
    udev_ = udev_new();
    if (udev_)
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ &&
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) == 0 &&
        udev_monitor_enable_receiving(monitor_) == 0) {
        notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readUdev(); });
    }
    // Simulated keypads are plugged and unplugged in the simulator: it tells the same.
    if (qvehid::simulatorSelected()) {
        simulator_ = new QLocalSocket(this);
        retry_ = new QTimer(this);
        retry_->setSingleShot(true);
        retry_->setInterval(SimulatorRetryMs);
        connect(retry_, &QTimer::timeout, this, [this] { watchSimulator(); });
        connect(simulator_, &QLocalSocket::connected, this,
                [this] { simulator_->write("watch\n"); });
        connect(simulator_, &QLocalSocket::readyRead, this, [this] { readSimulator(); });
        // A simulator that is not there yet, or went away, is looked for again.
        connect(simulator_, &QLocalSocket::stateChanged, this,
                [this](QLocalSocket::LocalSocketState state) {
                    if (state != QLocalSocket::UnconnectedState)
                        return;
                    watching_ = false;
                    retry_->start();
                });
        connect(simulator_, &QLocalSocket::errorOccurred, this, [this] {
            if (simulator_->state() == QLocalSocket::UnconnectedState)
                retry_->start();
        });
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

SystemNotices::~SystemNotices() {
    delete notifier_;
    if (monitor_)
        udev_monitor_unref(monitor_);
    if (udev_)
        udev_unref(udev_);
}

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
    if (action && std::strcmp(action, "add") == 0)
        event = DBT_DEVICEARRIVAL;
    else if (action && std::strcmp(action, "remove") == 0)
        event = DBT_DEVICEREMOVECOMPLETE;
    if (event && handlers_.deviceChange) {
        udev_device* hid = udev_device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
        const char* hidId = hid ? udev_device_get_property_value(hid, "HID_ID") : nullptr;
        handlers_.deviceChange(event, interfaceName(hidId, udev_device_get_sysname(device)));
    }
    udev_device_unref(device);
}

void SystemNotices::watchSimulator() {
    if (simulator_->state() == QLocalSocket::UnconnectedState)
        simulator_->connectToServer(QFile::decodeName(qvehid::sim::socketPath().c_str()));
}

void SystemNotices::readSimulator() {
    while (simulator_->canReadLine()) {
        const QByteArray line = simulator_->readLine().trimmed();
        if (line == "ok") {
            watching_ = true;
            continue;
        }
        const auto notice = qvehid::sim::parsePlugNotice(line.toStdString());
        if (!notice || !handlers_.deviceChange)
            continue;
        char hidId[32];
        std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", unsigned(qvehid::VendorId),
                      unsigned(notice->productId));
        const std::string node = "sim" + std::to_string(notice->deviceIndex);
        handlers_.deviceChange(notice->arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE,
                               interfaceName(hidId, node.c_str()));
    }
    // A line longer than any notice is no notice: it is dropped rather than kept growing.
    if (simulator_->bytesAvailable() > 256)
        simulator_->readAll();
}

void SystemNotices::prepareForSleep(bool start) {
    if (handlers_.power)
        handlers_.power(start ? PBT_APMQUERYSUSPEND : PBT_APMRESUMESUSPEND);
}

} // namespace manager

#include "system_notices.h"

#include "FrmRunwright.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <libudev.h>

#include <cstdio>
#include <cstring>

namespace manager {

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

void SystemNotices::prepareForSleep(bool start) {
    if (handlers_.power)
        handlers_.power(start ? PBT_APMQUERYSUSPEND : PBT_APMRESUMESUSPEND);
}

} // namespace manager

#pragma once

// The system's notices for the manager's window: keypads arriving and leaving (udev, hidraw, or
// the keypad simulator when the device library uses it), suspend and resume (logind's
// PrepareForSleep), and the end of the session.

#include <QObject>

#include <cstdint>
#include <functional>
#include <string>

struct udev;
struct udev_monitor;
class QSocketNotifier;
class QTimer;

namespace manager {

class SystemNotices final : public QObject {
    Q_OBJECT
public:
    struct Handlers {
        // A device interface arrived (DBT_DEVICEARRIVAL) or left (DBT_DEVICEREMOVECOMPLETE),
        // named the way the system names HID interfaces: "\\?\HID#Vid_0d9a&Pid_0281#...".
        std::function<void(std::uintptr_t event, const std::string& name)> deviceChange;
        // PBT_APMQUERYSUSPEND before the sleep, PBT_APMRESUMESUSPEND after it.
        std::function<void(std::uintptr_t event)> power;
        std::function<void()> endSession;
    };

    explicit SystemNotices(Handlers handlers, QObject* parent = nullptr);
    ~SystemNotices() override;

    // "\\?\HID#Vid_xxxx&Pid_xxxx#<node>" from a HID_ID property ("0003:00000D9A:00000281"); an
    // unreadable property gives a name without "Vid_".
    static std::string interfaceName(const char* hidId, const char* node);

    // The simulator has taken this watcher on: its plugs and unplugs will be heard.
    bool watchingSimulator() const { return watching_; }

private slots:
    void prepareForSleep(bool start);

private:
    void readUdev();
    void watchSimulator();
    void readSimulator();
    void dropSimulator();

    Handlers handlers_;
    struct udev* udev_ = nullptr;
    struct udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    bool simulated_ = false;
    int simulator_ = -1; // the connection to the simulator, while there is one
    QSocketNotifier* simulatorNotifier_ = nullptr;
    std::string simulatorLine_; // what came of a line not yet ended
    QTimer* retry_ = nullptr;
    bool watching_ = false;
};

} // namespace manager

#pragma once

// The desktop's notification area (the system tray) and the program's one icon in it. The
// icon's double click and context click come back as the mouse messages a window procedure
// gets for it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QPixmap;

namespace win {

class NotificationArea {
public:
    // Called with WM_LBUTTONDBLCLK or WM_RBUTTONDOWN.
    using MouseHandler = std::function<void(std::intptr_t mouseMessage)>;

    virtual ~NotificationArea() = default;
    // Whether the desktop shows a notification area now.
    virtual bool available() = 0;
    // Adds the icon (`tip` in the ANSI code page). It shows in the notification area there is,
    // or in one that comes later, and comes back with an area that went and came again.
    virtual void addIcon(const QPixmap& picture, const std::string& tip, MouseHandler mouse) = 0;
    virtual void removeIcon() = 0;
};

// The desktop's notification area.
std::unique_ptr<NotificationArea> desktopNotificationArea();

// For tests: a notification area that is there or not as the test says, and an icon that the
// test clicks.
class ScriptedNotificationArea final : public NotificationArea {
public:
    bool present = false;

    bool available() override { return present; }
    void addIcon(const QPixmap& picture, const std::string& tip, MouseHandler mouse) override;
    void removeIcon() override;

    bool hasIcon() const { return static_cast<bool>(mouse_); }
    const std::string& tip() const { return tip_; }
    // The user clicks the icon: only an icon that is shown can be clicked.
    void doubleClick();
    void contextClick();

private:
    std::string tip_;
    MouseHandler mouse_;
};

} // namespace win

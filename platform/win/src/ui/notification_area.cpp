#include "win/notification_area.h"

#include "win/code_page.h"
#include "win/messages.h"

#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace win {

namespace {

class DesktopNotificationArea final : public NotificationArea {
public:
    bool available() override { return QSystemTrayIcon::isSystemTrayAvailable(); }

    void addIcon(const QPixmap& picture, const std::string& tip, MouseHandler mouse) override {
        removeIcon();
        icon_ = std::make_unique<QSystemTrayIcon>(QIcon(picture));
        icon_->setToolTip(QString::fromStdU16String(ansiToUtf16(tip)));
        QObject::connect(icon_.get(), &QSystemTrayIcon::activated, icon_.get(),
                         [mouse = std::move(mouse)](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::DoubleClick)
                                 mouse(WM_LBUTTONDBLCLK);
                             else if (reason == QSystemTrayIcon::Context)
                                 mouse(WM_RBUTTONDOWN);
                         });
        // Shown even where there is no notification area yet (a panel that starts after us):
        // on X11 Qt docks the icon when a tray takes the system tray selection, which it learns
        // from the X server's events, without polling; it docks it again when a panel restarts.
        icon_->show();
    }

    void removeIcon() override {
        if (!icon_)
            return;
        icon_->hide();
        icon_.reset();
    }

private:
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace

std::unique_ptr<NotificationArea> desktopNotificationArea() {
    return std::make_unique<DesktopNotificationArea>();
}

void ScriptedNotificationArea::addIcon(const QPixmap&, const std::string& tip, MouseHandler mouse) {
    tip_ = tip;
    mouse_ = std::move(mouse);
}

void ScriptedNotificationArea::removeIcon() {
    tip_.clear();
    mouse_ = nullptr;
}

void ScriptedNotificationArea::doubleClick() {
    if (present && mouse_)
        mouse_(WM_LBUTTONDBLCLK);
}

void ScriptedNotificationArea::contextClick() {
    if (present && mouse_)
        mouse_(WM_RBUTTONDOWN);
}

} // namespace win

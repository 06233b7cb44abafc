#include "window_procedure.h"

#include "FrmRunwright.h"

#include "vcl/services.h"
#include "vcl/timer.h"
#include "win/notification_area.h"
#include "win/registry.h"
#include "win/system.h"

#include <QCursor>
#include <QMenu>
#include <QMetaObject>

namespace manager {

namespace {

constexpr const char* RunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

} // namespace

WindowProcedure::WindowProcedure(TFrmRunwright& form, win::NotificationArea& area)
    : form_(form), area_(area) {}

std::optional<std::intptr_t> WindowProcedure::handle(std::uint32_t msg, std::uintptr_t wParam,
                                                     std::intptr_t lParam) {
    if (msg == win::WM_DESTROY) {
        leaveClipboardChain();
        return std::nullopt;
    }
    if (msg == win::WM_CHANGECBCHAIN) {
        if (wParam == form_.NextClipboardViewer)
            form_.NextClipboardViewer = static_cast<std::uintptr_t>(lParam);
        else if (form_.NextClipboardViewer && form_.sendToNextViewer)
            form_.sendToNextViewer(msg, wParam, lParam);
        return std::nullopt;
    }
    if (msg == win::WM_DRAWCLIPBOARD) {
        if (form_.NextClipboardViewer && form_.sendToNextViewer)
            form_.sendToNextViewer(msg, wParam, lParam);
        return std::nullopt;
    }
    if (form_.RestoreMessage != 0 && msg == form_.RestoreMessage)
        return restoreForSecondStart();
    if (form_.TrayIconMessage != 0 && msg == form_.TrayIconMessage) {
        if (lParam == WM_LBUTTONDBLCLK)
            form_.Restore1Click();
        else if (lParam == WM_RBUTTONDOWN)
            form_.PopupMenu2->popup(QCursor::pos());
        return 0;
    }
    if (msg == win::WM_POWERBROADCAST) {
        // Inside a message loop of the tick these wait for it to end: the tick still reads the
        // devices and plays into the bus library that they close and free. The resume waits
        // too, so it never comes before the suspend it follows.
        if (wParam == PBT_APMQUERYSUSPEND)
            form_.tick().RunWhenIdle([this] { form_.OnSuspend(); });
        else if (wParam == PBT_APMRESUMESUSPEND)
            form_.tick().RunWhenIdle([this] { form_.OnResume(); });
        return 0;
    }
    if (msg == win::WM_DEVICECHANGE) {
        if (form_.WindowClosing)
            return std::nullopt;
        return deviceChange(wParam, lParam);
    }
    if (form_.AssignMessage != 0 && msg == form_.AssignMessage) {
        assigned();
        return 0;
    }
    if (msg == win::WM_CLOSE) {
        form_.settings().SaveSettings();
        form_.hide();
        return 0;
    }
    if (msg == win::WM_ENDSESSION) {
        sessionEnds();
        return 0;
    }
    return std::nullopt;
}

std::intptr_t WindowProcedure::deviceChange(std::uintptr_t event, std::intptr_t lParam) {
    Runwright& core = form_.core();
    core.Playback.DeviceChangeTicks = 0;
    const bool known = event == DBT_DEVICEARRIVAL || event == DBT_DEVICEQUERYREMOVE ||
                       event == DBT_DEVICEREMOVEPENDING || event == DBT_DEVICEREMOVECOMPLETE;
    const auto* broadcast = reinterpret_cast<const DeviceBroadcast*>(lParam);
    if (known && broadcast && broadcast->deviceType == DBT_DEVTYP_DEVICEINTERFACE) {
        const std::string& name = broadcast->name;
        const auto at = name.find("Vid_");
        if (at == std::string::npos || name.compare(at + 4, 4, "0d9a") == 0) {
            vcl::services().setCursor(vcl::Cursor::HourGlass);
            form_.Timer1->stop();
            core.Playback.DeviceChangeTicks = 0;
            form_.Timer4->start();
        }
    }
    return 0;
}

std::intptr_t WindowProcedure::restoreForSecondStart() {
    // Where the icon shows, the second start sends the user to it, as it always has.
    if (area_.available())
        return IconShown;
    form_.Restore1Click();
    return WindowRestored;
}

void WindowProcedure::assigned() {
    // A designer writes the settings before it sends the message, so one reload that begins
    // after several messages came in covers them all: designers closing together cost one
    // enumeration, not one each. It runs from the event loop, after the messages that arrived
    // with this one, and after the tick when one is running; the sender has its answer at once.
    if (reloadPending_)
        return;
    reloadPending_ = true;
    QMetaObject::invokeMethod(
        &form_,
        [this] {
            vcl::runHandler([this] {
                form_.tick().RunWhenIdle([this] {
                    reloadPending_ = false;
                    Runwright& core = form_.core();
                    form_.Timer1->stop();
                    core.SamplesDisabled = true;
                    core.EnumerateDevices();
                    core.ReloadLayouts();
                    core.StartPolling();
                });
            });
        },
        Qt::QueuedConnection);
}

void WindowProcedure::sessionEnds() {
    win::RegKey key;
    if (key.open(win::Hive::CurrentUser, RunOnceKey, true) == win::RegStatus::Ok) {
        key.setString(Title, "\"" + win::programPath().string() + "\"");
        key.close();
    }
}

win::ClipboardWindow WindowProcedure::clipboardWindow() const {
    return reinterpret_cast<win::ClipboardWindow>(&form_);
}

void WindowProcedure::joinClipboardChain() {
    form_.NextClipboardViewer = win::setClipboardViewer(
        clipboardWindow(), [this](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
            form_.WndProc(msg, wParam, lParam);
        });
}

void WindowProcedure::leaveClipboardChain() {
    win::changeClipboardChain(clipboardWindow(), form_.NextClipboardViewer);
    form_.NextClipboardViewer = 0;
}

void WindowProcedure::rejoinClipboardChain() {
    leaveClipboardChain();
    joinClipboardChain();
}

} // namespace manager

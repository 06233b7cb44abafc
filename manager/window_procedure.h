#pragma once

// The manager's window procedure: everything that reaches the manager from outside while it runs
// hidden comes to its main window as a message (the designer's assign message, the notification
// icon, a second start, device changes, suspend and resume, log-off and the clipboard viewer
// chain). The state the messages change is the main window's; this unit reads the messages.

#include "win/clipboard.h"
#include "win/messages.h"

#include <cstdint>
#include <optional>
#include <string>

namespace win {
class NotificationArea;
}

namespace manager {

class TFrmRunwright;

// Device-change events, as the system broadcasts them.
constexpr std::uintptr_t DBT_DEVICEARRIVAL = 0x8000;
constexpr std::uintptr_t DBT_DEVICEQUERYREMOVE = 0x8001;
constexpr std::uintptr_t DBT_DEVICEREMOVEPENDING = 0x8003;
constexpr std::uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
constexpr std::uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;
// Power events.
constexpr std::uintptr_t PBT_APMQUERYSUSPEND = 0;
constexpr std::uintptr_t PBT_APMRESUMESUSPEND = 7;
// Mouse events the notification icon reports.
constexpr std::intptr_t WM_LBUTTONDBLCLK = win::WM_LBUTTONDBLCLK;
constexpr std::intptr_t WM_RBUTTONDOWN = win::WM_RBUTTONDOWN;
// The running manager's answers to a second start's RestoreMessage.
constexpr std::intptr_t WindowRestored = 1; // its window came to the front
constexpr std::intptr_t IconShown = 2;      // its icon is in the notification area

// The broadcast a WM_DEVICECHANGE message points to in its lParam.
struct DeviceBroadcast {
    std::uint32_t deviceType = DBT_DEVTYP_DEVICEINTERFACE;
    std::string name; // the device interface's name
};

class WindowProcedure {
public:
    WindowProcedure(TFrmRunwright& form, win::NotificationArea& area);

    // The answer to a message handled here; nothing for a message that goes on to the
    // window's default handling (after its handling here, for the clipboard chain's).
    std::optional<std::intptr_t> handle(std::uint32_t msg, std::uintptr_t wParam,
                                        std::intptr_t lParam);

    // The main window in the clipboard's viewer chain; the next viewer is the window's
    // NextClipboardViewer.
    win::ClipboardWindow clipboardWindow() const;
    void joinClipboardChain();
    void leaveClipboardChain();
    // Out of the chain and in again at its head.
    void rejoinClipboardChain();

private:
    std::intptr_t deviceChange(std::uintptr_t event, std::intptr_t lParam);
    // A second start's request for the running manager's window.
    std::intptr_t restoreForSecondStart();
    void assigned();
    void sessionEnds();

    TFrmRunwright& form_;
    win::NotificationArea& area_;
    // An assign message's reload is on its way and has not begun.
    bool reloadPending_ = false;
};

} // namespace manager

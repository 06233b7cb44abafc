#pragma once

// What the manager's core needs from its main window. The window implements the view (its
// controls); the window's adapters (core_adapters.h) implement the actions; tests record both.

#include <string>
#include <vector>

namespace manager {

enum class FormTimer {
    Poll,           // Timer1, 10 ms
    Blink,          // Timer2, 200 ms
    DuplicateCheck, // Timer5, 50 ms
};

// The controls the core reads and writes.
class RunwrightView {
public:
    virtual ~RunwrightView() = default;
    // The status line (StatusBar1, simple text).
    virtual void setStatusText(const std::string& text) = 0;
    // The device list (CboDevice): one item per slot.
    virtual void setDeviceItems(const std::vector<std::string>& items) = 0;
    virtual void setSelectedDevice(int index) = 0;
    virtual int selectedDevice() const = 0;
    // The application list (CboApplication).
    virtual void setSelectedApplication(int index) = 0;
    virtual int selectedApplication() const = 0;
    // The path box (Edit1).
    virtual void setPathText(const std::string& text, bool selectAll = false) = 0;
    // Check mark of "Backlighting On" (BacklightingOn1).
    virtual void setBacklightChecked(bool checked) = 0;
    // The Edit Layout items (EditLayout1, EditLayout2).
    virtual void setEditLayoutEnabled(bool enabled) = 0;
    virtual void setTimerEnabled(FormTimer timer, bool enabled) = 0;
    // The hidden "Start Read Timer" button and debug list.
    virtual void setReadTimerCaption(const std::string& caption) = 0;
    virtual void clearDebugList() = 0;
};

// Window actions and the dialogs and programs they start.
class RunwrightActions {
public:
    virtual ~RunwrightActions() = default;
    // Restore1Click, then the foreground window goes behind the application window.
    virtual void showMainWindow() = 0;
    // A click on Edit Layout: starts the designer with the path box's layout while the command
    // is enabled.
    virtual void clickEditLayout() = 0;
    // The modal unit-ID dialog for the core's ReidentifySlot; the foreground window then goes
    // behind the application window.
    virtual void showUnitIdDialog() = 0;
    virtual void processMessages() = 0;
    // Lets go of every key, button, hat direction and axis end that playback holds, and tells
    // the bus driver while the bus library is loaded (PollTick::ReleaseAllOutput).
    virtual void releaseAllOutput() = 0;
};

} // namespace manager

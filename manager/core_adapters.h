#pragma once

// What connects the GUI-free core to the main window and the platform: the window's actions and
// poll timer, the playback hooks (LCD pads, paste keys, the first tick's tasks), the shell and
// windows the programming switch uses, and what the legacy conversion asks of the desktop.

#include "manager/legacy_conversion.h"
#include "manager/runwright_ports.h"
#include "manager/tick.h"
#include "win/window.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QDialog;

namespace legacy {
class Transport;
}

namespace manager {

class TFrmRunwright;

// The shell's "open" on a program or document with a normal window; above 32 is success.
using ShellOpenFunction =
    std::function<std::intptr_t(const std::string& file, const std::string& parameters)>;
// Runs a modal dialog to its end; its modal result.
using ShowModalFunction = std::function<int(QDialog& dialog)>;

// What the core and the poll tick ask of the main window beyond its controls.
class WindowActions final : public RunwrightActions, public PollTimer {
public:
    explicit WindowActions(TFrmRunwright& form) : form_(form) {}

    void showMainWindow() override;
    void clickEditLayout() override;
    void showUnitIdDialog() override;
    void processMessages() override;
    void releaseAllOutput() override;
    void SetInterval(int ms) override;

private:
    TFrmRunwright& form_;
};

// The poll tick's hooks: the first tick's tasks go to the window, the LCD steps to the core's
// LCD pads, the clipboard keys to the paste keys.
class WindowPlaybackHooks final : public PlaybackHooks {
public:
    explicit WindowPlaybackHooks(TFrmRunwright& form) : form_(form) {}

    void RegisterDeviceNotification() override;
    void DeviceConfigurationCheck() override;
    void EndOneTimeDisplay(std::uint32_t device) override;
    void LcdBackspace(std::uint32_t device) override;
    void LcdClearAll(std::uint32_t device) override;
    bool LcdStep(std::uint32_t device, const KeyAssignment& key, MacroPart part, StepCode code,
                 int rest) override;
    void ClearDisplayHoldMarked() override;
    void CopyKeyPress(int slot, int key) override;
    void CopyKeyRelease(int slot, int key) override;
    void PasteKeyPress(int slot, int key) override;
    void ProtectedPasteKeyPress(int slot, int key) override;
    void copyPlayed() override;
    void restoreClipboard() override;

private:
    TFrmRunwright& form_;
};

// The desktop's windows and shell, for the programming switch that starts and closes the
// designer. The core knows a window by a number: its place in the list of windows it was given,
// from 1.
class DesktopShell final : public DesignerShell {
public:
    DesktopShell(std::filesystem::path programFolder, ShellOpenFunction shellOpen)
        : programFolder_(std::move(programFolder)), shellOpen_(std::move(shellOpen)) {}

    std::string ProgramFolder() override;
    Window ForegroundWindow() override;
    int ShellOpen(const std::string& file, const std::string& parameters) override;
    Window FindWindow(const std::string& title) override;
    void ProcessMessages() override;
    void PlaceBehind(Window window, Window insertAfter) override;
    void PostClose(Window window) override;

private:
    Window windowId(const win::WindowHandle& handle);
    win::WindowHandle handleOf(Window window) const;

    std::filesystem::path programFolder_;
    ShellOpenFunction shellOpen_;
    std::vector<win::WindowHandle> windows_;
};

// Device Configuration's dialog, the list of attached keypads, the legacy programming tool's
// window and the shell.
class LegacyToolHost final : public LegacyConversionHost {
public:
    LegacyToolHost(TFrmRunwright& form, legacy::Transport& transport, ShowModalFunction showModal,
                   ShellOpenFunction shellOpen)
        : form_(form), transport_(transport), showModal_(std::move(showModal)),
          shellOpen_(std::move(shellOpen)) {}

    int ShowQuarn(QuarnPage page) override;
    std::optional<std::vector<std::string>> HidUsbEnum() override;
    bool LegacyToolRunning() override;
    void CloseLegacyTool() override;
    int ShellOpenCommand(const std::string& command) override;

private:
    TFrmRunwright& form_;
    legacy::Transport& transport_;
    ShowModalFunction showModal_;
    ShellOpenFunction shellOpen_;
};

} // namespace manager

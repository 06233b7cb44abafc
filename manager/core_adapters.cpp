/*
 * Implements the core's window, playback-hook, designer-shell and legacy-tool interfaces by
 * forwarding to the main form, its LCD pad and paste-key objects, Qt event processing and the win
 * helpers. DesktopShell turns native window handles into small integer ids so the core deals only
 * in numbers, and turns ids back into handles for placing and closing windows. LegacyToolHost
 * shows the conversion dialog on a chosen page, lists HID devices through the transport, and finds
 * or closes the legacy tool by its window class and title.
 */
#include "core_adapters.h"

#include "FrmProgID.h"
#include "FrmQUARN.h"
#include "FrmRunwright.h"

#include "legacy/transport.h"
#include "vcl/timer.h"
#include "win/messages.h"

#include <QAction>
#include <QCoreApplication>

namespace manager {

// ---------------------------------------------------------------- window actions

void WindowActions::showMainWindow() {
    form_.Restore1Click();
}

void WindowActions::clickEditLayout() {
    // The sample step clicks the menu item, which No Layout may have disabled.
    if (form_.EditLayout1->isEnabled())
        form_.EditLayout1Click();
}

void WindowActions::showUnitIdDialog() {
    form_.modal(*form_.ProgIDfrm);
}

void WindowActions::processMessages() {
    QCoreApplication::processEvents();
}

void WindowActions::releaseAllOutput() {
    form_.releaseAllOutput();
}

// Sets Timer1's period in milliseconds.
void WindowActions::SetInterval(int ms) {
    form_.Timer1->setInterval(ms);
}

// ---------------------------------------------------------------- playback hooks

void WindowPlaybackHooks::RegisterDeviceNotification() {
    form_.RegisterDeviceNotification();
}

void WindowPlaybackHooks::DeviceConfigurationCheck() {
    form_.DeviceConfiguration1Click();
}

void WindowPlaybackHooks::EndOneTimeDisplay(std::uint32_t device) {
    form_.core().LcdPads.EndOneTimeDisplay(device);
}

void WindowPlaybackHooks::LcdBackspace(std::uint32_t device) {
    form_.core().LcdPads.LcdBackspace(device);
}

void WindowPlaybackHooks::LcdClearAll(std::uint32_t device) {
    form_.core().LcdPads.LcdClearAll(device);
}

bool WindowPlaybackHooks::LcdStep(std::uint32_t device, const KeyAssignment& key, MacroPart part,
                                  StepCode code, int rest) {
    // Hands the LCD pad the key's caption and code list along with the part, code and rest, and
    // returns its answer.
    return form_.core().LcdPads.LcdStep(device, key.Caption, key.Codes, part, code, rest);
}

void WindowPlaybackHooks::ClearDisplayHoldMarked() {
    form_.core().LcdPads.ClearDisplayHoldMarked();
}

void WindowPlaybackHooks::CopyKeyPress(int slot, int key) {
    form_.pasteKeys().CopyKeyPress(slot, key);
}

void WindowPlaybackHooks::CopyKeyRelease(int slot, int key) {
    form_.pasteKeys().CopyKeyRelease(slot, key);
}

void WindowPlaybackHooks::PasteKeyPress(int slot, int key) {
    form_.pasteKeys().PasteKeyPress(slot, key);
}

void WindowPlaybackHooks::ProtectedPasteKeyPress(int slot, int key) {
    form_.pasteKeys().ProtectedPasteKeyPress(slot, key);
}

void WindowPlaybackHooks::copyPlayed() {
    form_.pasteKeys().copyPlayed();
}

void WindowPlaybackHooks::restoreClipboard() {
    form_.pasteKeys().restoreClipboard();
}

// ---------------------------------------------------------------- desktop shell

std::string DesktopShell::ProgramFolder() {
    return programFolder_.string();
}

// Ids are positions in windows_ plus one, and 0 stands for a null handle. A handle seen before
// gets its old id, and a new one is appended: the first distinct handle is 1, the second 2, and
// the first again is 1. The list only grows.
DesignerShell::Window DesktopShell::windowId(const win::WindowHandle& handle) {
    if (!handle)
        return 0;
    for (std::size_t i = 0; i < windows_.size(); ++i)
        if (windows_[i] == handle)
            return i + 1;
    windows_.push_back(handle);
    return windows_.size();
}

win::WindowHandle DesktopShell::handleOf(Window window) const {
    // Id 0, or any id beyond the list, gives an empty handle.
    return window > 0 && window <= windows_.size() ? windows_[window - 1] : win::WindowHandle{};
}

DesignerShell::Window DesktopShell::ForegroundWindow() {
    return windowId(win::foregroundWindow());
}

int DesktopShell::ShellOpen(const std::string& file, const std::string& parameters) {
    return static_cast<int>(shellOpen_(file, parameters));
}

DesignerShell::Window DesktopShell::FindWindow(const std::string& title) {
    return windowId(win::findWindow(std::nullopt, title));
}

void DesktopShell::ProcessMessages() {
    QCoreApplication::processEvents();
}

void DesktopShell::PlaceBehind(Window window, Window insertAfter) {
    win::placeBehind(handleOf(window), handleOf(insertAfter));
}

void DesktopShell::PostClose(Window window) {
    // An unknown id maps to an empty handle, so nothing is posted.
    if (const win::WindowHandle handle = handleOf(window))
        win::postMessage(handle, win::WM_CLOSE);
}

// ---------------------------------------------------------------- legacy conversion

int LegacyToolHost::ShowQuarn(QuarnPage page) {
    // Sets the page before showing the dialog modally, then reads the answer it was left with.
    TFrmQUARN& dialog = *form_.FrmQUARN;
    dialog.setPage(page);
    showModal_(dialog);
    return dialog.answer();
}

std::optional<std::vector<std::string>> LegacyToolHost::HidUsbEnum() {
    return transport_.hidUsbDevices();
}

bool LegacyToolHost::LegacyToolRunning() {
    // Running means a window with the tool's class and title exists.
    return static_cast<bool>(win::findWindow(LegacyToolClass, LegacyToolTitle));
}

void LegacyToolHost::CloseLegacyTool() {
    if (const auto tool = win::findWindow(LegacyToolClass, LegacyToolTitle))
        win::sendMessage(tool, win::WM_CLOSE);
}

// The whole command is opened as the file, with empty parameters.
int LegacyToolHost::ShellOpenCommand(const std::string& command) {
    return static_cast<int>(shellOpen_(command, ""));
}

} // namespace manager

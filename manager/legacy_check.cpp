// The main window's side of Device Configuration: the dialog, the legacy programming tool's
// window and the shell, for the check in the core.

#include "FrmQUARN.h"
#include "FrmRunwright.h"

#include "win/messages.h"
#include "win/window.h"

namespace manager {

void TFrmRunwright::DeviceConfiguration1Click() {
    legacy_->DeviceConfiguration1Click();
}

int TFrmRunwright::ShowQuarn(QuarnPage page) {
    FrmQUARN->setPage(page);
    env_.showModal(*FrmQUARN);
    return legacy_->QuarnAnswer;
}

std::optional<std::vector<std::string>> TFrmRunwright::HidUsbEnum() {
    return legacyTransport_->hidUsbDevices();
}

bool TFrmRunwright::LegacyToolRunning() {
    return static_cast<bool>(win::findWindow(LegacyToolClass, LegacyToolTitle));
}

void TFrmRunwright::CloseLegacyTool() {
    if (const auto tool = win::findWindow(LegacyToolClass, LegacyToolTitle))
        win::sendMessage(tool, win::WM_CLOSE);
}

int TFrmRunwright::ShellOpenCommand(const std::string& command) {
    return static_cast<int>(env_.shellOpen(command, ""));
}

} // namespace manager

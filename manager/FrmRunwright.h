#pragma once

// The manager's main window: hidden at start where the desktop shows a notification area, shown
// where it shows none; it owns the device tables (through the core),
// the settings, the poll tick and the window procedure that everything from outside reaches
// the manager through: the assign message, the notification icon, device changes, suspend and
// resume, log-off and the clipboard viewer chain.

#include "bus_library.h"

#include "manager/legacy_conversion.h"
#include "manager/paste_keys.h"
#include "manager/runwright_core.h"
#include "manager/runwright_playback.h"
#include "manager/settings.h"
#include "manager/tick.h"
#include "win/notification_area.h"
#include "win/window.h"

#include <QMainWindow>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class TAboutBox;

namespace vcl {
class Timer;
}

namespace manager {

class TFrmQUARN;
class TProgIDfrm;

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

// What the window is built on. Programs take the defaults; tests replace the parts they drive.
struct RunwrightEnvironment {
    // The manager's own folder; empty: the folder of the program file.
    std::filesystem::path programDir;
    std::vector<std::string> arguments;
    DeviceLibrary* devices = nullptr; // null: the device library
    QvBus* bus = nullptr;             // null: libQvBusDLL.so
    // The shell's "open" on a program or document with a normal window; above 32 is success.
    std::function<std::intptr_t(const std::string& file, const std::string& parameters)> shellOpen;
    // Runs a modal dialog; tests answer it without an event loop.
    std::function<int(QDialog&)> showModal;
    win::NotificationArea* notificationArea = nullptr; // null: the desktop's
    // The program ends (after the main form has closed).
    std::function<void()> terminate;
};

class TFrmRunwright final : public QMainWindow,
                            public RunwrightView,
                            public RunwrightActions,
                            public SettingsView,
                            public PlaybackHooks,
                            public DesignerShell,
                            public PollTimer,
                            public LegacyConversionHost {
public:
    static constexpr const char* ClassName = "TFrmRunwright";

    explicit TFrmRunwright(RunwrightEnvironment environment = {}, QWidget* parent = nullptr);
    ~TFrmRunwright() override;

    Runwright& core() { return *core_; }
    RunwrightSettings& settings() { return *settings_; }
    PollTick& tick() { return *tick_; }
    PasteKeys& pasteKeys() { return *pasteKeys_; }
    QvBus& bus() { return *bus_; }
    TProgIDfrm* ProgIDfrm = nullptr;
    TAboutBox* AboutBox = nullptr;
    TFrmQUARN* FrmQUARN = nullptr;

    // --- Controls.
    QLabel* Image2;
    QComboBox* CboDevice;
    QComboBox* CboApplication;
    QPushButton* CmdEditLayout;
    QPushButton* CmdCreateLayout;
    QLineEdit* Edit1;
    QPushButton* BtnClose;
    QPushButton* BtnCancel;
    QPushButton* TestEnumerate;
    QListWidget* box;
    QLabel* Image1;
    QMenu* PopupMenu1;
    QMenu* PopupMenu2;
    QAction *LoadLayout1, *EditLayout1, *CreateLayout1, *NoLayout1, *Close1, *Exit1;
    QAction *DisableProgrammingSwitch1, *IndicateDevice1, *BacklightingOn1, *DeviceConfiguration1;
    QAction *HelpTopics1, *About1;
    QAction *LoadLayout2, *EditLayout2, *CreateLayout2, *NoLayout2;
    QAction *Restore1, *About2, *Exit2;
    // Their lengths are behaviour (the poll tick and its pauses above all): none fires early.
    vcl::Timer *Timer1, *Timer2, *Timer3, *Timer4, *Timer5;

    // --- State of this window.
    bool SecondInstance = false;
    bool WindowClosing = false;
    bool DeviceNotification = false;
    std::uint32_t AssignMessage = 0;
    std::uint32_t TrayIconMessage = 0;
    // Sent by a second start to the running manager's window ("Tavlo_Restore").
    std::uint32_t RestoreMessage = 0;
    win::WindowHandle FirstInstance; // the running manager's window, for a second instance
    bool UhidNoticeShown = false;
    std::uintptr_t NextClipboardViewer = 0;
    // Hands a clipboard-chain message on to the next viewer.
    std::function<void(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam)>
        sendToNextViewer;
    std::filesystem::path ProgramFolder_;
    std::string HelpFile;
    std::string ClipboardFolder;
    bool Terminated = false;

    // --- The window procedure.
    std::intptr_t WndProc(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);
    win::TopLevelWindow* window() { return window_; }

    // --- Commands and events.
    void Edit1Click();
    void Edit1MouseMove();
    void CboDeviceChange();
    void LoadLayout1Click();
    void EditLayout1Click();
    void CreateLayout1Click();
    void NoLayout1Click();
    void DisableProgrammingSwitch1Click();
    void BtnCloseClick();
    void Close1Click() { BtnCloseClick(); }
    void BtnCancelClick();
    void Exit1Click();
    void HelpTopics1Click();
    void About1Click();
    void Restore1Click();
    void IndicateDevice1Click();
    void BacklightingOn1Click();
    void DeviceConfiguration1Click();
    void TestEnumerateClick();
    void FormShow();

    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void Timer4Timer();
    void Timer5Timer();

    void AddTrayIcon();
    void RemoveTrayIcon();
    // Tells the user once per run when keystrokes cannot reach applications.
    void CheckUhid();
    void OnSuspend();
    void OnResume();

    // RunwrightView / SettingsView.
    void setStatusText(const std::string& text) override;
    std::string statusText() const;
    void setDeviceItems(const std::vector<std::string>& items) override;
    void setSelectedDevice(int index) override;
    int selectedDevice() const override;
    void setSelectedApplication(int index) override;
    int selectedApplication() const override;
    void setPathText(const std::string& text, bool selectAll = false) override;
    void setBacklightChecked(bool checked) override;
    void setBacklightVisible(bool visible) override;
    void setSwitchDisabledChecked(bool checked) override;
    void setEditLayoutEnabled(bool enabled) override;
    void setTimerEnabled(FormTimer timer, bool enabled) override;
    void setReadTimerCaption(const std::string& caption) override;
    void clearDebugList() override;

    // RunwrightActions.
    void showMainWindow() override { Restore1Click(); }
    void clickEditLayout() override;
    void showUnitIdDialog() override;
    void processMessages() override;

    // PlaybackHooks.
    void RegisterDeviceNotification() override;
    void DeviceConfigurationCheck() override { DeviceConfiguration1Click(); }
    void EndOneTimeDisplay(std::uint32_t device) override {
        core_->LcdPads.EndOneTimeDisplay(device);
    }
    void LcdBackspace(std::uint32_t device) override { core_->LcdPads.LcdBackspace(device); }
    void LcdClearAll(std::uint32_t device) override { core_->LcdPads.LcdClearAll(device); }
    bool LcdStep(std::uint32_t device, const KeyAssignment& key, MacroPart part, StepCode code,
                 int rest) override {
        return core_->LcdPads.LcdStep(device, key.Caption, key.Codes, part, code, rest);
    }
    void ClearDisplayHoldMarked() override { core_->LcdPads.ClearDisplayHoldMarked(); }
    void CopyKeyPress(int slot, int key) override { pasteKeys_->CopyKeyPress(slot, key); }
    void CopyKeyRelease(int slot, int key) override { pasteKeys_->CopyKeyRelease(slot, key); }
    void PasteKeyPress(int slot, int key) override { pasteKeys_->PasteKeyPress(slot, key); }
    void ProtectedPasteKeyPress(int slot, int key) override {
        pasteKeys_->ProtectedPasteKeyPress(slot, key);
    }
    void copyPlayed() override { pasteKeys_->copyPlayed(); }
    void restoreClipboard() override { pasteKeys_->restoreClipboard(); }

    // DesignerShell.
    std::string ProgramFolder() override;
    Window ForegroundWindow() override;
    int ShellOpen(const std::string& file, const std::string& parameters) override;
    Window FindWindow(const std::string& title) override;
    void ProcessMessages() override { processMessages(); }
    void PlaceBehind(Window window, Window insertAfter) override;
    void SendClose(Window window) override;

    // PollTimer.
    void SetInterval(int ms) override;

    // LegacyConversionHost.
    int ShowQuarn(QuarnPage page) override;
    std::optional<std::vector<std::string>> HidUsbEnum() override;
    bool LegacyToolRunning() override;
    void CloseLegacyTool() override;
    int ShellOpenCommand(const std::string& command) override;

    // Device changes while running: turned into WM_DEVICECHANGE for the window procedure.
    void deviceChanged(std::uintptr_t event, const std::string& interfaceName);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<std::intptr_t> handleMessage(std::uint32_t msg, std::uintptr_t wParam,
                                               std::intptr_t lParam);
    void buildControls();
    void buildMenus();
    void buildTimers();
    void construct();
    void applyCommandLine();
    void startDesigner(const std::string& parameters);
    // A second start's request for the running manager's window.
    std::intptr_t restoreForSecondStart();
    // Leaves no key, button, hat or axis held: the all-zero keyboard and mouse reports and the
    // neutral joystick report, while the bus library is still there.
    void releaseAllOutput();
    void closeDevices();
    void unregisterDeviceNotification();
    void endProgram();
    int modal(QDialog& dialog);
    void putForegroundBehindApplication();
    Window windowId(const win::WindowHandle& handle);
    // This window in the clipboard's viewer chain.
    win::ClipboardWindow clipboardWindow() const;
    void joinClipboardChain();

    RunwrightEnvironment env_;
    DeviceLibrary* devices_;
    std::unique_ptr<QvBus> ownBus_;
    QvBus* bus_;
    std::unique_ptr<Runwright> core_;
    std::unique_ptr<RunwrightSettings> settings_;
    std::unique_ptr<RunwrightPlaybackHost> host_;
    std::unique_ptr<PollTick> tick_;
    legacy::Transport* legacyTransport_ = nullptr;
    std::unique_ptr<legacy::Driver> legacyDriver_;
    std::unique_ptr<LegacyConversion> legacy_;
    std::unique_ptr<PasteKeys> pasteKeys_;
    std::unique_ptr<win::NotificationArea> ownArea_;
    win::NotificationArea* area_ = nullptr;
    win::TopLevelWindow* window_ = nullptr;
    std::vector<win::WindowHandle> windows_; // Window ids are positions + 1
    bool terminating_ = false;
};

} // namespace manager

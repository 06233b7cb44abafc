#pragma once

// The manager's main window: hidden at start where the desktop shows a notification area, shown
// where it shows none; it owns the device tables (through the core), the settings, the poll tick
// and the window that everything from outside reaches the manager through (its procedure is
// window_procedure.h's). The core sees the window as its view; the adapters of core_adapters.h
// connect the core's other interfaces to the window and the platform.

#include "bus_library.h"
#include "core_adapters.h"
#include "instance_lock.h"
#include "window_procedure.h"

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

// What the window is built on. Programs take the defaults; tests replace the parts they drive.
struct RunwrightEnvironment {
    // The manager's own folder; empty: the folder of the program file.
    std::filesystem::path programDir;
    std::vector<std::string> arguments;
    DeviceLibrary* devices = nullptr; // null: the device library
    QvBus* bus = nullptr;             // null: libQvBusDLL.so
    ShellOpenFunction shellOpen;
    // Tests answer the dialogs without an event loop.
    ShowModalFunction showModal;
    win::NotificationArea* notificationArea = nullptr; // null: the desktop's
    // The program ends (after the main form has closed).
    std::function<void()> terminate;
};

class TFrmRunwright final : public QMainWindow, public RunwrightView, public SettingsView {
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

    // The first poll tick after start or resume registers the device notification.
    void RegisterDeviceNotification();
    // Runs `dialog` modally; the foreground window then goes behind the application window.
    int modal(QDialog& dialog);
    // Leaves no key, button, hat or axis held: the all-zero keyboard and mouse reports and the
    // neutral joystick report, while the bus library is there (never into a freed one).
    void releaseAllOutput();

    // Device changes while running: turned into WM_DEVICECHANGE for the window procedure.
    void deviceChanged(std::uintptr_t event, const std::string& interfaceName);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void buildTimers();
    void construct();
    void applyCommandLine();
    void startDesigner(const std::string& parameters);
    void closeDevices();
    void unregisterDeviceNotification();
    void endProgram();
    void putForegroundBehindApplication();

    RunwrightEnvironment env_;
    std::unique_ptr<WindowProcedure> procedure_;
    std::unique_ptr<WindowActions> actions_;
    std::unique_ptr<WindowPlaybackHooks> hooks_;
    std::unique_ptr<DesktopShell> shell_;
    std::unique_ptr<LegacyToolHost> legacyHost_;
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
    std::unique_ptr<InstanceLock> instance_;
    bool terminating_ = false;
};

} // namespace manager

/*
 * Builds and runs the manager's main window. It wires in the injected or default services (device
 * library, bus library, shell opener, modal runner, notification area), then creates the Runwright
 * core, its settings, the playback host and the poll tick, then the dialogs and the legacy
 * conversion; construct finally starts the program. Five timers drive it: Timer1 runs the poll
 * tick, Timer2 and Timer5 hand off to the core, Timer3 ends a second start or a failed load, and
 * Timer4 waits for device changes to settle before enumerating again. Suspend, exit and ending all
 * release output, close each device and stop device notifications. The remaining methods form the
 * view the core drives through setters.
 */
#include "FrmRunwright.h"

#include "FrmProgID.h"
#include "FrmQUARN.h"

#include "manager/qv_string.h"

#include "tavlo/About.h"
#include "tavlo/help.h"
#include "vcl/qt_services.h"
#include "vcl/services.h"
#include "vcl/timer.h"
#include "vcl/widgets.h"
#include "win/clipboard.h"
#include "win/messages.h"
#include "win/shell.h"
#include "win/system.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>

#include <stdexcept>

namespace manager {

namespace {

constexpr int WindowWidth = 417;
constexpr int WindowHeight = 320;
constexpr int DeviceChangeQuietTicks = 60; // of Timer4's 50 ms: about 3 s

bool typeHasBacklight(int type) {
    // The device types that have a backlight; the Backlighting On item is shown only for these.
    return type == 3 || type == 4 || type == 8 || type == 11;
}

void showBox(const std::string& text, vcl::Buttons buttons = vcl::Buttons::OK,
             bool systemModal = false) {
    vcl::messageBox(text, Title, buttons, vcl::Icon::None, systemModal);
}

// The pictures are drawn here: a keypad of four keys on the program's blue.
QPixmap keypadPicture(int size) {
    // Example: size 48 gives gap 4 and key 18 ((48 - 12) / 2), so four 18 px keys sit 4 px apart.
    // Size 25 gives gap 2 and key 9.
    QPixmap pixmap(size, size);
    pixmap.fill(QColor(0x1f, 0x4e, 0x8c));
    QPainter p(&pixmap);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf2, 0xf2, 0xf2));
    const int gap = std::max(2, size / 10);
    const int key = (size - 3 * gap) / 2;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            p.drawRoundedRect(gap + c * (key + gap), gap + r * (key + gap), key, key, 2, 2);
    return pixmap;
}

// The device type on the command line: a decimal number, or the conversion's error.
int commandLineType(const std::string& text) {
    std::size_t used = 0;
    int value = 0;
    try {
        // Base 10 only. stoi throws when there are no digits or on overflow; that case sets used
        // to 0, so the single error below covers it.
        value = std::stoi(text, &used, 10);
    } catch (const std::exception&) {
        used = 0;
    }
    // The whole text must be the number. "7x" stops early, and " 7" is caught by the leading-space
    // test because stoi skips blanks.
    if (text.empty() || used != text.size() || std::isspace(static_cast<unsigned char>(text[0])))
        throw std::invalid_argument("'" + text + "' is not a valid integer value");
    return value;
}

} // namespace

TFrmRunwright::TFrmRunwright(RunwrightEnvironment environment, QWidget* parent)
    : QMainWindow(parent), env_(std::move(environment)) {
    // Each injected service is used when given; otherwise a default is made. Owned defaults are
    // kept in the own* members so they live as long as the window.
    devices_ = env_.devices ? env_.devices : &qvehidLibrary();
    if (env_.bus) {
        bus_ = env_.bus;
    } else {
        ownBus_ = makeQvBusDll();
        bus_ = ownBus_.get();
    }
    if (!env_.shellOpen)
        env_.shellOpen = [](const std::string& file, const std::string& parameters) {
            return win::shellExecute("open", file, parameters, {}, win::kShowNormal);
        };
    if (!env_.showModal)
        env_.showModal = [](QDialog& dialog) { return dialog.exec(); };
    if (env_.notificationArea) {
        area_ = env_.notificationArea;
    } else {
        ownArea_ = win::desktopNotificationArea();
        area_ = ownArea_.get();
    }
    ProgramFolder_ = env_.programDir.empty() ? win::programFolder() : env_.programDir;
    // These four are made before the core and the poll tick because both take references to them.
    procedure_ = std::make_unique<WindowProcedure>(*this, *area_);
    actions_ = std::make_unique<WindowActions>(*this);
    hooks_ = std::make_unique<WindowPlaybackHooks>(*this);
    shell_ = std::make_unique<DesktopShell>(ProgramFolder_, env_.shellOpen);

    setObjectName(ClassName);
    setWindowTitle(vcl::qs(Title));
    setFixedSize(WindowWidth, WindowHeight);
    buildControls();
    buildMenus();
    buildTimers();

    core_ = std::make_unique<Runwright>(*devices_, *this, *actions_, ProgramFolder_);
    settings_ = std::make_unique<RunwrightSettings>(*core_, *this);
    host_ = std::make_unique<RunwrightPlaybackHost>(*core_);
    // The playback host asks through this callback whether a slot's programming switch is
    // disabled; slots outside the tables count as enabled.
    host_->switchDisabled = [this](int slot) {
        return slot >= 0 && slot < SlotTables && settings_->SwitchDisabled[slot] != 0;
    };
    tick_ = std::make_unique<PollTick>(core_->Playback, *host_, *devices_, *bus_, hooks_.get(),
                                       shell_.get(), actions_.get());
    pasteKeys_ = std::make_unique<PasteKeys>(*core_);
    pasteKeys_->Owner = procedure_->clipboardWindow();
    pasteKeys_->RejoinViewerChain = [this] { procedure_->rejoinClipboardChain(); };
    // The restore timer is single-shot. PasteKeys chooses the delay, and a new schedule restarts
    // the wait, so only one restore of the user's clipboard is pending at a time.
    auto* restoreTimer = vcl::make<QTimer>(this, "ClipboardRestoreTimer");
    restoreTimer->setSingleShot(true);
    connect(restoreTimer, &QTimer::timeout, this,
            [this] { vcl::runHandler([this] { pasteKeys_->RestoreUserClipboard(); }); });
    pasteKeys_->ScheduleRestore = [restoreTimer](int ms) { restoreTimer->start(ms); };
    // Forwards a message to NextClipboardViewer, the next window in the clipboard viewer chain.
    sendToNextViewer = [this](std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
        win::sendViewerMessage(NextClipboardViewer, msg, wParam, lParam);
    };

    ProgIDfrm = new TProgIDfrm(
        *core_, *devices_, [this](const std::string& text) { setStatusText(text); }, this);
    AboutBox = new TAboutBox(AboutTexts{QStringLiteral("About"), QStringLiteral("Tavlo Runwright"),
                                        QStringLiteral("Version 1.0.3.9"), false},
                             this);
    legacyTransport_ = &legacy::transport();
    legacyDriver_ = std::make_unique<legacy::Driver>(*legacyTransport_);
    legacyHost_ =
        std::make_unique<LegacyToolHost>(*this, *legacyTransport_, env_.showModal, env_.shellOpen);
    legacy_ = std::make_unique<LegacyConversion>(*core_, *actions_, *legacyHost_, *legacyDriver_);
    // The dialog writes its answer straight into the conversion's QuarnAnswer, which the
    // conversion then reads.
    FrmQUARN = new TFrmQUARN(legacy_->QuarnAnswer, this);
    try {
        construct();
    } catch (...) {
        // No destructor runs for a form that failed to come up: it leaves the chain here.
        procedure_->leaveClipboardChain();
        throw;
    }
}

TFrmRunwright::~TFrmRunwright() {
    RemoveTrayIcon();
    // The window goes: it leaves the clipboard viewer chain.
    WndProc(win::WM_DESTROY, 0, 0);
}

void TFrmRunwright::buildControls() {
    auto* central = new QWidget(this);
    setCentralWidget(central);

    // The banner is painted once into a pixmap: the blue field, a 48 px keypad picture and the
    // title in bold white.
    Image2 = vcl::makeAt<QLabel>(central, "Image2", {0, 0, WindowWidth, 56});
    QPixmap banner(WindowWidth, 56);
    banner.fill(QColor(0x1f, 0x4e, 0x8c));
    {
        QPainter p(&banner);
        p.drawPixmap(8, 4, keypadPicture(48));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPointSize(16);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(68, 0, WindowWidth - 76, 56), Qt::AlignVCenter,
                   QStringLiteral("Tavlo Runwright"));
    }
    Image2->setPixmap(banner);

    auto* deviceLabel = new QLabel(QStringLiteral("Device:"), central);
    deviceLabel->setGeometry(16, 72, 80, 20);
    CboDevice = vcl::makeAt<QComboBox>(central, "CboDevice", {16, 92, 240, 24});
    CmdEditLayout = vcl::makeAt<QPushButton>(central, "CmdEditLayout", {272, 76, 121, 25},
                                             QStringLiteral("&Edit Layout"));
    CmdCreateLayout = vcl::makeAt<QPushButton>(central, "CmdCreateLayout", {272, 108, 121, 25},
                                               QStringLiteral("C&reate Layout"));

    // Hidden: only "<ALL APPLICATIONS>" is ever listed.
    CboApplication = vcl::make<QComboBox>(central, "CboApplication");
    CboApplication->addItem(QStringLiteral("<ALL APPLICATIONS>"));
    CboApplication->setVisible(false);

    auto* pathLabel = new QLabel(QStringLiteral("Associated Layout:"), central);
    pathLabel->setGeometry(16, 140, 160, 20);
    Edit1 = vcl::makeAt<QLineEdit>(central, "Edit1", {16, 160, 377, 24});
    Edit1->setReadOnly(true);
    Edit1->setToolTip(QStringLiteral("Click to load file"));
    Edit1->setMouseTracking(true);
    // The read-only path field gets its clicks and mouse moves through eventFilter: a click opens
    // the layout menu, and a move sets the cursor.
    Edit1->installEventFilter(this);

    BtnClose =
        vcl::makeAt<QPushButton>(central, "BtnClose", {112, 204, 89, 27}, QStringLiteral("&OK"));
    BtnCancel = vcl::makeAt<QPushButton>(central, "BtnCancel", {216, 204, 89, 27},
                                         QStringLiteral("&Cancel"));

    // Debug controls, hidden.
    TestEnumerate =
        vcl::make<QPushButton>(central, "TestEnumerate", QStringLiteral("Start Read Timer"));
    TestEnumerate->setVisible(false);
    box = vcl::make<QListWidget>(central, "box");
    box->setVisible(false);

    // Image1 stays hidden; AddTrayIcon uses its 25 px picture as the tray icon.
    Image1 = vcl::makeAt<QLabel>(central, "Image1", {0, 0, 25, 25});
    Image1->setPixmap(keypadPicture(25));
    Image1->setVisible(false);

    statusBar()->setObjectName("StatusBar1");
    statusBar()->setSizeGripEnabled(false);

    // Connects a button to a member handler given by pointer, so each handler is named once in the
    // list below.
    auto bind = [this](QPushButton* button, void (TFrmRunwright::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, handler] { vcl::runHandler([&] { (this->*handler)(); }); });
    };
    bind(CmdEditLayout, &TFrmRunwright::EditLayout1Click);
    bind(CmdCreateLayout, &TFrmRunwright::CreateLayout1Click);
    bind(BtnClose, &TFrmRunwright::BtnCloseClick);
    bind(BtnCancel, &TFrmRunwright::BtnCancelClick);
    bind(TestEnumerate, &TFrmRunwright::TestEnumerateClick);
    connect(CboDevice, &QComboBox::activated, this,
            [this] { vcl::runHandler([this] { CboDeviceChange(); }); });
}

void TFrmRunwright::buildMenus() {
    auto action = [this](QMenu* menu, const char* name, const QString& text,
                         void (TFrmRunwright::*handler)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this,
                [this, handler] { vcl::runHandler([&] { (this->*handler)(); }); });
        return a;
    };
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName("File1");
    LoadLayout1 = action(file, "LoadLayout1", "&Load Layout", &TFrmRunwright::LoadLayout1Click);
    EditLayout1 = action(file, "EditLayout1", "&Edit Layout", &TFrmRunwright::EditLayout1Click);
    CreateLayout1 =
        action(file, "CreateLayout1", "C&reate Layout", &TFrmRunwright::CreateLayout1Click);
    NoLayout1 = action(file, "NoLayout1", "&No Layout", &TFrmRunwright::NoLayout1Click);
    file->addSeparator();
    Close1 = action(file, "Close1", "&Close", &TFrmRunwright::Close1Click);
    Exit1 = action(file, "Exit1", "E&xit", &TFrmRunwright::Exit1Click);

    QMenu* options = menuBar()->addMenu(QStringLiteral("O&ptions"));
    options->setObjectName("Options1");
    DisableProgrammingSwitch1 =
        action(options, "DisableProgrammingSwitch1", "&Disable Programming Switch",
               &TFrmRunwright::DisableProgrammingSwitch1Click);
    DisableProgrammingSwitch1->setCheckable(true);
    IndicateDevice1 = action(options, "IndicateDevice1", "&Indicate Device (blink)",
                             &TFrmRunwright::IndicateDevice1Click);
    IndicateDevice1->setShortcut(Qt::Key_F5);
    BacklightingOn1 = action(options, "BacklightingOn1", "&Backlighting On",
                             &TFrmRunwright::BacklightingOn1Click);
    BacklightingOn1->setShortcut(Qt::Key_F6);
    BacklightingOn1->setCheckable(true);
    DeviceConfiguration1 = action(options, "DeviceConfiguration1", "Device &Configuration",
                                  &TFrmRunwright::DeviceConfiguration1Click);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName("Help1");
    HelpTopics1 = action(help, "HelpTopics1", "Help &Topics", &TFrmRunwright::HelpTopics1Click);
    About1 = action(help, "About1", "&About...", &TFrmRunwright::About1Click);

    PopupMenu1 = vcl::make<QMenu>(this, "PopupMenu1");
    // The popup menu's items call the same handlers as the File menu's items of the same name.
    LoadLayout2 =
        action(PopupMenu1, "LoadLayout2", "Load Layout", &TFrmRunwright::LoadLayout1Click);
    EditLayout2 =
        action(PopupMenu1, "EditLayout2", "Edit Layout", &TFrmRunwright::EditLayout1Click);
    CreateLayout2 =
        action(PopupMenu1, "CreateLayout2", "Create Layout", &TFrmRunwright::CreateLayout1Click);
    NoLayout2 = action(PopupMenu1, "NoLayout2", "No Layout", &TFrmRunwright::NoLayout1Click);

    PopupMenu2 = vcl::make<QMenu>(this, "PopupMenu2");
    Restore1 = action(PopupMenu2, "Restore1", "&Restore", &TFrmRunwright::Restore1Click);
    // Restore is the tray menu's default item.
    PopupMenu2->setDefaultAction(Restore1);
    About2 = action(PopupMenu2, "About2", "&About", &TFrmRunwright::About1Click);
    Exit2 = action(PopupMenu2, "Exit2", "E&xit", &TFrmRunwright::Exit1Click);
}

void TFrmRunwright::buildTimers() {
    auto timer = [this](const char* name, int ms, void (TFrmRunwright::*handler)()) {
        auto* t = new vcl::Timer(this, ms,
                                 [this, handler] { vcl::runHandler([&] { (this->*handler)(); }); });
        t->setObjectName(name);
        return t;
    };
    // Timer1 runs at PollTick::TickMs, the poll tick's own period.
    Timer1 = timer("Timer1", PollTick::TickMs, &TFrmRunwright::Timer1Timer);
    Timer2 = timer("Timer2", 200, &TFrmRunwright::Timer2Timer);
    Timer3 = timer("Timer3", 10, &TFrmRunwright::Timer3Timer);
    Timer4 = timer("Timer4", 50, &TFrmRunwright::Timer4Timer);
    Timer5 = timer("Timer5", 50, &TFrmRunwright::Timer5Timer);
}

void TFrmRunwright::construct() {
    window_ = new win::TopLevelWindow(this, ClassName,
                                      [this](std::uint32_t msg, std::uintptr_t w,
                                             std::intptr_t l) -> std::optional<std::intptr_t> {
                                          std::intptr_t answer = 0;
                                          bool handled = false;
                                          vcl::runHandler([&] {
                                              auto r = procedure_->handle(msg, w, l);
                                              handled = r.has_value();
                                              answer = r.value_or(0);
                                          });
                                          if (!handled)
                                              return std::nullopt;
                                          return answer;
                                      });
    // Whichever manager holds the lock is the running one; any other is a second start, which
    // learns the running manager's own window (not that of another second start).
    instance_ = std::make_unique<InstanceLock>(window_->handle());
    // SecondInstance steers the rest of construct: a second start stops before the tray icon and
    // the bus library, and Timer3 ends it.
    SecondInstance = !instance_->running();
    FirstInstance = instance_->runningWindow();

    const std::string folder = ProgramFolder_.string();
    HelpFile = (ProgramFolder_ / "Runwright.hlp").string();
    // The clip files' folder, set here alone: beside the program, or in the user's data folder
    // when the program is installed or its folder not writable.
    const std::filesystem::path clipboard = win::besideProgram(ProgramFolder_, "Clipboard");
    ClipboardFolder = clipboard.string() + "/";
    // manager::ClipboardFolder points into this member's string, so it stays valid only while
    // ClipboardFolder is not changed.
    manager::ClipboardFolder = ClipboardFolder.c_str();
    procedure_->joinClipboardChain();
    std::error_code ignored;
    // The error_code form keeps a failure from throwing, and a folder that already exists is not
    // an error.
    std::filesystem::create_directories(clipboard, ignored);

    AssignMessage = win::registerWindowMessage("GearloftAssign");
    RestoreMessage = win::registerWindowMessage("Tavlo_Restore");

    // Only the first instance drives the devices.
    settings_->DrivesDevices = !SecondInstance;
    core_->ResetPlaybackState();
    core_->EnumerateDevices();
    settings_->LoadDeviceSettings();
    RunwrightSettings::RemoveLegacyRunEntry();

    // The command line is applied after enumeration because it looks up the device type among the
    // enumerated slots.
    applyCommandLine();

    // Polling stays stopped while the layouts load; it starts again only after the bus library
    // loads.
    Timer1->stop();
    core_->LoadLayouts();

    if (SecondInstance) {
        Timer3->start();
        return;
    }
    TrayIconMessage = win::registerWindowMessage("Tavlo_Icon");
    AddTrayIcon();
    if (bus_->Load()) {
        Timer5->start();
        core_->StartPolling();
        // Without a notification area there is no icon to find the manager by: the window
        // stays up instead.
        if (!area_->available())
            Restore1Click();
        CheckUhid();
    } else {
        showBox("Problem loading QvBusDLL.dll");
        // Timer3 then ends the program on its next tick, 10 ms later.
        Timer3->start();
    }
}

void TFrmRunwright::applyCommandLine() {
    const auto& args = env_.arguments;
    if (args.empty())
        return;
    // Example: arguments "6", "my" and "layout" give type 5 (types 5 to 7 are treated alike) and
    // the path "my layout " with a trailing blank. A first argument that is not a number throws
    // out of construct.
    int type = commandLineType(args[0]);
    if (type >= 5 && type <= 7)
        type = 5;
    std::string path;
    for (std::size_t i = 1; i < args.size(); ++i)
        path += args[i] + " ";
    int match = -1;
    // The first slot with that type is selected.
    for (int s = 0; s < core_->DeviceCount && match < 0; ++s)
        if (core_->DeviceTypes[s] == type)
            match = s;
    if (match >= 0) {
        setSelectedDevice(match);
        setSelectedApplication(0);
    } else {
        showBox("No matching devices found");
    }
    // The path is shown even when no device matched.
    setPathText(path);
}

// ---------------------------------------------------------------- messages, icon and power

std::intptr_t TFrmRunwright::WndProc(std::uint32_t msg, std::uintptr_t wParam,
                                     std::intptr_t lParam) {
    return window_->dispatch(msg, wParam, lParam);
}

void TFrmRunwright::deviceChanged(std::uintptr_t event, const std::string& interfaceName) {
    // While notifications are off (after a suspend, an exit or an end), device changes are
    // dropped.
    if (!DeviceNotification)
        return;
    // The broadcast is passed by address in lParam, so it has to be used before WndProc returns.
    DeviceBroadcast broadcast{DBT_DEVTYP_DEVICEINTERFACE, interfaceName};
    WndProc(win::WM_DEVICECHANGE, event, reinterpret_cast<std::intptr_t>(&broadcast));
}

void TFrmRunwright::Timer4Timer() {
    // Each 50 ms tick raises the count; only when it passes DeviceChangeQuietTicks, at tick 61,
    // does the timer stop and the rebuild get queued.
    if (++core_->Playback.DeviceChangeTicks <= DeviceChangeQuietTicks)
        return;
    Timer4->stop();
    // Layouts already loaded are reloaded, otherwise they are loaded for the first time. The tick
    // counter is reset only once the rebuild has run.
    tick_->RunWhenIdle([this] {
        core_->ResetPlaybackState();
        core_->EnumerateDevices();
        settings_->LoadDeviceSettings();
        if (core_->LayoutsLoaded)
            core_->ReloadLayouts();
        else
            core_->LoadLayouts();
        Timer5->start();
        core_->StartPolling();
        // The arrow cursor is restored once the rebuild is done.
        vcl::services().setCursor(vcl::Cursor::Arrow);
        core_->Playback.DeviceChangeTicks = 0;
    });
}

void TFrmRunwright::OnSuspend() {
    // Order: polling stops, output is released while the bus library is still loaded, devices are
    // closed, notifications stop, and then the library is freed.
    Timer1->stop();
    releaseAllOutput();
    closeDevices();
    unregisterDeviceNotification();
    bus_->Free();
    core_->Playback.FirstTickAfterResume = true;
}

void TFrmRunwright::OnResume() {
    // A resume whose bus load fails ends the program through Timer3, as a failed start does.
    if (!bus_->Load()) {
        showBox("Problem loading QvBusDLL.dll");
        Timer3->start();
        return;
    }
    CheckUhid();
    tick_->RunWhenIdle([this] {
        core_->ResetPlaybackState();
        core_->EnumerateDevices();
        settings_->LoadDeviceSettings();
        core_->ReloadLayouts();
        Timer5->start();
        core_->StartPolling();
    });
}

void TFrmRunwright::releaseAllOutput() {
    // Skipped when the bus library is not loaded, as between a suspend and its resume.
    if (bus_->Loaded())
        tick_->ReleaseAllOutput();
}

void TFrmRunwright::closeDevices() {
    // Each enumerated slot's device is closed by its library index.
    for (int s = 0; s < core_->DeviceCount; ++s)
        devices_->HidClose(static_cast<std::uint32_t>(core_->DeviceIndexes[s]));
}

void TFrmRunwright::RegisterDeviceNotification() {
    // Here the notification is only a flag that deviceChanged checks.
    DeviceNotification = true;
}

void TFrmRunwright::unregisterDeviceNotification() {
    DeviceNotification = false;
}

void TFrmRunwright::AddTrayIcon() {
    // Added whether or not the desktop shows a notification area now: one may come later.
    area_->addIcon(Image1->pixmap(), Title,
                   [this](std::intptr_t mouse) { WndProc(TrayIconMessage, 0, mouse); });
}

void TFrmRunwright::RemoveTrayIcon() {
    area_->removeIcon();
}

void TFrmRunwright::CheckUhid() {
    // The notice is shown once per run: a resume calls CheckUhid again but does not repeat it.
    if (UhidNoticeShown)
        return;
    const std::string text = UhidNotice(bus_->GetUhidStatusQVE());
    // An empty text from UhidNotice means this status needs no notice.
    if (text.empty())
        return;
    // Set before the box is queued, so a second call while it waits does not queue another.
    UhidNoticeShown = true;
    // From the event loop: the start goes on, and the poll runs while the box is open.
    QMetaObject::invokeMethod(
        this,
        [text] {
            vcl::runHandler(
                [&] { vcl::messageBox(text, Title, vcl::Buttons::OK, vcl::Icon::Warning); });
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------- commands

void TFrmRunwright::Edit1Click() {
    // The layout menu opens only when at least one device is listed.
    if (core_->DeviceCount > 0)
        PopupMenu1->popup(QCursor::pos());
}

void TFrmRunwright::Edit1MouseMove() {
    // The wait cursor shows while Timer4 is waiting for device changes to settle.
    Edit1->setCursor(Timer4->isActive() ? Qt::WaitCursor : Qt::ArrowCursor);
}

void TFrmRunwright::CboDeviceChange() {
    // The combo's index is clamped into the slot tables; an empty combo, whose -1 selectedDevice
    // turns into 0, reads slot 0.
    const int slot = std::clamp(selectedDevice(), 0, SlotTables - 1);
    setPathText(core_->SlotLayoutPath(slot), true);
    DisableProgrammingSwitch1->setChecked(settings_->SwitchDisabled[slot] != 0);
    const int type = core_->DeviceTypes[slot];
    if (typeHasBacklight(type)) {
        BacklightingOn1->setVisible(true);
        // The check mark shows only when the slot's BackLightOn is exactly 1.
        BacklightingOn1->setChecked(core_->BackLightOn[slot] == 1);
    } else {
        BacklightingOn1->setVisible(false);
    }
    // The type is clamped to 0..12 before it indexes DeviceNames.
    setStatusText(DeviceNames[std::clamp(type, 0, 12)]);
}

void TFrmRunwright::LoadLayout1Click() {
    core_->LoadLayout1Click();
}

void TFrmRunwright::startDesigner(const std::string& parameters) {
    const std::string file = (ProgramFolder_ / "Plotwell.exe").string();
    // Results of 32 or less count as failure, following the ShellExecute convention.
    if (env_.shellOpen(file, parameters) <= 32)
        showBox("Error:  Plotwell.exe not found in default directory " + ProgramFolder_.string());
}

void TFrmRunwright::EditLayout1Click() {
    core_->CurrentLayoutPath = vcl::pathBytes(Edit1->text());
    // The path is quoted so that a path with blanks reaches the designer as one argument.
    startDesigner("\"" + vcl::pathBytes(Edit1->text()) + "\"");
}

void TFrmRunwright::CreateLayout1Click() {
    const int slot = std::clamp(selectedDevice(), 0, SlotTables - 1);
    int type = core_->DeviceTypes[slot];
    if (type == 10)
        type = 5; // the designer's number for the Treadle layout
    // The designer gets a quoted blank as its file argument, then the type; a type 10 device gives
    // " " 5.
    startDesigner("\" \" " + std::to_string(type));
}

void TFrmRunwright::NoLayout1Click() {
    core_->CurrentLayoutPath = vcl::pathBytes(Edit1->text());
    setPathText("");
    const int slot = std::clamp(selectedDevice(), 0, SlotTables - 1);
    // Clears the layout path for every application of this device's type and unit ID, then reloads
    // so that playback drops the layout.
    for (int m = 0; m < ApplicationCount; ++m)
        core_->LayoutPath(core_->DeviceTypes[slot], core_->DeviceUnitIds[slot], m).clear();
    setEditLayoutEnabled(false);
    Timer1->stop();
    core_->ReloadLayouts();
    core_->StartPolling();
}

void TFrmRunwright::DisableProgrammingSwitch1Click() {
    // The menu item has toggled its check mark.
    const int slot = std::clamp(selectedDevice(), 0, SlotTables - 1);
    settings_->SwitchDisabled[slot] = DisableProgrammingSwitch1->isChecked() ? 1 : 0;
}

void TFrmRunwright::BtnCloseClick() {
    Timer1->stop();
    if (core_->LayoutsLoaded)
        core_->ReloadLayouts();
    else
        core_->LoadLayouts();
    const int slot = std::clamp(selectedDevice(), 0, SlotTables - 1);
    // The selected device's pending input is cleared only when a device exists, since slot 0 is
    // read even when none does.
    if (core_->DeviceCount > 0)
        devices_->HidClearInput(static_cast<std::uint32_t>(core_->DeviceIndexes[slot]));
    core_->StartPolling();
    settings_->SaveSettings();
    // OK hides the window rather than closing it; the program keeps running from the tray.
    hide();
}

void TFrmRunwright::BtnCancelClick() {
    hide();
    Timer1->stop();
    // Unlike OK, Cancel saves no settings; it enumerates again and reloads the layouts.
    core_->SamplesDisabled = true;
    core_->EnumerateDevices();
    core_->ReloadLayouts();
    core_->StartPolling();
}

void TFrmRunwright::Exit1Click() {
    if (vcl::messageBox("Exiting will deactivate all devices, are you sure you want to exit?",
                        Title, vcl::Buttons::YesNo) != vcl::IDYES) {
        BtnCloseClick();
        return;
    }
    Timer1->stop();
    core_->LayoutsLoaded = false;
    settings_->SaveSettings();
    RemoveTrayIcon();
    releaseAllOutput();
    closeDevices();
    unregisterDeviceNotification();
    endProgram();
}

void TFrmRunwright::Timer3Timer() {
    Timer3->stop();
    // Marks the layouts as unloaded before output is released and the devices are closed.
    core_->LayoutsLoaded = false;
    releaseAllOutput();
    closeDevices();
    unregisterDeviceNotification();
    if (SecondInstance) {
        // The running manager brings its window up where it has no icon to send the user to,
        // and says so. The box points to the icon, so it shows only where there is one: one
        // that does not answer (it does not know the request, or is ending) is taken to show
        // its icon where this desktop has a notification area.
        const std::intptr_t answer = win::sendMessage(FirstInstance, RestoreMessage);
        // Example: an answer of WindowRestored shows no box and IconShown shows it. No answer, or
        // any other value, shows it only where this desktop has a notification area.
        if (answer == IconShown || (answer != WindowRestored && area_->available()))
            showBox("Runwright is running, double click tray icon to view", vcl::Buttons::OK, true);
    }
    endProgram();
}

void TFrmRunwright::endProgram() {
    // A paste's restore still waiting would otherwise never come.
    pasteKeys_->RestoreUserClipboard();
    // All five timers stop, so none of them fires while the window closes.
    for (vcl::Timer* t : {Timer1, Timer2, Timer3, Timer4, Timer5})
        t->stop();
    if (instance_)
        instance_->release();
    // Set before close(), so closeEvent lets the close through instead of only hiding the window.
    terminating_ = true;
    close();
    Terminated = true;
    // terminate is optional; without it the program ends only through the close.
    if (env_.terminate)
        env_.terminate();
}

void TFrmRunwright::HelpTopics1Click() {
    const std::intptr_t result = env_.shellOpen(HelpFile, "");
    // Results of 32 or more count as the help having opened; anything lower gets the
    // HelpFailedText message.
    if (result >= 32)
        return;
    showBox(tavlo::HelpFailedText(result));
}

void TFrmRunwright::About1Click() {
    modal(*AboutBox);
}

void TFrmRunwright::Restore1Click() {
    show();
    raise();
    activateWindow();
}

void TFrmRunwright::IndicateDevice1Click() {
    core_->IndicateDevice1Click();
}

void TFrmRunwright::BacklightingOn1Click() {
    core_->BacklightingOn1Click();
}

void TFrmRunwright::DeviceConfiguration1Click() {
    legacy_->DeviceConfiguration1Click();
}

void TFrmRunwright::TestEnumerateClick() {
    core_->StartPolling();
}

void TFrmRunwright::FormShow() {
    if (core_->DeviceCount > 0) {
        const int slot = std::clamp(selectedDevice(), 0, SlotTables - 1);
        // With devices present, the Backlighting item follows the selected device's type, as
        // CboDeviceChange does.
        BacklightingOn1->setVisible(typeHasBacklight(core_->DeviceTypes[slot]));
    } else {
        setStatusText("No Devices Detected");
    }
}

void TFrmRunwright::Timer2Timer() {
    core_->Timer2Timer();
}

void TFrmRunwright::Timer1Timer() {
    // Between a suspend and its resume the bus library is freed; a re-enumeration in that
    // window may have started polling again, but nothing may be played into a freed library.
    if (!bus_->Loaded())
        return;
    // The tick itself runs only while the bus library is loaded.
    tick_->Timer1Timer();
}

void TFrmRunwright::Timer5Timer() {
    core_->Timer5Timer();
}

int TFrmRunwright::modal(QDialog& dialog) {
    const int result = env_.showModal(dialog);
    putForegroundBehindApplication();
    return result;
}

void TFrmRunwright::putForegroundBehindApplication() {
    win::placeBehind(win::foregroundWindow(), window_->handle());
}

// ---------------------------------------------------------------- Qt events

void TFrmRunwright::closeEvent(QCloseEvent* event) {
    if (!terminating_) {
        // The title bar's close only hides the window, as a close request does.
        event->ignore();
        // The request goes through the window procedure, which handles it as it does a native
        // close request.
        WndProc(win::WM_CLOSE, 0, 0);
        return;
    }
    // WindowClosing is set so that changeEvent stops undoing a minimize once the window is
    // closing.
    WindowClosing = true; // FormClose
    QMainWindow::closeEvent(event);
}

void TFrmRunwright::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Until then any minimize is undone at once, so the window is never left minimized.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) &&
        !WindowClosing)
        setWindowState(windowState() & ~Qt::WindowMinimized);
}

void TFrmRunwright::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    vcl::runHandler([this] { FormShow(); });
}

bool TFrmRunwright::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edit1) {
        if (event->type() == QEvent::MouseButtonPress)
            vcl::runHandler([this] { Edit1Click(); });
        else if (event->type() == QEvent::MouseMove)
            Edit1MouseMove();
    }
    // Events are still passed on, so the line edit also handles them itself.
    return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------- view

void TFrmRunwright::setStatusText(const std::string& text) {
    statusBar()->showMessage(vcl::qs(text));
}

std::string TFrmRunwright::statusText() const {
    return vcl::ansi(statusBar()->currentMessage());
}

void TFrmRunwright::setDeviceItems(const std::vector<std::string>& items) {
    CboDevice->clear();
    for (const auto& item : items)
        CboDevice->addItem(vcl::qs(item));
}

void TFrmRunwright::setSelectedDevice(int index) {
    CboDevice->setCurrentIndex(index);
}

int TFrmRunwright::selectedDevice() const {
    // An empty combo's -1 is returned as 0.
    return std::max(0, CboDevice->currentIndex());
}

void TFrmRunwright::setSelectedApplication(int index) {
    CboApplication->setCurrentIndex(index);
}

int TFrmRunwright::selectedApplication() const {
    return std::max(0, CboApplication->currentIndex());
}

void TFrmRunwright::setPathText(const std::string& text, bool selectAll) {
    // The path goes through vcl::qpath, the counterpart of the vcl::pathBytes that the layout
    // commands read back.
    Edit1->setText(vcl::qpath(text));
    if (selectAll)
        Edit1->selectAll();
}

void TFrmRunwright::setBacklightChecked(bool checked) {
    BacklightingOn1->setChecked(checked);
}

void TFrmRunwright::setBacklightVisible(bool visible) {
    BacklightingOn1->setVisible(visible);
}

void TFrmRunwright::setSwitchDisabledChecked(bool checked) {
    DisableProgrammingSwitch1->setChecked(checked);
}

void TFrmRunwright::setEditLayoutEnabled(bool enabled) {
    EditLayout1->setEnabled(enabled);
    EditLayout2->setEnabled(enabled);
}

void TFrmRunwright::setTimerEnabled(FormTimer timer, bool enabled) {
    // Poll maps to Timer1, Blink to Timer2, and any other value to Timer5.
    vcl::Timer* t = timer == FormTimer::Poll ? Timer1 : timer == FormTimer::Blink ? Timer2 : Timer5;
    if (enabled)
        t->start();
    else
        t->stop();
}

void TFrmRunwright::setReadTimerCaption(const std::string& caption) {
    TestEnumerate->setText(vcl::qs(caption));
}

void TFrmRunwright::clearDebugList() {
    box->clear();
}

} // namespace manager

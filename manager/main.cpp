// The manager's program entry: no window at start, the main form brings the manager up.

#include "FrmRunwright.h"
#include "system_notices.h"

#include "tavlo/About.h"
#include "vcl/qt_services.h"
#include "win/messages.h"
#include "win/qt_clipboard.h"
#include "win/shell.h"

#include <memory>

int main(int argc, char** argv) {
    // Paste keys read and set the clipboard while the manager sits in the background, which a
    // Wayland session allows only to X11 programs: there the manager runs through XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    vcl::Application app(argc, argv);
    // The manager lives on while its window is hidden; only Exit and the forced close end it.
    app.setQuitOnLastWindowClosed(false);
    vcl::QtServices services;
    vcl::setServices(&services);
    vcl::setApplicationTitle("Tavlo Runwright");
    QApplication::setApplicationDisplayName(QStringLiteral("Tavlo Runwright"));
    TAboutBox::openDocument() = [](const std::string& address) {
        win::shellExecute("open", address);
    };

    win::QtClipboard clipboard;
    win::ScopedClipboardBackend useDesktopClipboard(clipboard);

    manager::RunwrightEnvironment environment;
    for (int i = 1; i < argc; ++i)
        environment.arguments.emplace_back(argv[i]);
    environment.terminate = [] { QCoreApplication::exit(0); };

    std::unique_ptr<manager::TFrmRunwright> form;
    try {
        form = std::make_unique<manager::TFrmRunwright>(environment);
    } catch (const std::exception& e) {
        services.showException(e.what());
        return 1;
    }

    manager::TFrmRunwright* f = form.get();
    manager::SystemNotices notices({
        [f](std::uintptr_t event, const std::string& name) { f->deviceChanged(event, name); },
        [f](std::uintptr_t event) { f->WndProc(win::WM_POWERBROADCAST, event, 0); },
        [f] { f->WndProc(win::WM_ENDSESSION, 1, 0); },
    });
    return app.exec();
}

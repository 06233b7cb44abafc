// The designer's program entry: the application, its forms in their start order, the loop.

#include "Forms.h"
#include "dinput/keyboard.h"
#include "tavlo/About.h"
#include "vcl/qt_services.h"
#include "win/shell.h"
#include "win/window.h"

#include <QGuiApplication>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // On a Wayland desktop the designer runs through XWayland when it can, so that the macro
    // recorder sees every keyboard, keys sent by X11 test-input tools included.
    if (std::getenv("WAYLAND_DISPLAY") && std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "xcb", 1);
    vcl::Application app(argc, argv);
    dinput::setWindowSystem(QGuiApplication::platformName().toStdString());
    vcl::QtServices services;
    vcl::setServices(&services);
    vcl::setApplicationTitle("Tavlo Plotwell");
    // The About box's web link opens through the shell, as in the manager.
    TAboutBox::openDocument() = [](const std::string& address) {
        win::shellExecute("open", address);
    };
    // Arguments are the file system's bytes, as paths and layout names are.
    std::vector<std::string> args(argv + 1, argv + argc);
    try {
        // The main window is shown, and painted, before the dialogs are made: none of them is
        // read before the event loop handles the user's first input or a peer's message.
        PlotwellForms forms(args, nullptr, [](TForm1& form1) { vcl::showPainted(&form1); });
        // Listed so that the manager can find the designer by its title; the window owns it.
        new win::TopLevelWindow(&forms.form1, "TForm1");
        app.exec();
    } catch (const std::exception& e) {
        vcl::services().showException(e.what());
    } catch (...) {
        vcl::reportUnknownException();
    }
    return 0;
}

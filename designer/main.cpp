// The designer's program entry: the application, its forms in their start order, the loop.

#include "FormShells.h"
#include "Unit1.h"
#include "tavlo/About.h"
#include "vcl/qt_services.h"
#include "win/shell.h"
#include "win/window.h"

#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    vcl::Application app(argc, argv);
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
        TForm1 form1(args);
        TAboutBox aboutBox({"About Tavlo Plotwell", "Tavlo Plotwell", "Version 1.0.3.2", true},
                           &form1);
        form1.AboutBox = &aboutBox;
        TCreateEditMacroForm createEditMacroForm(&form1);
        TFrmShuttle frmShuttle(&form1);
        TJoystickFrm joystickFrm(&form1);
        TfrmGameButton frmGameButton(&form1);
        TFrmMickeys frmMickeys(&form1);
        TFrmDuplicateDev frmDuplicateDev(&form1);
        // Listed so that the manager can find the designer by its title; the window owns it.
        new win::TopLevelWindow(&form1, "TForm1");
        form1.show();
        app.exec();
    } catch (const std::exception& e) {
        vcl::services().showException(e.what());
    } catch (...) {
        vcl::reportUnknownException();
    }
    return 0;
}

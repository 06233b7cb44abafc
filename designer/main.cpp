// The designer's program entry; its main window arrives with the layout document.

#include "vcl/qt_services.h"

#include <QMainWindow>

int main(int argc, char** argv) {
    vcl::Application app(argc, argv);
    vcl::QtServices services;
    vcl::setServices(&services);
    vcl::setApplicationTitle("Tavlo Plotwell");
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tavlo Plotwell"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}

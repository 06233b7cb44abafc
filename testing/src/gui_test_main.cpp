// The main of the GUI test programs: the real forms run on Qt's offscreen platform, so tests
// need no display; modal boxes and dialogs go through scripted services and never block.

#include "vcl/qt_services.h"

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    vcl::Application app(argc, argv);
    return RUN_ALL_TESTS();
}

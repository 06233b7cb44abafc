// The main of the GUI test programs: the real forms run on Qt's offscreen platform, so tests
// need no display; modal boxes and dialogs go through scripted services and never block.

#include "tavlo/testing/private_folders.h"
#include "vcl/qt_services.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    tavlo::testing::usePrivateFolders();
    ::testing::InitGoogleTest(&argc, argv);
    vcl::Application app(argc, argv);
    return RUN_ALL_TESTS();
}

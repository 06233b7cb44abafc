// The main of the test programs without a user interface.

#include "tavlo/testing/private_folders.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    tavlo::testing::usePrivateFolders();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

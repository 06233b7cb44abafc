// The bus library as the manager loads and frees it.

#include "bus_library.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace manager;

namespace {

TEST(BusLibrary, NoCallReachesAFreedLibrary) {
    auto bus = makeQvBusDll();
    ASSERT_TRUE(bus->Load()) << "libQvBusDLL.so must be beside the test program";
    ASSERT_TRUE(bus->Load()); // a second load without a free in between
    EXPECT_TRUE(bus->Loaded());
    bus->Free();
    bus->Free();
    EXPECT_FALSE(bus->Loaded());
    const std::uint8_t report[8] = {0x80, 0x80, 0x80, 0x80, 0x80, 8, 0, 0};
    EXPECT_EQ(bus->SetHIDJoystickQVE(report), 0);
    EXPECT_EQ(bus->SetHIDKeystateQVE(report), 0);
    char text[256] = {};
    bus->GetLastErrorMessage(text, 255);
    EXPECT_STREQ(text, "QvBusDLL.dll is not loaded");
}

} // namespace

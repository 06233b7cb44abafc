// The names device changes carry: the window procedure tells our keypads by them.

#include "system_notices.h"

#include <gtest/gtest.h>

using manager::SystemNotices;

TEST(SystemNotices, InterfaceNamesFollowTheSystemsForm) {
    const struct {
        const char* hidId;
        std::string name;
    } cases[] = {
        {"0003:00000D9A:00000281", "\\\\?\\HID#Vid_0d9a&Pid_0281#hidraw3"},
        {"0003:0000046D:0000C52B", "\\\\?\\HID#Vid_046d&Pid_c52b#hidraw3"},
        // Gone before its parent could be read: no "Vid_", so the manager looks again.
        {nullptr, "\\\\?\\HID##hidraw3"},
        {"garbled", "\\\\?\\HID##hidraw3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SystemNotices::interfaceName(c.hidId, "hidraw3"), c.name);
}

// Which manager runs: a second start learns the running manager's window from the lock's holder,
// waiting a limited time for a holder that has not named it yet, and a manager that has ended,
// however it ended, holds nothing.

#include "instance_lock.h"

#include "localsocket/localsocket.h"
#include "tavlo/clock.h"
#include "tavlo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <unistd.h>

using manager::InstanceLock;

namespace {

win::MessageHandler ignoreMessages() {
    return [](std::uint32_t, std::uintptr_t, std::intptr_t) { return std::nullopt; };
}

TEST(InstanceLockTest, ASecondStartFindsTheHoldersWindowWaitingALimitedTime) {
    enum class Outcome { FindsIt, GivesUp, Runs };
    struct Case {
        const char* what;
        int namedAfterMs; // -1: the holder never names its window
        bool windowLives;
        bool holderLives;
        Outcome outcome;
    };
    const Case cases[] = {
        {"named while the start waits", 200, true, true, Outcome::FindsIt},
        {"never named", -1, true, true, Outcome::GivesUp},
        {"naming a window that is gone", 0, false, true, Outcome::GivesUp},
        {"ended, its name left behind (as by a crash)", 0, true, false, Outcome::Runs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tavlo::testing::TempDir dir;
        tavlo::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.str()};
        tavlo::VirtualClock clock;
        tavlo::ScopedClock useClock{clock};

        // The holder: it takes the lock first and names its window when the case says.
        const std::string file = (localsocket::runtimeDir() / InstanceLock::FileName).string();
        const int holder = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        auto running = std::make_unique<win::TopLevelWindow>("TFrmRunwright", "Tavlo Runwright",
                                                             ignoreMessages());
        const win::WindowHandle runningWindow = running->handle();
        const std::string name = runningWindow.id + "\n";
        auto nameIt = [&] {
            ASSERT_EQ(::pwrite(holder, name.data(), name.size(), 0),
                      static_cast<ssize_t>(name.size()));
        };
        if (c.namedAfterMs == 0)
            nameIt();
        else if (c.namedAfterMs > 0)
            clock.onAdvance([&, named = false](std::int64_t now) mutable {
                if (!named && now >= c.namedAfterMs) {
                    named = true;
                    nameIt();
                }
            });
        if (!c.windowLives)
            running.reset();
        if (!c.holderLives)
            ::close(holder);

        win::TopLevelWindow own("TFrmRunwright", "Tavlo Runwright", ignoreMessages());
        const InstanceLock start(own.handle());
        EXPECT_EQ(start.running(), c.outcome == Outcome::Runs);
        switch (c.outcome) {
        case Outcome::FindsIt:
            EXPECT_EQ(start.runningWindow(), runningWindow);
            EXPECT_GE(clock.sleptMs(), c.namedAfterMs);
            EXPECT_LT(clock.sleptMs(), 1000);
            break;
        case Outcome::GivesUp:
            EXPECT_FALSE(start.runningWindow());
            EXPECT_GE(clock.sleptMs(), InstanceLock::WindowWaitMs);
            EXPECT_LT(clock.sleptMs(), InstanceLock::WindowWaitMs + 1000);
            break;
        case Outcome::Runs:
            // It names its own window for the starts after it, without waiting.
            EXPECT_EQ(tavlo::testing::readFile(file), own.handle().id + "\n");
            EXPECT_EQ(clock.sleptMs(), 0);
            break;
        }
        if (c.holderLives)
            ::close(holder);
    }
}

} // namespace

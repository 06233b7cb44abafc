/*
 * Tests the window layer within one process and across two: registered message numbers, finding
 * windows by class and title, sending and posting messages, WM_CLOSE reaching a widget, and the
 * removal of entries left by ended processes. The fixture's tests point XDG_RUNTIME_DIR at a new
 * temporary folder. The cross-process test starts win_peer, which lists its own window and greets
 * this one, then reads the peer's standard output through a pipe once it has ended.
 */
#include "win/window.h"

#include "localsocket/localsocket.h"

#include "tavlo/testing/locations.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/temp_dir.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the peer runs with this process's environment as the fixture has set
// it.
extern char** environ;

using namespace win;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using tavlo::testing::writeFile;

namespace {

class WindowTest : public ::testing::Test {
protected:
    // Declared before runtime because members are built in declaration order and runtime's value
    // comes from dir.
    TempDir dir;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.str()};

    // Runs the event loop until `done` holds; another process is on the other side, so this
    // waits in real time, with a bound.
    template <typename F> bool runUntil(F done) {
        QElapsedTimer t;
        t.start();
        // Each pass handles events for at most 20 ms, so the 15000 ms bound is checked often; the
        // final done() lets a condition met in the last pass still count.
        while (!done() && t.elapsed() < 15000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }
};

// Names match regardless of case, numbers fall in 0xC000 to 0xFFFF, and different names get
// different numbers.
TEST(RegisteredMessageTest, SameNameSameNumberInRange) {
    const std::uint32_t a = registerWindowMessage("GearloftAssign");
    EXPECT_EQ(a, registerWindowMessage("gearloftassign"));
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, registerWindowMessage("Tavlo_Icon"));
}

TEST_F(WindowTest, TwoProcessesFindEachOtherAndExchangeMessages) {
    const std::uint32_t hello = registerWindowMessage("TavloTestHello");
    const std::uint32_t ping = registerWindowMessage("TavloTestPing");
    const std::uint32_t retitle = registerWindowMessage("TavloTestRetitle");
    const std::uint32_t note = registerWindowMessage("TavloTestNote");
    const std::uint32_t relay = registerWindowMessage("TavloTestRelay");
    const std::uint32_t closingMessage = registerWindowMessage("TavloTestClosing");
    // Zero means nothing has arrived yet; the peer's hello carries its process number, which is
    // never zero.
    std::uintptr_t helloFrom = 0, noted = 0, relayed = 0;
    int closing = 0;
    TopLevelWindow me(
        "TTest", "Tavlo Window Test",
        [&](std::uint32_t msg, std::uintptr_t w, std::intptr_t) -> std::optional<std::intptr_t> {
            if (msg == hello) {
                helloFrom = w;
                return 77;
            }
            // A note is recorded but not answered, so it falls through to the default handling.
            if (msg == note)
                noted = w;
            if (msg == relay) {
                relayed = w;
                // The peer relays with 6 + 1 = 7 and multiplies this 14 by 10, giving the 140
                // checked below.
                return static_cast<std::intptr_t>(w) * 2;
            }
            if (msg == closingMessage) {
                ++closing;
                // The peer prints this answer from its close handling: "caller answered 9".
                return 9;
            }
            return std::nullopt;
        });

    const std::string peer = (tavlo::testing::testsDir() / "win_peer").string();
    ASSERT_TRUE(std::filesystem::exists(peer)) << peer << " is missing: build the target win_peer";
    const std::string title = "Tavlo Peer - a b.lay";
    char* argv[] = {const_cast<char*>(peer.c_str()), const_cast<char*>(title.c_str()),
                    const_cast<char*>("Tavlo Window Test"), nullptr};
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The peer's standard output goes to the pipe's write end, and the peer drops the read end;
    // once this process also closes its write end, the read loop below stops at end of file when
    // the peer exits.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, peer.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    // The peer runs until it is closed.
    tavlo::testing::OwnedChild running(pid);

    // The peer sends hello only after showing its window, so once it arrives the peer's entry can
    // be found.
    ASSERT_TRUE(runUntil([&] { return helloFrom != 0; }));
    EXPECT_EQ(helloFrom, static_cast<std::uintptr_t>(pid));

    // A nullopt class or title matches any; a given one must match exactly.
    const WindowHandle h = findWindow(std::nullopt, title);
    ASSERT_TRUE(h);
    EXPECT_EQ(findWindow("TTavloPeer", title), h);
    EXPECT_EQ(findWindow("TTavloPeer", std::nullopt), h);
    EXPECT_FALSE(findWindow("TOther", title));
    EXPECT_FALSE(findWindow(std::nullopt, "Tavlo Peer - a b"));
    EXPECT_EQ(findWindow(std::nullopt, "Tavlo Window Test"), me.handle());

    // The peer answers w * 1000 + l: 3 * 1000 + 4 = 3004.
    EXPECT_EQ(sendMessage(h, ping, 3, 4), 3004);
    // The peer renames itself before answering, so its entry is found under the new title and no
    // longer under the old one.
    EXPECT_EQ(sendMessage(h, retitle), 1);
    EXPECT_EQ(findWindow(std::nullopt, "Renamed"), h);
    EXPECT_FALSE(findWindow(std::nullopt, title));

    // The peer answers a posted note by sending a note back with the same w, so noted becomes 5
    // only once events run.
    EXPECT_TRUE(postMessage(h, note, 5));
    EXPECT_TRUE(runUntil([&] { return noted == 5; }));

    // The peer's handler sends back to this window while this process waits for its answer:
    // the wait handles that send (not the note it posted before), and neither side waits out
    // its timeout.
    QElapsedTimer waited;
    waited.start();
    // The peer posts note 6 and then sends relay 7; the wait handles that send (answer 14) but not
    // the posted note, so noted stays 5 until the loop below runs.
    EXPECT_EQ(sendMessage(h, relay, 6), 140);
    EXPECT_EQ(relayed, 7u);
    EXPECT_EQ(noted, 5u);
    EXPECT_LT(waited.elapsed(), 5000);
    EXPECT_TRUE(runUntil([&] { return noted == 6; }));

    // So does its close handling, as the designer's tells the manager that closes it.
    waited.restart();
    // The peer's closeEvent sends the closing message and gets 9 before it accepts the close.
    EXPECT_EQ(sendMessage(h, WM_CLOSE), 0);
    EXPECT_LT(waited.elapsed(), 5000);
    EXPECT_EQ(closing, 1);
    // release hands the child over so that waitForExit can reap it within 10 seconds.
    const auto status = tavlo::testing::waitForExit(running.release(), std::chrono::seconds(10));
    ASSERT_TRUE(status) << "the peer did not end on WM_CLOSE";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    std::string text;
    char buf[256];
    ssize_t n;
    // Reads until end of file, which comes only once the peer has exited.
    while ((n = ::read(out[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    EXPECT_EQ(text, "hello answered 77\nclose handled, caller answered 9\n");

    // After the peer exits, its entry is gone: a send to it answers 0 and a post fails.
    EXPECT_FALSE(findWindow(std::nullopt, "Renamed"));
    EXPECT_FALSE(isWindow(h));
    EXPECT_EQ(sendMessage(h, ping, 1, 1), 0);
    EXPECT_FALSE(postMessage(h, ping));
}

TEST_F(WindowTest, EntriesOfEndedProcessesAreNotFoundAndCleared) {
    // The child is reaped at once, so its process number names an ended process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    const auto folder = localsocket::runtimeDir();
    struct Case {
        std::string id;
        pid_t pid;
        std::string start;
    } cases[] = {
        {std::to_string(child) + "-1", child, "1"},
        // Our own process number, but another start: the process that listed it has ended.
        {std::to_string(::getpid()) + "-999", ::getpid(), "1"},
    };
    for (const auto& c : cases) {
        // Each entry is a .window file of key=value lines together with an empty .sock file.
        writeFile(folder / (c.id + ".window"),
                  "class=TStale\ntitle=Stale\npid=" + std::to_string(c.pid) + "\nstart=" + c.start +
                      "\nsocket=" + (folder / (c.id + ".sock")).string() + "\n");
        writeFile(folder / (c.id + ".sock"), "");
    }
    // Neither entry is found, and the lookup deletes both files of each.
    EXPECT_FALSE(findWindow("TStale", "Stale"));
    for (const auto& c : cases) {
        EXPECT_FALSE(std::filesystem::exists(folder / (c.id + ".window")));
        EXPECT_FALSE(std::filesystem::exists(folder / (c.id + ".sock")));
    }
}

// Counts close events and refuses them while refuse is set.
class CloseCounter : public QWidget {
public:
    int closes = 0;
    bool refuse = false;

protected:
    void closeEvent(QCloseEvent* e) override {
        ++closes;
        e->setAccepted(!refuse);
    }
};

TEST_F(WindowTest, WidgetWindowFollowsTitleAndClosesOnWmClose) {
    CloseCounter widget;
    widget.setWindowTitle("Tavlo Plotwell - a.lay");
    // Built on a widget with only a class; the title comes from the widget and follows its
    // changes.
    auto* w = new TopLevelWindow(&widget, "TForm1");
    widget.show();
    EXPECT_EQ(findWindow("TForm1", "Tavlo Plotwell - a.lay"), w->handle());
    widget.setWindowTitle("Tavlo Plotwell - b.lay");
    EXPECT_FALSE(findWindow(std::nullopt, "Tavlo Plotwell - a.lay"));
    EXPECT_EQ(findWindow(std::nullopt, "Tavlo Plotwell - b.lay"), w->handle());

    // The close handling may refuse; then the window stays.
    widget.refuse = true;
    // WM_CLOSE reaches closeEvent; refused, the widget stays visible.
    sendMessage(w->handle(), WM_CLOSE);
    EXPECT_EQ(widget.closes, 1);
    EXPECT_TRUE(widget.isVisible());
    widget.refuse = false;
    sendMessage(w->handle(), WM_CLOSE);
    EXPECT_EQ(widget.closes, 2);
    EXPECT_FALSE(widget.isVisible());

    // A handler's answer takes the place of the default handling.
    w->setHandler(
        [](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::optional<std::intptr_t> {
            // With this handler's answer, closeEvent is not called, so the shown widget stays
            // visible.
            if (msg == WM_CLOSE)
                return 5;
            return std::nullopt;
        });
    widget.show();
    EXPECT_EQ(sendMessage(w->handle(), WM_CLOSE), 5);
    EXPECT_TRUE(widget.isVisible());
}

TEST_F(WindowTest, PostedMessageArrivesLaterAndEntryGoesWithTheWindow) {
    int got = 0;
    WindowHandle h;
    {
        TopLevelWindow w(
            "TFrmRunwright", "Tavlo Runwright",
            [&](std::uint32_t msg, std::uintptr_t, std::intptr_t) -> std::optional<std::intptr_t> {
                got = static_cast<int>(msg);
                return 0;
            });
        h = w.handle();
        // A post returns at once; the handler runs only when events are processed.
        EXPECT_TRUE(postMessage(h, WM_USER + 1));
        EXPECT_EQ(got, 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(got, static_cast<int>(WM_USER + 1));
        EXPECT_TRUE(setForegroundWindow(h));
        EXPECT_TRUE(placeBehind(h, findWindow(std::nullopt, "Tavlo Runwright")));
    }
    // Leaving the scope destroys the window, which removes its entry and leaves the runtime folder
    // empty.
    EXPECT_FALSE(findWindow(std::nullopt, "Tavlo Runwright"));
    EXPECT_FALSE(isWindow(h));
    EXPECT_TRUE(std::filesystem::is_empty(localsocket::runtimeDir()));
}

} // namespace

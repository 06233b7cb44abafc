// Assign to Device with real processes: this test is the designer; a running Runwright plays a
// simulated Pad20 into tavlo-kernel. After the designer assigns another layout, the same key
// press must play the new layout's key, without a restart of the manager.

#include "Unit1.h"

#include "tavlo/testing/runwright_ini.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/scripted_services.h"
#include "win/window.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using tavlo::testing::readFile;
using tavlo::testing::ScopedEnv;
using tavlo::testing::writeFile;

// A program of the build running for the test; it is ended with the test.
class Child {
public:
    Child(const fs::path& program, const std::vector<std::string>& args, const fs::path& out,
          const fs::path& err) {
        std::vector<std::string> all{program.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Waits up to `seconds` for `done`, letting this process's events run meanwhile.
bool waitFor(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::string pad20Layout(const char* key5) {
    std::string bytes = "1\r\n";
    for (int layer = 0; layer < 2; ++layer)
        for (int key = 0; key < 20; ++key)
            bytes += std::to_string(key) + "," + std::to_string(layer) +
                     (layer == 0 && key == 5 ? ",1,\"key 5\",0,0,0,\"" + std::string(key5) + "\""
                                             : std::string(",0,\"\",0,0,0,\"\"")) +
                     "\r\n";
    return bytes;
}

class AssignEndToEndTest : public ::testing::Test {
protected:
    tavlo::testing::TempDir work;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", runtimeDir()};
    ScopedEnv config{"XDG_CONFIG_HOME", (work / "config").string()};
    ScopedEnv registry{"TAVLO_REGISTRY", (work / "registry.db").string()};
    ScopedEnv bus{"TAVLO_BUS_SOCKET", (work / "run" / "bus.sock").string()};
    ScopedEnv simSocket{"TAVLO_SIM_SOCKET", (work / "run" / "keypad-sim.sock").string()};
    ScopedEnv devices{"TAVLO_DEVICES", "sim"};
    fs::path bin;

    std::string runtimeDir() {
        fs::create_directories(work / "run");
        fs::permissions(work / "run", fs::perms::owner_all);
        fs::create_directories(work / "config");
        return (work / "run").string();
    }
    bool logged(const std::string& line) const {
        return readFile(work / "kernel.log").find(line) != std::string::npos;
    }
    // Presses and releases key 5 of the simulated Pad20.
    void tapKey5() {
        for (const char* what : {"press", "release"}) {
            const std::string command = "'" + (bin / "tavlo-keypad-sim").string() + "' " + what +
                                        " pad20:0 5 >/dev/null 2>&1";
            ASSERT_EQ(std::system(command.c_str()), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    std::string diagnostics() const {
        return "\n--- kernel log\n" + readFile(work / "kernel.log") + "--- manager output\n" +
               readFile(work / "manager.err");
    }
};

TEST_F(AssignEndToEndTest, TheRunningManagerPlaysTheNewlyAssignedLayout) {
    const char* built = std::getenv("TAVLO_BIN_DIR");
    ASSERT_TRUE(built);
    bin = built;
    for (const char* program : {"tavlo-kernel", "tavlo-keypad-sim", "Runwright"})
        if (!fs::exists(bin / program))
            GTEST_SKIP() << program << " is not built";

    Child kernel(bin / "tavlo-kernel", {"--log", "--no-uhid"}, work / "kernel.log",
                 work / "kernel.err");
    ASSERT_TRUE(kernel.started());
    ASSERT_TRUE(waitFor(
        [&] {
            return readFile(work / "kernel.err").find("serving the bus device") !=
                   std::string::npos;
        },
        10));
    Child sim(bin / "tavlo-keypad-sim", {"serve", "pad20:0"}, work / "sim.out", work / "sim.err");
    ASSERT_TRUE(waitFor([&] { return fs::exists(work / "run" / "keypad-sim.sock"); }, 10));

    // Layout A types "a" on key 5; it is the pad's layout when the manager starts.
    const fs::path first = work / "first.qz1";
    const fs::path second = work / "second.qz1";
    writeFile(first, pad20Layout("0004,1004,"));
    writeFile(second, pad20Layout("0005,1005,"));
    ASSERT_TRUE(tavlo::testing::storeSettings("Devices", {{"PID641ID0", "Pad20"}}));
    ASSERT_TRUE(
        tavlo::testing::storeSettings("Layouts", {{"PID641ID0Application0", first.string()}}));

    Child manager(bin / "Runwright", {}, work / "manager.out", work / "manager.err");
    ASSERT_TRUE(waitFor([] { return bool(win::findWindow(std::nullopt, "Tavlo Runwright")); }, 10));
    // Once the manager polls, key 5 types layout A's key.
    ASSERT_TRUE(waitFor(
        [&] {
            tapKey5();
            return logged(" keyboard 00 00 00 00 00 00 00 04");
        },
        15))
        << diagnostics();

    // The designer, with layout B open, assigns it to the pad: the overwrite question is
    // answered OK, and the running manager is told.
    vcl::ScriptedServices ui;
    vcl::ScopedServices scope(ui);
    TForm1 designer({second.string()});
    std::vector<std::string> started;
    designer.ShellExecute = [&](const std::string& file, const std::string&) {
        started.push_back(file);
        return std::intptr_t{42};
    };
    ui.queueAnswer(vcl::IDOK);
    designer.AssigntoDevice1Click();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"A layout has already been assigned to this "
                                                   "device.\nWould you like to overwrite it with "
                                                   "this one?"});
    EXPECT_TRUE(started.empty()) << "the manager was started instead of told";

    // Layout A would type 04: only the reloaded layout B gives 05.
    EXPECT_TRUE(waitFor(
        [&] {
            tapKey5();
            return logged(" keyboard 00 00 00 00 00 00 00 05");
        },
        10))
        << diagnostics();
}

} // namespace

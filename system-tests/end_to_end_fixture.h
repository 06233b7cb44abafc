#pragma once

// The real programs for the end-to-end tests: tavlo-kernel logging its reports, the keypad
// simulator serving a Pad20 and Runwright, each a process of the build in a private set of
// run-time folders and settings.

#include "tavlo/testing/locations.h"
#include "tavlo/testing/processes.h"
#include "tavlo/testing/runwright_ini.h"
#include "tavlo/testing/temp_dir.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace endtoend {

namespace fs = std::filesystem;
using tavlo::testing::readFile;
using tavlo::testing::ScopedEnv;

// A program of the build running for the test; it is ended with the test, and must end within
// 10 s of being asked to.
using Child = tavlo::testing::ChildProgram;

// Waits up to `seconds` for `done`, letting this process's events run meanwhile.
inline bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A Pad20 layout whose key 5 on layer 0 plays `key5`.
inline std::string pad20Layout(const char* key5) {
    std::string bytes = "1\r\n";
    for (int layer = 0; layer < 2; ++layer)
        for (int key = 0; key < 20; ++key)
            bytes += std::to_string(key) + "," + std::to_string(layer) +
                     (layer == 0 && key == 5 ? ",1,\"key 5\",0,0,0,\"" + std::string(key5) + "\""
                                             : std::string(",0,\"\",0,0,0,\"\"")) +
                     "\r\n";
    return bytes;
}

class RealProcesses : public ::testing::Test {
protected:
    tavlo::testing::TempDir work;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", runtimeDir()};
    ScopedEnv config{"XDG_CONFIG_HOME", (work / "config").string()};
    ScopedEnv registry{"TAVLO_REGISTRY", (work / "registry.db").string()};
    ScopedEnv bus{"TAVLO_BUS_SOCKET", (work / "run" / "bus.sock").string()};
    ScopedEnv simSocket{"TAVLO_SIM_SOCKET", (work / "run" / "keypad-sim.sock").string()};
    ScopedEnv devices{"TAVLO_DEVICES", "sim"};
    fs::path bin;

    // Finds the build's programs; a failure naming the first of `programs` that is not built.
    ::testing::AssertionResult built(std::initializer_list<const char*> programs) {
        bin = tavlo::testing::binDir();
        for (const char* program : programs)
            if (auto found = tavlo::testing::builtInBin(program); !found)
                return found;
        return ::testing::AssertionSuccess();
    }
    // Starts tavlo-kernel with its log and the simulator serving a Pad20, and waits for both.
    void startKernelAndPad(std::unique_ptr<Child>& kernel, std::unique_ptr<Child>& sim) {
        kernel = std::make_unique<Child>(bin / "tavlo-kernel",
                                         std::vector<std::string>{"--log", "--no-uhid"},
                                         work / "kernel.log", work / "kernel.err");
        ASSERT_TRUE(kernel->started());
        ASSERT_TRUE(waitFor(
            [&] {
                return readFile(work / "kernel.err").find("serving the bus device") !=
                       std::string::npos;
            },
            10));
        sim = std::make_unique<Child>(bin / "tavlo-keypad-sim",
                                      std::vector<std::string>{"serve", "pad20:0"},
                                      work / "sim.out", work / "sim.err");
        ASSERT_TRUE(waitFor([&] { return fs::exists(work / "run" / "keypad-sim.sock"); }, 10));
    }
    // Assigns `layout` to the simulated Pad20 (unit 0) in the manager's settings.
    static bool assignToPad(const fs::path& layout) {
        return tavlo::testing::storeSettings("Devices", {{"PID641ID0", "Pad20"}}) &&
               tavlo::testing::storeSettings("Layouts",
                                             {{"PID641ID0Application0", layout.string()}});
    }
    std::string runtimeDir() {
        fs::create_directories(work / "run");
        fs::permissions(work / "run", fs::perms::owner_all);
        fs::create_directories(work / "config");
        return (work / "run").string();
    }
    // How often the kernel logged `line`.
    int logged(const std::string& line) const {
        const std::string log = readFile(work / "kernel.log");
        int count = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
            ++count;
        return count;
    }
    // Runs the simulator's command on the Pad20, as "press", "release", "switch"...
    void pad(const std::string& command, const std::string& argument) {
        const std::string line = "'" + (bin / "tavlo-keypad-sim").string() + "' " + command +
                                 " pad20:0 " + argument + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }
    // Presses and releases key 5 of the simulated Pad20.
    void tapKey5() {
        for (const char* what : {"press", "release"}) {
            pad(what, "5");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    std::string diagnostics() const {
        return "\n--- kernel log\n" + readFile(work / "kernel.log") + "--- manager output\n" +
               readFile(work / "manager.err");
    }
};

} // namespace endtoend

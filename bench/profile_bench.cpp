// Reads of a section of Runwright.ini that is mapped into the registry, as the designer's
// close check makes them: the [Layouts] entry of every unit ID of a device type, 256 reads,
// only a few of them present. The budget is 5 ms for the 256.

#include "win/profile.h"
#include "win/registry.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr const char* SettingsFile = "Runwright.ini";

// A registry of its own in a temporary folder, with [Layouts] mapped and three layouts assigned.
class Store {
public:
    Store() {
        char folder[] = "/tmp/tavlo-bench-XXXXXX";
        folder_ = ::mkdtemp(folder);
        ::setenv("TAVLO_REGISTRY", (folder_ / "registry.sqlite3").c_str(), 1);
        win::RegKey mapping;
        mapping.open(
            win::Hive::LocalMachine,
            "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\IniFileMapping\\Runwright.ini", true);
        mapping.setString("Layouts", "SYS:Corvany\\Runwright\\Layouts");
        win::RegKey layouts;
        layouts.open(win::Hive::LocalMachine, "SOFTWARE\\Corvany\\Runwright\\Layouts", true);
        for (int unit : {0, 7, 100})
            layouts.setString(key(unit), "/home/u/layouts/pad" + std::to_string(unit) + ".qz1");
    }
    ~Store() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    static std::string key(int unit) { return "PID641ID" + std::to_string(unit) + "Application0"; }

private:
    std::filesystem::path folder_;
};

void BM_ProfileReads256(benchmark::State& state) {
    Store store;
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (int unit = 0; unit < 256; ++unit)
            found += win::getProfileString("Layouts", Store::key(unit), "None", 1000,
                                           SettingsFile) != "None";
        benchmark::DoNotOptimize(found);
    }
    if (found != 3)
        state.SkipWithError("the assigned layouts were not read back");
}
BENCHMARK(BM_ProfileReads256)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

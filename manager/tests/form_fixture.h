#pragma once

// The manager's main window on the in-process keypad simulator, a recording bus library,
// scripted message boxes and shell, a virtual clock and fresh registry and window folders.

#include "FrmProgID.h"
#include "FrmRunwright.h"
#include "recording_bus.h"

#include "keypadsim/simulator.h"
#include "legacy/transport.h"
#include "qvehid/backend.h"
#include "tavlo/clock.h"
#include "tavlo/testing/locations.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/scripted_services.h"
#include "win/registry.h"

#include "vcl/timer.h"
#include <QLineEdit>
#include <QStatusBar>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace manager::test {

class FormTest : public ::testing::Test {
protected:
    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
    tavlo::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    tavlo::testing::ScopedEnv runtime{"XDG_RUNTIME_DIR", makeRuntime()};
    tavlo::VirtualClock clock;
    tavlo::ScopedClock scopedClock{clock};
    vcl::ScriptedServices ui;
    vcl::ScopedServices scopedUi{ui};
    keypadsim::Simulator sim;
    keypadsim::Session session{sim};
    RecordingBus bus{RecordingBus::State::Unloaded}; // the window loads it
    win::ScriptedNotificationArea tray;
    std::vector<std::pair<std::string, std::string>> shellCalls;
    std::intptr_t shellResult = 42;
    std::vector<std::string> modals;
    std::function<void(TProgIDfrm&)> unitIdScript;
    RunwrightEnvironment env;
    std::unique_ptr<TFrmRunwright> form;

    FormTest() {
        qvehid::setBackend(&session);
        legacy::setTransport(&session);
        const auto bin = dir / "bin";
        std::filesystem::create_directories(bin);
        // The sample layouts the build writes.
        EXPECT_TRUE(tavlo::testing::builtInBin("Plotwell Files"));
        std::error_code ec;
        std::filesystem::copy(tavlo::testing::binDir() / "Plotwell Files", bin / "Plotwell Files",
                              ec);
        env.programDir = bin;
        env.bus = &bus;
        tray.present = true;
        env.notificationArea = &tray;
        env.shellOpen = [this](const std::string& file, const std::string& parameters) {
            shellCalls.emplace_back(file, parameters);
            return shellResult;
        };
        env.showModal = [this](QDialog& dialog) {
            modals.push_back(dialog.objectName().toStdString());
            if (auto* p = dynamic_cast<TProgIDfrm*>(&dialog); p && unitIdScript)
                unitIdScript(*p);
            return 0;
        };
    }
    ~FormTest() override {
        form.reset();
        qvehid::setBackend(nullptr);
        legacy::setTransport(nullptr);
    }

    std::string makeRuntime() {
        const auto p = dir / "run";
        std::filesystem::create_directories(p);
        std::filesystem::permissions(p, std::filesystem::perms::owner_all);
        return p.string();
    }

    int addPad(const char* type, int unit) {
        std::string error;
        auto spec =
            keypadsim::parseDeviceSpec(std::string(type) + ":" + std::to_string(unit), &error);
        EXPECT_TRUE(spec) << error;
        return sim.add(*spec);
    }

    void start() { form = std::make_unique<TFrmRunwright>(env); }

    // After start(): the sample becomes the first device's layout, the first tick does its own
    // tasks, and key 0 of the layout holds `codes` on the current layer.
    void keyZeroPlays(const std::string& codes) {
        form->BtnCloseClick();
        form->Timer1Timer();
        DeviceLayout& layout = form->core().Layouts[0];
        ASSERT_GT(layout.keyCount, 0);
        layout.keys[0].layers[form->core().CurrentLayer[0]].Codes = codes;
    }

    std::string bin() const { return (dir / "bin").string(); }
    std::string sample(const char* name) const { return bin() + "/Plotwell Files/" + name; }
    std::string status() const { return form->statusText(); }
    std::string path() const { return form->Edit1->text().toStdString(); }

    // The layout files a device of this product id and unit ID is assigned in the settings.
    static std::string storedLayout(const std::string& deviceKey) {
        win::RegKey key;
        if (key.open(win::Hive::LocalMachine, "SOFTWARE\\Corvany\\Runwright\\Layouts", false) !=
            win::RegStatus::Ok)
            return "";
        auto v = key.queryString(deviceKey + "Application0");
        return v ? v.value : "";
    }

    // Byte 8 of the LED reports a device received.
    std::vector<int> ledBytes(int index) const {
        std::vector<int> out;
        for (const auto& r : sim.outputs(index))
            out.push_back(r[8]);
        return out;
    }
};

} // namespace manager::test

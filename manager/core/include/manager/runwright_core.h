#pragma once

// The manager's per-device state and the routines that find the devices, load their layouts
// and drive their LEDs. The main window (TFrmRunwright) wraps one Runwright; the poll tick
// works on the same tables.

#include "manager/device_library.h"
#include "manager/key_maps.h"
#include "manager/lcd_pad.h"
#include "manager/playback_state.h"
#include "manager/runwright_ports.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace manager {

constexpr int SlotTables = 128;     // size of the per-slot tables
constexpr int ApplicationCount = 1; // only "<ALL APPLICATIONS>" is ever listed
constexpr int BlinkFrames = 17;
constexpr const char* Title = "Tavlo Runwright";

// One key's assignment on one layer, as the manager holds it.
struct _LayerNo {
    int FunctionType = 0;
    std::string Caption;
    int AutoRepeat = 0;
    int Param = 0;
    int TimeDelays = 0;
    std::string Codes;
};

struct KeyEntry {
    std::array<_LayerNo, 2> layers; // by layer 0 / 1
    int key = 0;                    // set from each record of the key
    // Which layers had a record in the file; a rewrite of the file writes those and no others.
    std::array<bool, 2> inFile{};
};

// The loaded layout of one enumerated device. keyCount 0: the device has no layout.
struct DeviceLayout {
    std::vector<KeyEntry> keys;
    int keyCount = 0;
    int application = 0;
    int unitId = 0;
    int deviceType = 0;
    // What a rewrite keeps of the file: its own header, and the codes of the records that
    // loading emptied as a duplicate joystick axis, by key and layer.
    int fileHeader = 0;
    std::map<std::pair<int, int>, std::string> disabledCodes;
};

// Joystick axes a device's layout drives, for the duration of one load.
struct _JoyFlag {
    std::array<bool, 5> axes{}; // X, Y, Z, Z rotation, slider
    std::string path;
};

class Runwright {
public:
    // `programDir` is the manager's own folder, beside which the sample layouts lie (or, for
    // an installed manager, in the user's data folder).
    Runwright(DeviceLibrary& library, RunwrightView& view, RunwrightActions& actions,
              const std::filesystem::path& programDir);

    // --- Device tables, by slot.
    int DeviceCount = 0;
    std::array<int, SlotTables> DeviceProductIds{};
    std::array<int, SlotTables> DeviceIndexes{};
    std::array<int, SlotTables> DeviceUnitIds{};
    std::array<int, SlotTables> DeviceTypes{};
    std::array<std::uint8_t, SlotTables> DeviceSwitchBits{};
    std::array<int, SlotTables> DuplicateMarks{};
    int ReidentifySlot = 0;
    bool DuplicatesFound = false;
    bool SamplesDisabled = false;
    std::array<std::string, TableTypeCount> SampleLayouts;
    std::vector<std::string> Applications = {"<ALL APPLICATIONS>"};

    // LayoutPaths[type][unit ID][application]; empty = none.
    std::string& LayoutPath(int type, int unitId, int application = 0);
    // The path of the slot's device, application 0.
    const std::string& SlotLayoutPath(int slot);

    // --- Loaded layouts, one record per slot.
    std::vector<DeviceLayout> Layouts;
    bool LayoutsLoaded = false;
    bool DuplicateAxisFound = false;
    std::string CurrentLayoutPath;

    // --- Layers, backlight, blink.
    std::array<int, SlotTables> CurrentLayer{};
    std::array<int, SlotTables> BackLightOn{};
    std::int32_t BlinkCount = 0;

    PlaybackState Playback;
    LcdPad LcdPads;

    // Enumeration and identity.
    void EnumerateDevices();
    void ResetPlaybackState();
    void StartPolling();
    void Timer5Timer();
    void ResolveDuplicateIds();

    // Layout loading.
    void LoadLayouts();
    void ReloadLayouts();
    void LoadLayout1Click();

    // Layers, backlight and LEDs.
    static qvehid::HidReportBuffer LedReport(int deviceType, int layer, int backlight);
    void SendLedState(int slot, int layer);
    void SendBacklightState(int slot, int on);
    // A key whose press (or release) sequence starts with a layer or backlight code: acts on
    // it and returns true; any other code returns false and changes nothing.
    bool DispatchLayerCode(int slot, int firstCode, bool release);
    void BacklightingOn1Click();
    void IndicateDevice1Click();
    void Timer2Timer();
    void ChkBackLightClick() {}

private:
    void loadAll(bool reload);
    // Pass 1 for one device and application; false after a failure ending.
    bool measureLayout(int device, int application, bool reload);
    // Pass 2 for one device; false when its file no longer opens.
    bool readLayout(int device, std::string& earlier, std::string& later);
    void failLoad(int type, int unit, int application);
    void writeLed(int slot, const qvehid::HidReportBuffer& report, const char* site);
    int fileTypeFor(int productId, int header) const;

    DeviceLibrary& library_;
    RunwrightView& view_;
    RunwrightActions& actions_;
    std::vector<std::string> layoutPaths_;
    std::vector<_JoyFlag> joyFlags_;
    bool inDuplicateCheck_ = false;
};

} // namespace manager

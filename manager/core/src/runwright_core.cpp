#include "manager/runwright_core.h"

#include "status_text.h"

#include "qvbus/public.h"
#include "tavlo/clock.h"
#include "tavlo/device_types.h"
#include "tavlo/step_codes.h"
#include "tavlo/text_reader.h"
#include "vcl/services.h"
#include "win/profile.h"
#include "win/system.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace manager {

namespace {

constexpr int ReadAttempts = 41;
constexpr int UidWaitMs = 1500;
constexpr int SettingsBufferSize = 1000;
constexpr const char* SettingsFile = "Runwright.ini";
// A product id of our vendor that never gets a slot.
constexpr std::uint32_t SkippedProductId = 0x25;

// Open-dialog filter entry by device type; the pedal Treadle gets the first entry.
constexpr std::array<int, tavlo::DeviceTypeCount> DeviceFilterIndex = {0, 1, 2, 3, 4, 5, 6,
                                                                       7, 8, 0, 0, 9, 1};

// The code strings of a key that drives a joystick axis, X to slider: the axis's code alone.
const std::array<std::string, 5>& axisCodes() {
    static const std::array<std::string, 5> codes = {
        std::to_string(step::AxisX), std::to_string(step::AxisY), std::to_string(step::AxisZ),
        std::to_string(step::AxisZRotation), std::to_string(step::AxisSlider)};
    return codes;
}

void box(const std::string& text, bool systemModal) {
    vcl::messageBox(text, Title, vcl::Buttons::OK, vcl::Icon::None, systemModal);
}

// A record that has a slot: key numbers beyond the device family's 128 and layers other than
// the two are skipped, so a damaged file cannot size the key array.
bool recordFits(int key, int layer) {
    return key >= 0 && key < KeyCountMax && (layer == 0 || layer == 1);
}

struct Record {
    int key = 0, layer = 0, functionType = 0;
    std::string caption;
    int autoRepeat = 0, param = 0, timeDelays = 0;
    std::string codes;
};

// One key record; false at the end of the file or when its leading numbers do not read.
bool readRecord(tavlo::TextReader& in, Record& r) {
    int lead[3] = {0, 0, 0};
    if (tavlo::readInts(in, lead, 3) != 3)
        return false;
    r.key = lead[0];
    r.layer = lead[1];
    r.functionType = lead[2];
    r.caption = tavlo::ReadQuotedField(in);
    int rest[3] = {0, 0, 0};
    // A `Param` written with a fraction plays as its whole part; the numbers after it still read.
    double exact[3] = {0, 0, 0};
    tavlo::readInts(in, rest, 3, exact);
    r.autoRepeat = rest[0];
    r.param = rest[1];
    r.timeDelays = rest[2];
    r.codes = tavlo::ReadQuotedField(in);
    return true;
}

int toggled(int value) {
    return value == 0 ? 1 : 0;
}

} // namespace

Runwright::Runwright(DeviceLibrary& library, RunwrightView& view, RunwrightActions& actions,
                     const std::filesystem::path& programDir)
    : LcdPads(library, Playback, view), library_(library), view_(view), actions_(actions),
      layoutPaths_(static_cast<std::size_t>(TableTypeCount) * (MaxUnitId + 1) * ApplicationCount) {
    DuplicateMarks.fill(-1);
    const std::filesystem::path samples = win::besideProgram(programDir, "Plotwell Files");
    const std::array<const char*, TableTypeCount> names = {
        nullptr,
        "Pad20Sample.qz1",
        "Bank58Sample.qz2",
        "JoyPadSample.qz3",
        "JogPadSample.qz4",
        "TreadleSample.qz5",
        "ContactBoxSample.qz6",
        "Grid128Sample.qz7",
        "Row16Sample.qz8",
        nullptr,
        "TreadleSample.qz5",
        "LCDSample.q11",
    };
    for (int t = 0; t < TableTypeCount; ++t)
        if (names[t])
            SampleLayouts[t] = (samples / names[t]).string();
}

std::string& Runwright::LayoutPath(int type, int unitId, int application) {
    type = std::clamp(type, 0, TableTypeCount - 1);
    unitId = std::clamp(unitId, 0, MaxUnitId);
    application = std::clamp(application, 0, ApplicationCount - 1);
    return layoutPaths_[(static_cast<std::size_t>(type) * (MaxUnitId + 1) + unitId) *
                            ApplicationCount +
                        application];
}

const std::string& Runwright::SlotLayoutPath(int slot) {
    return LayoutPath(DeviceTypes[slot], DeviceUnitIds[slot], 0);
}

// ---------------------------------------------------------------- enumeration and identity

void Runwright::EnumerateDevices() {
    qvehid::HidDeviceRecord records[qvehid::MaxRecords] = {};
    std::uint32_t count = 0;
    const std::int32_t result = library_.HidEnumerate(qvehid::VendorId, records, &count);
    if (result != 0) {
        view_.setStatusText("Enumeration error: " + resultText(result));
        return;
    }
    // The record buffer holds 25; a library that claims more is not believed.
    count = std::min(count, qvehid::MaxRecords);

    int n = 0;
    for (std::uint32_t r = 0; r < count; ++r) {
        const qvehid::HidDeviceRecord& record = records[r];
        char usagePage[16];
        std::snprintf(usagePage, sizeof usagePage, "%04X", record.UsagePage);
        if (std::string(usagePage) != "000C" || record.ProductId == SkippedProductId)
            continue;
        const int type = deviceTypeForProduct(static_cast<int>(record.ProductId));
        if (type < 0)
            continue;
        // Slot-indexed tables downstream hold 25 devices; an index beyond them is not ours.
        if (record.DeviceIndex >= qvehid::MaxRecords)
            continue;

        const int productId = recordedProductId(static_cast<int>(record.ProductId));
        const std::uint32_t index = record.DeviceIndex;
        DeviceProductIds[n] = productId;
        DeviceIndexes[n] = static_cast<int>(index);
        DeviceTypes[n] = type;
        library_.HidOpen(index);

        qvehid::HidReportBuffer report{};
        tavlo::sleepMs(UidWaitMs);
        bool read = false;
        for (int attempt = 0; attempt < ReadAttempts && !read; ++attempt)
            read = library_.HidReadNew(index, &report) == 0;
        if (!read) {
            view_.setStatusText("Problem reading UID");
            report = qvehid::HidReportBuffer{};
        }
        // Unit IDs are 0..127 and index the layout paths; a larger byte is held at the top.
        DeviceUnitIds[n] = std::min<int>(report.bytes[unitIdByte(productId)], MaxUnitId);
        const int sb = switchByte(productId);
        DeviceSwitchBits[n] = sb > 0 ? (report.bytes[sb] >> 4) & 1 : 0;

        for (int k = 0; k < n; ++k)
            if (DeviceProductIds[k] == productId && DeviceUnitIds[k] == DeviceUnitIds[n]) {
                DuplicateMarks[n] = n;
                DuplicatesFound = true;
            }
        ++n;
    }

    std::vector<std::string> items;
    for (int s = 0; s < n; ++s)
        items.push_back(std::string(DeviceNames[DeviceTypes[s]]) +
                        "     ID:" + std::to_string(DeviceUnitIds[s]));
    DeviceCount = n;
    if (n == 0) {
        items.push_back("No Device Connected");
        LayoutPath(DeviceTypes[0], DeviceUnitIds[0], 0).clear();
    }
    view_.setDeviceItems(items);

    view_.setSelectedDevice(0);
    for (int s = 0; s < n; ++s)
        for (int m = 0; m < ApplicationCount; ++m) {
            const std::string value =
                win::getProfileString("Layouts",
                                      DeviceKey(DeviceProductIds[s], DeviceUnitIds[s]) +
                                          "Application" + std::to_string(m),
                                      "None", SettingsBufferSize, SettingsFile);
            LayoutPath(DeviceTypes[s], DeviceUnitIds[s], m) = value == "None" ? "" : value;
        }

    view_.setSelectedDevice(0);
    view_.setSelectedApplication(0);
    const int selected = std::clamp(view_.selectedDevice(), 0, SlotTables - 1);
    view_.setPathText(SlotLayoutPath(selected));
    view_.setStatusText(DeviceNames[DeviceTypes[selected]]);

    if (SamplesDisabled)
        return;
    int first = -1;
    for (int s = 0; s < n; ++s) {
        std::string& path = LayoutPath(DeviceTypes[s], DeviceUnitIds[s], 0);
        if (path.empty()) {
            path = SampleLayouts[DeviceTypes[s]];
            if (first < 0)
                first = s;
        }
    }
    if (first >= 0) {
        actions_.showMainWindow();
        view_.setSelectedDevice(first);
        view_.setPathText(SlotLayoutPath(first));
        actions_.clickEditLayout();
    }
}

void Runwright::ResetPlaybackState() {
    Playback.resetAll();
    LcdPads.Reset();
    DuplicateMarks.fill(-1);
    BlinkCount = 0;
    DuplicateAxisFound = false;
}

void Runwright::StartPolling() {
    if (DeviceCount == 0)
        view_.setStatusText("No Devices Detected");
    view_.clearDebugList();
    Playback.resetForPolling();
    DuplicateAxisFound = false;
    view_.setTimerEnabled(FormTimer::Poll, true);
    view_.setReadTimerCaption("Stop Read Timer");
}

void Runwright::Timer5Timer() {
    // The unit-ID dialog is modal and lets this timer fire again.
    if (inDuplicateCheck_)
        return;
    inDuplicateCheck_ = true;
    if (DuplicatesFound)
        ResolveDuplicateIds();
    view_.setTimerEnabled(FormTimer::DuplicateCheck, false);
    inDuplicateCheck_ = false;
}

void Runwright::ResolveDuplicateIds() {
    for (int i = 0; i < DeviceCount; ++i) {
        if (DuplicateMarks[i] == -1)
            continue;
        ReidentifySlot = i;
        view_.setTimerEnabled(FormTimer::Poll, false);
        actions_.showMainWindow();
        actions_.showUnitIdDialog();
        actions_.processMessages();
        EnumerateDevices();
        ReloadLayouts();
        StartPolling();
    }
}

// ---------------------------------------------------------------- layout loading

int Runwright::fileTypeFor(int productId, int header) const {
    // The Treadle of the first product id also takes ContactBox and Grid128 layouts; the other
    // reads the Treadle's.
    if (productId == qvbus::TreadleProductId && header >= Treadle && header <= Grid128)
        return Treadle;
    if (productId == qvbus::TreadlePedalsProductId && header == Treadle)
        return TreadlePedals;
    return header;
}

void Runwright::LoadLayouts() {
    loadAll(false);
}

void Runwright::ReloadLayouts() {
    if (!LayoutsLoaded)
        return;
    Layouts.clear();
    loadAll(true);
}

void Runwright::failLoad(int type, int unit, int application) {
    LayoutPath(type, unit, application).clear();
    view_.setPathText("");
    Layouts.clear();
    joyFlags_.clear();
}

bool Runwright::measureLayout(int device, int application, bool reload) {
    DeviceLayout& record = Layouts[device];
    const int type = DeviceTypes[device];
    const int unit = DeviceUnitIds[device];
    record.unitId = unit;
    record.deviceType = type;
    record.application = application;
    const std::string path = LayoutPath(type, unit, application);
    if (path.empty()) {
        record.keyCount = 0;
        return true;
    }
    CurrentLayoutPath = path;
    auto fail = [&] {
        failLoad(type, unit, application);
        if (reload)
            LayoutsLoaded = false;
        return false;
    };

    auto in = tavlo::TextReader::open(path);
    if (!in) {
        box("Error:  file not found.  No layout loaded.", true);
        return fail();
    }
    int header = 0;
    if (!tavlo::readInt(*in, header) || !tavlo::isDeviceType(header)) {
        box("Invalid device type, corrupt file", true);
        view_.setStatusText(reload ? "Invalid device type, corrupt file.  No layout loaded."
                                   : "Invalid device type, corrupt file. No layout loaded.");
        return fail();
    }
    if (fileTypeFor(DeviceProductIds[device], header) != type) {
        box(std::string("Wrong device type.  Please select a ") + DeviceNames[type] + " file.",
            true);
        view_.setStatusText("Wrong device type.  No layout loaded.");
        return fail();
    }
    int largest = 0;
    Record r;
    while (readRecord(*in, r))
        if (recordFits(r.key, r.layer))
            largest = std::max(largest, r.key);
    record.keyCount = largest + 1;
    return true;
}

bool Runwright::readLayout(int device, std::string& earlier, std::string& later) {
    DeviceLayout& record = Layouts[device];
    CurrentLayoutPath = LayoutPath(record.deviceType, record.unitId, record.application);
    auto in = tavlo::TextReader::open(CurrentLayoutPath);
    if (!in) {
        box("Error:  file not found", true);
        return false;
    }
    record.fileHeader = 0;
    tavlo::readInt(*in, record.fileHeader);
    record.disabledCodes.clear();
    Record r;
    while (readRecord(*in, r)) {
        // The file may have changed since it was measured; only the measured keys have room.
        if (!recordFits(r.key, r.layer) || r.key >= record.keyCount)
            continue;
        KeyEntry& entry = record.keys[r.key];
        entry.key = r.key;
        entry.inFile[r.layer] = true;
        record.disabledCodes.erase({r.key, r.layer});
        _LayerNo& layer = entry.layers[r.layer];
        layer.FunctionType = r.functionType;
        layer.Caption = r.caption;
        layer.AutoRepeat = r.autoRepeat;
        layer.Param = r.param;
        layer.TimeDelays = r.timeDelays;
        layer.Codes = r.codes;

        for (int axis = 0; axis < static_cast<int>(axisCodes().size()); ++axis) {
            if (layer.Codes != axisCodes()[axis])
                continue;
            joyFlags_[device].axes[axis] = true;
            joyFlags_[device].path = CurrentLayoutPath;
            for (int k = 0; k < device; ++k)
                if (joyFlags_[k].axes[axis]) {
                    record.disabledCodes[{r.key, r.layer}] = r.codes;
                    layer.Codes.clear();
                    earlier = joyFlags_[k].path;
                    later = CurrentLayoutPath;
                    DuplicateAxisFound = true;
                }
            break;
        }
    }
    return true;
}

void Runwright::loadAll(bool reload) {
    const int count = DeviceCount;
    if (count == 0) {
        Layouts.clear();
        view_.setStatusText("No Devices Detected");
        if (reload)
            LayoutsLoaded = false;
        return;
    }
    Layouts.assign(static_cast<std::size_t>(count), DeviceLayout{});
    joyFlags_.assign(static_cast<std::size_t>(count), _JoyFlag{});

    for (int i = 0; i < count; ++i)
        for (int j = 0; j < ApplicationCount; ++j)
            if (!measureLayout(i, j, reload))
                return;

    for (DeviceLayout& record : Layouts)
        record.keys.assign(static_cast<std::size_t>(record.keyCount), KeyEntry{});

    for (_JoyFlag& flag : joyFlags_)
        flag.axes.fill(false);
    DuplicateAxisFound = false;

    std::string earlier, later;
    for (int i = 0; i < count; ++i)
        if (Layouts[i].keyCount != 0 && !readLayout(i, earlier, later))
            return;

    LayoutsLoaded = true;
    if (DuplicateAxisFound)
        box("Error: Duplicate Joystick axis. The duplicate axis was disabled in layout " + later +
                ". A previous assignment was detected in " + earlier,
            true);
}

void Runwright::LoadLayout1Click() {
    const std::string remembered = CurrentLayoutPath;
    const int selected = std::clamp(view_.selectedDevice(), 0, SlotTables - 1);
    const int type = DeviceTypes[selected];

    vcl::FileDialogRequest request;
    request.filter = tavlo::LayoutFileFilter;
    request.filterIndex = DeviceFilterIndex[type];
    request.initialDir = std::filesystem::path(CurrentLayoutPath).parent_path().string();
    const auto chosen = vcl::services().openDialog(request);
    if (!chosen)
        return;
    CurrentLayoutPath = chosen->path;

    auto in = tavlo::TextReader::open(CurrentLayoutPath);
    if (!in) {
        box("Error:  file not found.", true);
        CurrentLayoutPath = remembered;
        return;
    }
    int header = 0;
    // Type 12, which only files know, is taken for a damaged file here.
    if (!tavlo::readInt(*in, header) || header < NoDevice || header > Lcd) {
        box("Invalid device type, corrupt file", false);
        CurrentLayoutPath = remembered;
        return;
    }
    view_.setStatusText(DeviceNames[header]);
    if (fileTypeFor(DeviceProductIds[selected], header) != type) {
        box(std::string("Wrong device type.  Please select a ") + DeviceNames[type] + " file.",
            false);
        view_.setStatusText("");
        CurrentLayoutPath = remembered;
        return;
    }
    view_.setEditLayoutEnabled(true);
    view_.setPathText(CurrentLayoutPath, true);
    LayoutPath(type, DeviceUnitIds[selected], view_.selectedApplication()) = CurrentLayoutPath;
    view_.setTimerEnabled(FormTimer::Poll, false);
    if (LayoutsLoaded)
        ReloadLayouts();
    else
        LoadLayouts();
    library_.HidClearInput(static_cast<std::uint32_t>(DeviceIndexes[selected]));
    StartPolling();
}

// ---------------------------------------------------------------- layers, backlight and LEDs

qvehid::HidReportBuffer Runwright::LedReport(int deviceType, int layer, int backlight) {
    qvehid::HidReportBuffer report{};
    auto& b = report.bytes;
    const bool lit = backlight == 1;
    if (deviceType == Row16) {
        // Bit 0x20 stays set; the backlight has bytes 5 to 7 of its own.
        if (layer == 0 || layer == 1)
            b[8] = layer == 0 ? 0x60 : 0xA0;
        if (lit)
            b[5] = b[6] = b[7] = 0xFF;
    } else if (deviceType == Lcd) {
        b[1] = 0x94;
        if (lit)
            b[2] = b[3] = 0xFF;
    } else if ((layer == 0 || layer == 1) && (backlight == 0 || backlight == 1)) {
        b[8] = static_cast<std::uint8_t>((layer == 0 ? 0x40 : 0x80) | (lit ? 0x20 : 0));
    }
    return report;
}

void Runwright::writeLed(int slot, const qvehid::HidReportBuffer& report, const char* site) {
    const std::int32_t result =
        library_.HidWrite(static_cast<std::uint32_t>(DeviceIndexes[slot]), &report);
    if (result != 0)
        view_.setStatusText(site + resultText(result));
}

void Runwright::SendLedState(int slot, int layer) {
    if (slot < 0 || slot >= SlotTables)
        return;
    writeLed(slot, LedReport(DeviceTypes[slot], layer, BackLightOn[slot]),
             "Write failed #4, error: ");
}

void Runwright::SendBacklightState(int slot, int on) {
    if (slot < 0 || slot >= SlotTables)
        return;
    writeLed(slot, LedReport(DeviceTypes[slot], CurrentLayer[slot], on),
             "Write failed #5, error: ");
    view_.setBacklightChecked(on == 1);
}

bool Runwright::DispatchLayerCode(int slot, int code, bool release) {
    if (slot < 0 || slot >= SlotTables)
        return false;
    int& layer = CurrentLayer[slot];
    int& backlight = BackLightOn[slot];
    if (release) {
        if (code == step::LayerMomentary) {
            layer = toggled(layer);
            SendLedState(slot, layer);
            return true;
        }
        if (code == step::BacklightMomentary) {
            backlight = toggled(backlight);
            SendBacklightState(slot, backlight);
            return true;
        }
        return false;
    }
    switch (code) {
    case step::LayerToggle:
    case step::LayerMomentary:
        layer = toggled(layer);
        SendLedState(slot, layer);
        return true;
    case step::LayerGreen:
    case step::LayerRed:
        layer = code == step::LayerGreen ? 0 : 1;
        SendLedState(slot, layer);
        return true;
    case step::BacklightMomentary:
    case step::BacklightToggle:
        backlight = toggled(backlight);
        SendBacklightState(slot, backlight);
        return true;
    case step::BacklightOn:
    case step::BacklightOff:
        backlight = code == step::BacklightOn ? 1 : 0;
        SendBacklightState(slot, backlight);
        return true;
    default:
        return false;
    }
}

void Runwright::BacklightingOn1Click() {
    const int s = view_.selectedDevice();
    if (s < 0 || s >= SlotTables)
        return;
    BackLightOn[s] = BackLightOn[s] == 1 ? 0 : 1;
    view_.setBacklightChecked(BackLightOn[s] == 1);
    SendLedState(s, CurrentLayer[s] == 0 ? 0 : 1);
}

void Runwright::IndicateDevice1Click() {
    BlinkCount = 0;
    view_.setTimerEnabled(FormTimer::Blink, true);
}

void Runwright::Timer2Timer() {
    const int s = view_.selectedDevice();
    if (s < 0 || s >= SlotTables)
        return;
    qvehid::HidReportBuffer lit{}, dark{};
    if (DeviceTypes[s] == Lcd) {
        lit = LedReport(Lcd, 0, 1);
        dark = LedReport(Lcd, 0, 0);
    } else {
        // The blink shows layer and backlight in byte 8 on every other type, the Row16 too.
        lit = LedReport(Pad20, CurrentLayer[s], BackLightOn[s]);
    }
    if (BlinkCount >= BlinkFrames) {
        SendLedState(s, CurrentLayer[s] == 0 ? 0 : 1);
        view_.setTimerEnabled(FormTimer::Blink, false);
        return;
    }
    const qvehid::HidReportBuffer& frame = BlinkCount % 2 == 0 ? lit : dark;
    const std::int32_t result =
        library_.HidWrite(static_cast<std::uint32_t>(DeviceIndexes[s]), &frame);
    BlinkCount += 1;
    if (result != 0)
        view_.setStatusText("Write failed #7, error: " + resultText(result));
}

} // namespace manager

// Loading the layouts assigned to the devices, and picking one for the selected device.

#include "manager/runwright_core.h"

#include "qvbus/public.h"
#include "tavlo/device_types.h"
#include "tavlo/step_codes.h"
#include "tavlo/text_reader.h"
#include "vcl/services.h"

#include <algorithm>
#include <string>

namespace manager {

namespace {

// Open-dialog filter entry by device type; the pedal Treadle gets the first entry.
constexpr std::array<int, tavlo::DeviceTypeCount> DeviceFilterIndex = {0, 1, 2, 3, 4, 5, 6,
                                                                       7, 8, 0, 0, 9, 1};

// The code strings of a key that drives a joystick axis, X to slider: the axis's code alone.
const std::array<std::string, 5>& axisCodes() {
    // Built on first use; each entry is the decimal text of one axis step code, compared against a
    // key's whole code string.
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
    // A record is three integers, a quoted caption, three more integers and a quoted code string;
    // only the first three numbers decide whether a record was read, and the later numbers start
    // at zero.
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

} // namespace

// Example: a ContactBox file loads on a Treadle of the first product id as a Treadle layout, and a
// Treadle file on the pedal Treadle counts as TreadlePedals; any other header must equal the
// device's type.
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

// Skipped until a load has succeeded; a failed reload sets LayoutsLoaded false, so later calls do
// nothing until LoadLayouts succeeds.
void Runwright::ReloadLayouts() {
    if (!LayoutsLoaded)
        return;
    Layouts.clear();
    loadAll(true);
}

// Clears the failing path so it is not opened again, and drops every device's layout and axis
// flags, not only this one.
void Runwright::failLoad(int type, int unit, int application) {
    LayoutPath(type, unit, application).clear();
    view_.setPathText("");
    Layouts.clear();
    joyFlags_.clear();
}

// First pass: checks the header and sizes the keys as the largest fitting key number plus one, so
// keys 5 and 120 give 121 and a file with no records still gives 1. An empty path succeeds with no
// keys. Every application writes the same record, so after loadAll's loop it holds the last
// application's values.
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

// Second pass: reopens the path of the application the measuring pass left in the record and fills
// the key entries loadAll sized; the header is read again but not checked.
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
        // A later record for the same key and layer lifts an earlier disabling before its own axis
        // check runs.
        record.disabledCodes.erase({r.key, r.layer});
        _LayerNo& layer = entry.layers[r.layer];
        layer.FunctionType = r.functionType;
        layer.Caption = r.caption;
        layer.AutoRepeat = r.autoRepeat;
        layer.Param = r.param;
        layer.TimeDelays = r.timeDelays;
        layer.Codes = r.codes;

        // A layer whose codes are exactly one axis code claims that axis for this device; if a
        // device earlier in slot order already holds it, the codes move to disabledCodes and are
        // cleared, so the first device keeps the axis. Keys of one device may share an axis.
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

// Measures every device and application before sizing any key array, then reads; a failure in
// either pass returns early without setting LayoutsLoaded.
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

    // Each duplicate overwrites these, so the message names only the last pair found.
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
    // Every failure below restores this path, so a rejected file changes nothing.
    const std::string remembered = CurrentLayoutPath;
    const int selected = std::clamp(view_.selectedDevice(), 0, SlotTables - 1);
    const int type = DeviceTypes[selected];

    vcl::FileDialogRequest request;
    request.filter = tavlo::LayoutFileFilter;
    request.filterIndex = DeviceFilterIndex[type];
    // The dialog opens in the folder of the file last used.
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
    // The file's type name shows before the device check; a mismatch clears it again.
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
    // The file goes to the selected device's selected application, then all layouts reload with
    // polling stopped, and the device's queued input is cleared before polling restarts.
    LayoutPath(type, DeviceUnitIds[selected], view_.selectedApplication()) = CurrentLayoutPath;
    view_.setTimerEnabled(FormTimer::Poll, false);
    if (LayoutsLoaded)
        ReloadLayouts();
    else
        LoadLayouts();
    library_.HidClearInput(static_cast<std::uint32_t>(DeviceIndexes[selected]));
    StartPolling();
}

} // namespace manager

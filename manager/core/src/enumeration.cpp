// Finding the devices and their unit IDs, and starting to poll them.

#include "manager/runwright_core.h"

#include "status_text.h"

#include "tavlo/clock.h"
#include "win/profile.h"

#include <algorithm>
#include <cstdio>

namespace manager {

namespace {

constexpr int ReadAttempts = 41;
constexpr int UidWaitMs = 1500;
constexpr int SettingsBufferSize = 1000;
constexpr const char* SettingsFile = "Runwright.ini";
// A product id of our vendor that never gets a slot.
constexpr std::uint32_t SkippedProductId = 0x25;

} // namespace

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
    // The key states start again from idle: a key held now is never seen released, so what it
    // holds is let go first. The bus driver lifts keyboard and mouse keys by itself after a
    // second; a joystick button or axis would stay down for good.
    actions_.releaseAllOutput();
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

} // namespace manager

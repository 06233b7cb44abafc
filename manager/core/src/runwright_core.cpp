// The manager's core and its layout paths by device type, unit ID and application. Finding the
// devices, loading their layouts and driving their LEDs have sources of their own
// (enumeration.cpp, layout_loading.cpp, leds.cpp).

#include "manager/runwright_core.h"

#include "win/system.h"

#include <algorithm>

namespace manager {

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

} // namespace manager

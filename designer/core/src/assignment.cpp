/*
 * Records in the settings file which unit of a device a layout is assigned to, and tells the
 * layout manager about it. A "Devices" entry marks a unit as known for a device type, and a unit's
 * "Layouts" entry holds the layout's file name. A missing entry reads as "None". AssignToDevice
 * makes sure the layout is saved, picks a unit and asks before replacing another layout. It then
 * writes the entry and notifies the manager, or starts Runwright.exe when no manager took the
 * notice. NotifyOrOfferAssignment only notifies when the file is already assigned, and otherwise
 * offers to assign it.
 */
#include "designer/assignment.h"

#include "designer/catalogue.h"
#include "designer/layout_file.h"
#include "designer/recent_files.h"
#include "tavlo/runwright_ini.h"
#include "vcl/services.h"
#include "win/profile.h"

#include <algorithm>

namespace designer {

namespace {

constexpr std::size_t SettingsBuffer = 1000;
// Returned for a missing entry, so comparing against it tells whether an entry exists at all.
constexpr const char* NoEntry = "None";

std::string readEntry(const char* section, const std::string& key) {
    return win::getProfileString(section, key, NoEntry, SettingsBuffer, tavlo::SettingsFileName);
}

std::string layoutKey(int deviceType, int unit) {
    return DeviceKey(deviceType, unit) + "Application0";
}

// Only ASCII letters are raised; names are compared in this form rather than through a locale.
std::string upperCased(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The section must be mapped in the settings registry first; when mapping fails nothing is
// written, and false stops the assignment.
bool writeLayoutEntry(const Document& doc, int unit, tavlo::SettingsRegistry& registry) {
    if (!tavlo::MapSettingsSection("Layouts", registry))
        return false;
    win::writeProfileString("Layouts", layoutKey(doc.DeviceType, unit), doc.FileName,
                            tavlo::SettingsFileName);
    return true;
}

} // namespace

void KnownUnitList::clear() {
    count = 0;
    units.fill(-1);
}

std::string DeviceKey(int deviceType, int unit) {
    const int pid = isDeviceType(deviceType) ? DevicePids[static_cast<std::size_t>(deviceType)] : 0;
    return tavlo::DeviceKey(pid, unit);
}

KnownUnitList ScanKnownUnits(int deviceType) {
    KnownUnitList known;
    // Units are collected in ascending order without gaps, so units[0..count) holds only units
    // that have a "Devices" entry.
    for (int u = 0; u < AssignUnits; ++u)
        if (readEntry("Devices", DeviceKey(deviceType, u)) != NoEntry)
            known.units[static_cast<std::size_t>(known.count++)] = u;
    return known;
}

int FindAssignedUnit(int deviceType, const std::string& fileName) {
    const std::string wanted = upperCased(trimmed(fileName));
    // Names match after trimming and upper-casing, so "pad.qz1 " finds "PAD.QZ1"; the lowest
    // matching unit wins.
    for (int u = 0; u < AssignedScanUnits; ++u)
        if (upperCased(trimmed(readEntry("Layouts", layoutKey(deviceType, u)))) == wanted)
            return u;
    return -1;
}

bool StartProgram(const std::string& exeDir, const std::string& program,
                  const std::string& parameters, AssignHost& host) {
    // A ShellOpen result above 32 counts as started, as with ShellExecute; any other result shows
    // the error box.
    if (host.ShellOpen(exeDir + "/" + program, parameters) > 32)
        return true;
    vcl::messageBox("Error:  " + program + " not found in default directory " + exeDir,
                    ProgramCaption);
    return false;
}

void AssignToDevice(Document& doc, const std::string& exeDir, KnownUnitList& known,
                    AssignHost& host, tavlo::SettingsRegistry& registry) {
    // A layout that was never written has no path to assign.
    if (doc.FileName.find("Untitled") != std::string::npos) {
        host.RunSaveAs();
        if (!doc.SaveAsDone)
            return;
    } else {
        doc.SaveAsDone = true;
    }
    if (doc.Modified) {
        switch (vcl::messageBox("Do you want to save the changes you made? Changes must be saved "
                                "in order to use them with Runwright.",
                                ProgramCaption, vcl::Buttons::YesNoCancel, vcl::Icon::Question)) {
        case vcl::IDYES:
            host.RunSave();
            // The manager would load the file as it was before the changes the user meant to
            // hand it.
            if (doc.Modified)
                return;
            break;
        case vcl::IDNO:
            break;
        default:
            return;
        }
    }
    vcl::HourGlass hourGlass;

    // The scan is handed back through `known`, so the caller sees the units that were found.
    known = ScanKnownUnits(doc.DeviceType);
    int unit = 0;
    if (known.count == 0) {
        // With no known unit, unit 0 is registered under "Devices" with the device's name (type
        // 0's name for an unknown type) and is then used.
        if (!tavlo::MapSettingsSection("Devices", registry))
            return;
        win::writeProfileString("Devices", DeviceKey(doc.DeviceType, 0),
                                DeviceNames[static_cast<std::size_t>(
                                    isDeviceType(doc.DeviceType) ? doc.DeviceType : 0)],
                                tavlo::SettingsFileName);
    } else if (known.count == 1) {
        unit = known.units[0];
    } else {
        unit = host.ChooseUnit();
        // A negative choice cancels the assignment.
        if (unit < 0)
            return;
    }

    const std::string assigned = readEntry("Layouts", layoutKey(doc.DeviceType, unit));
    // The names are compared trimmed but with case; only a different file asks before it is
    // overwritten.
    if (assigned != NoEntry && trimmed(assigned) != trimmed(doc.FileName)) {
        if (vcl::messageBox("A layout has already been assigned to this device.\nWould you like "
                            "to overwrite it with this one?",
                            ProgramCaption, vcl::Buttons::OKCancel,
                            vcl::Icon::Question) != vcl::IDOK)
            return;
    }
    if (!writeLayoutEntry(doc, unit, registry))
        return;

    if (!host.NotifyManager())
        StartProgram(exeDir, "Runwright.exe", "", host);
}

void NotifyOrOfferAssignment(Document& doc, const std::string& exeDir, KnownUnitList& known,
                             AssignHost& host) {
    // An untitled name, in any case, has no saved file to hand over.
    if (upperCased(trimmed(doc.FileName)).find("UNTITLED") != std::string::npos)
        return;
    if (FindAssignedUnit(doc.DeviceType, doc.FileName) >= 0) {
        // Only a running manager hears of it; none is started.
        host.NotifyManager();
        return;
    }
    if (vcl::messageBox("Layout not currently assigned to a device. Would you like to assign it "
                        "now?",
                        ProgramCaption, vcl::Buttons::YesNo, vcl::Icon::Question) == vcl::IDYES)
        AssignToDevice(doc, exeDir, known, host);
}

} // namespace designer

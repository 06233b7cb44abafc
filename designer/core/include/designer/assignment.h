#pragma once

// Assigning a layout to a device: the layout's path goes into the manager's settings
// (Runwright.ini's [Devices] and [Layouts] sections) for one unit of its device type, and a
// running manager is told to reload. Also the starts of the family's other programs and the
// close check's notice to the manager.

#include "designer/document.h"
#include "tavlo/runwright_ini.h"

#include <array>
#include <cstdint>
#include <string>

namespace designer {

// Assign to Device looks for units 0..127; the close check for a layout's unit in 0..255.
constexpr int AssignUnits = 128;
constexpr int AssignedScanUnits = 256;

// `KnownUnits`: the units of the layout's device type that [Devices] names, in unit order; the
// places after the count hold -1.
struct KnownUnitList {
    int count = 0;
    std::array<int, AssignUnits> units;

    KnownUnitList() { clear(); }
    void clear();
};

// The settings' name of unit `unit` of the designer's device type: "PID" + DevicePids + "ID" +
// unit.
std::string DeviceKey(int deviceType, int unit);

// The units of `deviceType` that [Devices] knows.
KnownUnitList ScanKnownUnits(int deviceType);

// The first unit in 0..255 whose [Layouts] entry names `fileName`, letter case and blanks
// around aside; -1 when none does.
int FindAssignedUnit(int deviceType, const std::string& fileName);

// What the commands reach outside the document.
class AssignHost {
public:
    virtual ~AssignHost() = default;
    // The main window's Save As and Save commands.
    virtual void RunSaveAs() = 0;
    virtual void RunSave() = 0;
    // TFrmDuplicateDev, modally, over the known units: the unit chosen, or -1.
    virtual int ChooseUnit() = 0;
    // Sends the assign message to the top-level window titled "Tavlo Runwright", waits for it to
    // be handled and lets the designer's own pending messages run; false when no such window.
    virtual bool NotifyManager() = 0;
    // The shell's "open" on a file with a normal window; above 32 is success.
    virtual std::intptr_t ShellOpen(const std::string& file, const std::string& parameters) = 0;
};

// File > Assign to Device, on the document's layout. `known` is refilled.
void AssignToDevice(Document& doc, const std::string& exeDir, KnownUnitList& known,
                    AssignHost& host,
                    tavlo::SettingsRegistry& registry = tavlo::plainSettingsRegistry());

// Starts `program` ("Runwright.exe", "Tagsmith.exe") of the designer's folder through the shell;
// a failure shows "Error:  <program> not found in default directory <exeDir>".
bool StartProgram(const std::string& exeDir, const std::string& program,
                  const std::string& parameters, AssignHost& host);

// The close check's last steps on a saved layout: a running manager is told again when a device
// has the layout, else the assignment is offered.
void NotifyOrOfferAssignment(Document& doc, const std::string& exeDir, KnownUnitList& known,
                             AssignHost& host);

} // namespace designer

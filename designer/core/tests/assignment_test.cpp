// Assigning a layout to a device in the manager's settings, and the close check's notice.

#include "designer/assignment.h"
#include "designer/document.h"
#include "tavlo/testing/runwright_ini.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/scripted_services.h"
#include "win/profile.h"

#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace designer;
using tavlo::testing::settingsSection;
using Entries = std::map<std::string, std::string>;

namespace {

// The window's side of the commands: what Save As and Save do, the unit the dialog gives, and
// whether a manager runs.
class FakeHost final : public AssignHost {
public:
    // The host writes into the same Document the test hands to the command, so the command sees a
    // scripted Save As or Save in the document's fields.
    explicit FakeHost(Document& doc) : doc_(&doc) {}

    // Whether a value is set decides SaveAsDone; when one is set, Save As also renames the
    // document and clears Modified, as a real save would.
    std::optional<std::string> saveAsPath; // nothing: the dialog is cancelled
    // A failed Save leaves Modified set, and the table expects that to stop the assignment.
    bool saveFails = false;
    // Returned by the unit picker: -1 means it was cancelled, any other value is the unit chosen,
    // such as 127.
    int chosenUnit = -1;
    // What NotifyManager reports; false makes the assignment try to start the manager through
    // ShellOpen.
    bool managerRunning = true;
    // StartProgram counts a result above 32 as a start, so 42 succeeds and a case sets 2 to make
    // the start fail.
    std::intptr_t shellResult = 42;
    // Each callback's name in call order, compared whole with each case's expected calls.
    std::vector<std::string> calls;

    // Back to a manager that runs and dialogs that have not been scripted.
    void reset() {
        // Restores the defaults the fields start with, so every table case begins from the same
        // host.
        saveAsPath.reset();
        saveFails = false;
        chosenUnit = -1;
        managerRunning = true;
        shellResult = 42;
        calls.clear();
    }

    void RunSaveAs() override {
        calls.push_back("save as");
        // SaveAsDone is set on both paths, so a cancelled dialog also overwrites an earlier
        // success.
        doc_->SaveAsDone = saveAsPath.has_value();
        if (saveAsPath) {
            doc_->FileName = *saveAsPath;
            doc_->Modified = false;
        }
    }
    void RunSave() override {
        calls.push_back("save");
        if (!saveFails)
            doc_->Modified = false;
    }
    int ChooseUnit() override {
        calls.push_back("choose");
        return chosenUnit;
    }
    bool NotifyManager() override {
        calls.push_back("notify");
        return managerRunning;
    }
    // File and parameters are joined with "|" so a case can check both, for example "shell
    // /opt/tavlo/Runwright.exe|" for a start with no parameters.
    std::intptr_t ShellOpen(const std::string& file, const std::string& parameters) override {
        calls.push_back("shell " + file + "|" + parameters);
        return shellResult;
    }

private:
    // Not owned. doc is declared before host in the fixture, so the document outlives the host.
    Document* doc_;
};

// Each test gets a temporary folder, and both settings locations point into it, so writes never
// leave it; message boxes go to the scripted ui.
class AssignmentTest : public ::testing::Test {
protected:
    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "registry.sqlite3").string()};
    tavlo::testing::ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
    vcl::ScriptedServices ui;
    // Declared after ui, so ui is built before scope and destroyed after it.
    vcl::ScopedServices scope{ui};
    Document doc;
    FakeHost host{doc};
    // Passed to every command, which rewrites it with the units it finds.
    KnownUnitList known;

    // ASSERT_TRUE in a helper returns only from the helper, so a failed store lets the test go on
    // and fail later at the settings checks.
    static void store(const char* section, const Entries& entries) {
        ASSERT_TRUE(tavlo::testing::storeSettings(section, entries));
    }
    // Runs before every table case, because the fixture is built only once per TEST_F.
    void reset() {
        win::RegKey hklm;
        hklm.open(win::Hive::LocalMachine, "", false);
        // Deleting the whole SOFTWARE tree removes the settings written by the previous case.
        hklm.deleteKey("SOFTWARE");
        ui.clear();
        doc = Document();
        host.reset();
        known.units.fill(7); // whatever an earlier command left
        // Both fields hold stale values, so a command that fails to rescan shows up as 7s or a
        // count of 3.
        known.count = 3;
    }
};

// Asked when the document has unsaved changes; Yes saves, No assigns the file as it is on disk,
// and Cancel ends the command.
const char* const SaveFirst = "Do you want to save the changes you made? Changes must be saved in "
                              "order to use them with Runwright.";
// Asked only when the unit already holds a different path; IDOK writes the new path and IDCANCEL
// keeps the old one.
const char* const Overwrite =
    "A layout has already been assigned to this device.\nWould you like to overwrite it with this "
    "one?";

// The document's default device type gives keys under PID641, and one of its units gets the layout
// in Application0 of [Layouts].
TEST_F(AssignmentTest, AssignsThePathToOneUnitOfTheDeviceType) {
    const std::string path = "/layouts/pad.qz1";
    struct Case {
        const char* name;
        // An empty map means the section is not stored at all.
        Entries devices, layouts; // before
        std::string fileName;
        bool modified;
        std::vector<int> answers;
        // Runs before the answers are queued and the command starts, to change the host's defaults
        // for one case.
        std::function<void(FakeHost&)> script;
        std::vector<std::string> texts;
        Entries devicesAfter, layoutsAfter;
        std::vector<std::string> calls;
    };
    // Leaves the host's defaults: a manager that runs and dialogs that have not been scripted.
    const auto running = [](FakeHost&) {};
    // The picker is asked only when two or more units are known. A stored path compares equal
    // after trimming blanks but not across letter case, and "Untitled.qz1" goes through Save As
    // instead of the save question.
    const std::vector<Case> cases = {
        {"no unit known: unit 0 is named in [Devices]",
         {},
         {},
         path,
         false,
         {},
         running,
         {},
         {{"PID641ID0", "Pad20"}},
         {{"PID641ID0Application0", path}},
         {"notify"}},
        {"one unit known",
         {{"PID641ID3", "Pad20"}, {"PID657ID1", "Bank58"}},
         {},
         path,
         false,
         {},
         running,
         {},
         {{"PID641ID3", "Pad20"}, {"PID657ID1", "Bank58"}},
         {{"PID641ID3Application0", path}},
         {"notify"}},
        {"several units: the one picked",
         {{"PID641ID0", "Pad20"}, {"PID641ID127", "Pad20"}},
         {},
         path,
         false,
         {},
         [](FakeHost& h) { h.chosenUnit = 127; },
         {},
         {{"PID641ID0", "Pad20"}, {"PID641ID127", "Pad20"}},
         {{"PID641ID127Application0", path}},
         {"choose", "notify"}},
        {"several units: the picker cancelled",
         {{"PID641ID0", "Pad20"}, {"PID641ID5", "Pad20"}},
         {},
         path,
         false,
         {},
         [](FakeHost& h) { h.chosenUnit = -1; },
         {},
         {{"PID641ID0", "Pad20"}, {"PID641ID5", "Pad20"}},
         {},
         {"choose"}},
        {"the same path again, blanks around it",
         {{"PID641ID2", "Pad20"}},
         {{"PID641ID2Application0", "  " + path + " "}},
         path,
         false,
         {},
         running,
         {},
         {{"PID641ID2", "Pad20"}},
         {{"PID641ID2Application0", path}},
         {"notify"}},
        {"another path, overwritten",
         {{"PID641ID2", "Pad20"}},
         {{"PID641ID2Application0", "/layouts/old.qz1"}},
         path,
         false,
         {vcl::IDOK},
         running,
         {Overwrite},
         {{"PID641ID2", "Pad20"}},
         {{"PID641ID2Application0", path}},
         {"notify"}},
        {"another path, kept",
         {{"PID641ID2", "Pad20"}},
         {{"PID641ID2Application0", "/layouts/old.qz1"}},
         path,
         false,
         {vcl::IDCANCEL},
         running,
         {Overwrite},
         {{"PID641ID2", "Pad20"}},
         {{"PID641ID2Application0", "/layouts/old.qz1"}},
         {}},
        {"a path differing in letter case is another path",
         {{"PID641ID2", "Pad20"}},
         {{"PID641ID2Application0", "/LAYOUTS/PAD.QZ1"}},
         path,
         false,
         {vcl::IDCANCEL},
         running,
         {Overwrite},
         {{"PID641ID2", "Pad20"}},
         {{"PID641ID2Application0", "/LAYOUTS/PAD.QZ1"}},
         {}},
        {"no manager running: it is started",
         {},
         {},
         path,
         false,
         {},
         [](FakeHost& h) { h.managerRunning = false; },
         {},
         {{"PID641ID0", "Pad20"}},
         {{"PID641ID0Application0", path}},
         {"notify", "shell /opt/tavlo/Runwright.exe|"}},
        {"no manager to start",
         {},
         {},
         path,
         false,
         {},
         [](FakeHost& h) {
             // No running manager, so the command tries to start Runwright.exe from the folder it
             // is given.
             h.managerRunning = false;
             // 2 is at or below 32, so the start fails and its message is shown, though both
             // sections were already written.
             h.shellResult = 2;
         },
         {"Error:  Runwright.exe not found in default directory /opt/tavlo"},
         {{"PID641ID0", "Pad20"}},
         {{"PID641ID0Application0", path}},
         {"notify", "shell /opt/tavlo/Runwright.exe|"}},
        {"untitled, Save As cancelled",
         {},
         {},
         "Untitled.qz1",
         true,
         {},
         [](FakeHost& h) { h.saveAsPath.reset(); },
         {},
         {},
         {},
         {"save as"}},
        {"untitled, saved as a file first",
         {},
         {},
         "Untitled.qz1",
         true,
         {},
         [&](FakeHost& h) { h.saveAsPath = path; },
         {},
         {{"PID641ID0", "Pad20"}},
         {{"PID641ID0Application0", path}},
         {"save as", "notify"}},
        {"changes saved first",
         {},
         {},
         path,
         true,
         {vcl::IDYES},
         running,
         {SaveFirst},
         {{"PID641ID0", "Pad20"}},
         {{"PID641ID0Application0", path}},
         {"save", "notify"}},
        {"a save that failed assigns nothing",
         {},
         {},
         path,
         true,
         {vcl::IDYES},
         [](FakeHost& h) { h.saveFails = true; },
         {SaveFirst},
         {},
         {},
         {"save"}},
        {"changes not saved: the file as it is",
         {},
         {},
         path,
         true,
         {vcl::IDNO},
         running,
         {SaveFirst},
         {{"PID641ID0", "Pad20"}},
         {{"PID641ID0Application0", path}},
         {"notify"}},
        {"Cancel in the save question",
         {},
         {},
         path,
         true,
         {vcl::IDCANCEL},
         running,
         {SaveFirst},
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (!c.devices.empty())
            store("Devices", c.devices);
        if (!c.layouts.empty())
            store("Layouts", c.layouts);
        doc.FileName = c.fileName;
        doc.Modified = c.modified;
        // The script runs after reset() and before the command, so it overrides only this case's
        // host.
        c.script(host);
        // Message boxes take the queued answers in order; a case queues one answer for each box it
        // expects.
        for (int a : c.answers)
            ui.queueAnswer(a);
        // The folder argument is where the manager is started from, as the expected shell calls
        // show.
        AssignToDevice(doc, "/opt/tavlo", known, host);
        EXPECT_EQ(ui.texts(), c.texts);
        // Every box the assignment shows carries this caption, unlike the settings errors further
        // down.
        for (const auto& caption : ui.captions())
            EXPECT_EQ(caption, "Tavlo Plotwell");
        EXPECT_EQ(settingsSection("Devices"), c.devicesAfter);
        EXPECT_EQ(settingsSection("Layouts"), c.layoutsAfter);
        EXPECT_EQ(host.calls, c.calls);
        // Every path, including cancels and failures, must leave the cursor at its default.
        EXPECT_EQ(ui.cursor(), vcl::Cursor::Default);
        // The document itself is not touched beyond its saves.
        EXPECT_EQ(doc.DeviceType, 1);
    }
}

// Three units of the default type are stored out of order, plus one unit of another type; the
// picker returns 2.
TEST_F(AssignmentTest, KnownUnitsListTheTypesUnitsInOrder) {
    reset();
    // Stored as 9 then 2, but the scan is expected to list them as 2 then 9.
    store("Devices", {{"PID641ID9", "Pad20"},
                      {"PID641ID2", "Pad20"},
                      {"PID641ID128", "Pad20"}, // beyond the units looked at
                      {"PID657ID4", "Bank58"}});
    host.chosenUnit = 2;
    doc.FileName = "/l/a.qz1";
    AssignToDevice(doc, "/opt/tavlo", known, host);
    // PID641ID128 is left out, as the units looked at stop at 127, and the Bank58 belongs to
    // another type.
    EXPECT_EQ(known.count, 2);
    EXPECT_EQ(known.units[0], 2);
    EXPECT_EQ(known.units[1], 9);
    // The slots after the count must be -1, overwriting the 7s left by reset().
    for (std::size_t i = 2; i < known.units.size(); ++i)
        EXPECT_EQ(known.units[i], -1) << i;
    // The Bank58 of another layout type.
    doc.DeviceType = 2;
    // ScanKnownUnits finds only PID657ID4 for type 2.
    EXPECT_EQ(ScanKnownUnits(2).count, 1);
    // DeviceKey builds a [Devices] key from a device type and a unit.
    EXPECT_EQ(DeviceKey(11, 3), "PID769ID3");
}

// FailingRegistry makes the open of a named key, or the write of a named value, fail; an empty
// string fails nothing.
TEST_F(AssignmentTest, EachSettingsFailureEndsTheCommandWithItsMessage) {
    struct Case {
        const char* failOpen;
        const char* failValue;
        bool unitKnown;
        const char* message;
        Entries devicesAfter;
    };
    // One case for each step that can fail. Each failure shows exactly one message and stops
    // before the manager is notified.
    const Case cases[] = {
        {tavlo::IniMappingKey, "", false, "Error in creating Runwright.ini key", {}},
        {"", "Devices", false, "Error in setting Devices value", {}},
        {tavlo::RunwrightKey, "", false, "Error in creating Runwright key", {}},
        // A [Devices] entry written before the failure stays.
        {"", "Layouts", false, "Error in setting Layouts value", {{"PID641ID0", "Pad20"}}},
        {"", "Layouts", true, "Error in setting Layouts value", {{"PID641ID4", "Pad20"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        reset();
        // With a unit already known, no [Devices] entry is written, and the stored PID641ID4 must
        // survive the failure.
        if (c.unitKnown)
            store("Devices", {{"PID641ID4", "Pad20"}});
        tavlo::testing::FailingRegistry failing;
        failing.failOpen = c.failOpen;
        failing.failValue = c.failValue;
        doc.FileName = "/l/a.qz1";
        AssignToDevice(doc, "/opt/tavlo", known, host, failing);
        EXPECT_EQ(ui.texts(), std::vector<std::string>{c.message});
        // Settings errors use this caption, not the one used by the assignment's questions.
        EXPECT_EQ(ui.captions(), std::vector<std::string>{"Tavlo Runwright"});
        EXPECT_EQ(ui.boxes.back().buttons, vcl::Buttons::OK);
        EXPECT_EQ(settingsSection("Devices"), c.devicesAfter);
        EXPECT_TRUE(settingsSection("Layouts").empty());
        // The command ends before asking the picker or notifying the manager.
        EXPECT_TRUE(host.calls.empty());
        EXPECT_EQ(ui.cursor(), vcl::Cursor::Default);
    }
}

// Checks the notice given when a layout is closed: a document already assigned notifies the
// manager, and an unassigned one gets the offer.
TEST_F(AssignmentTest, ClosingNotifiesARunningManagerOrOffersTheAssignment) {
    const char* const Offer =
        "Layout not currently assigned to a device. Would you like to assign it now?";
    struct Case {
        const char* name;
        std::string fileName;
        Entries layouts;
        bool managerRunning;
        std::vector<int> answers;
        std::vector<std::string> texts;
        std::vector<std::string> calls;
        Entries layoutsAfter;
    };
    // Unlike AssignToDevice, this check ignores letter case and blanks when matching a stored
    // path. "untitled" anywhere in the path counts as untitled, so no offer is made.
    const std::vector<Case> cases = {
        {"untitled", "Untitled.qz1", {}, true, {}, {}, {}, {}},
        {"untitled in any letter case", "/home/u/untitled keys/a.qz1", {}, true, {}, {}, {}, {}},
        {"assigned, letter case and blanks aside, at a unit above 127",
         "/home/u/Keys.qz1",
         {{"PID641ID200Application0", " /HOME/U/keys.QZ1 "}},
         false,
         {},
         {},
         {"notify"},
         {{"PID641ID200Application0", " /HOME/U/keys.QZ1 "}}},
        {"assigned to another device type only",
         "/home/u/keys.qz1",
         {{"PID657ID0Application0", "/home/u/keys.qz1"}},
         true,
         {vcl::IDNO},
         {Offer},
         {},
         {{"PID657ID0Application0", "/home/u/keys.qz1"}}},
        {"not assigned, the offer taken",
         "/home/u/keys.qz1",
         {},
         true,
         {vcl::IDYES},
         {Offer},
         {"notify"},
         {{"PID641ID0Application0", "/home/u/keys.qz1"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        if (!c.layouts.empty())
            store("Layouts", c.layouts);
        doc.FileName = c.fileName;
        host.managerRunning = c.managerRunning;
        for (int a : c.answers)
            ui.queueAnswer(a);
        // If the offer is taken, the assignment runs with this known-unit list and host, and
        // writes unit 0.
        NotifyOrOfferAssignment(doc, "/opt/tavlo", known, host);
        EXPECT_EQ(ui.texts(), c.texts);
        // The offer has only Yes and No buttons, with no Cancel.
        if (!ui.boxes.empty()) {
            EXPECT_EQ(ui.boxes[0].buttons, vcl::Buttons::YesNo);
        }
        EXPECT_EQ(host.calls, c.calls);
        EXPECT_EQ(settingsSection("Layouts"), c.layoutsAfter);
    }
}

// StartProgram joins the folder and the program name with "/", passes the parameters unchanged,
// and returns true only for a result above 32.
TEST_F(AssignmentTest, TheSiblingProgramStartsFromTheDesignersFolder) {
    reset();
    host.shellResult = 33;
    EXPECT_TRUE(StartProgram("/opt/tavlo", "Tagsmith.exe", "\"x\" 1", host));
    host.shellResult = 32; // 32 and below are failures
    EXPECT_FALSE(StartProgram("/opt/tavlo", "Tagsmith.exe", "\"x\" 1", host));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"shell /opt/tavlo/Tagsmith.exe|\"x\" 1",
                                                    "shell /opt/tavlo/Tagsmith.exe|\"x\" 1"}));
    // Only the failed start shows a message.
    EXPECT_EQ(ui.texts(), std::vector<std::string>{
                              "Error:  Tagsmith.exe not found in default directory /opt/tavlo"});
    EXPECT_EQ(ui.captions(), std::vector<std::string>{"Tavlo Plotwell"});
}

} // namespace

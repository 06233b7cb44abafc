// The main window's commands beyond the layout file: Assign to Device with its unit dialog, the
// close check's notice, Import, the legend export, printing, the program starts and the help.

#include "DuplicateDevFrm.h"
#include "form_fixture.h"

#include "designer/layout_file.h"
#include "designer/legend.h"
#include "tavlo/testing/locations.h"
#include "tavlo/testing/runwright_ini.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/shell.h"
#include "win/window.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <sys/stat.h>
#include <thread>
#include <tuple>

using designer::elementIndex;
using designer_test::DesignerFormTest;
using tavlo::testing::readFile;
using tavlo::testing::settingsSection;
using tavlo::testing::writeFile;
using Entries = std::map<std::string, std::string>;

namespace {

const char* const SavePromptText = "Do you want to save the changes you made?";
const char* const OfferText =
    "Layout not currently assigned to a device. Would you like to assign it now?";

// Adds a fake manager window and small wrappers to the form fixture, so tests can tell whether the
// form told a running manager or started one through the shell.
class CommandsTest : public DesignerFormTest {
protected:
    // Messages the in-process stand-in of the manager's window received.
    std::vector<std::tuple<std::uint32_t, std::uintptr_t, std::intptr_t>> received;

    // Registers a top-level window under the manager's class and title. While the returned pointer
    // lives, the form finds it and messages it instead of starting the program. Each message is
    // recorded with its two parameters and answered with 0.
    std::unique_ptr<win::TopLevelWindow> runManagerWindow() {
        return std::make_unique<win::TopLevelWindow>(
            "TFrmRunwright", "Tavlo Runwright",
            [this](std::uint32_t msg, std::uintptr_t w, std::intptr_t l) {
                received.emplace_back(msg, w, l);
                return std::optional<std::intptr_t>(0);
            });
    }
    // If the assertion in this void helper fails, it ends only the helper. The calling test goes
    // on, and its later expectations report the missing settings.
    static void store(const char* section, const Entries& entries) {
        ASSERT_TRUE(tavlo::testing::storeSettings(section, entries));
    }
    // Cast to the recorded message type so the expected tuple compares exactly with what the fake
    // window stored.
    std::uint32_t assignMessage() const { return static_cast<std::uint32_t>(form->AssignMessage); }
    // Starts at true, as a close event would, so a false result means the form itself vetoed the
    // close.
    bool closeQuery() {
        bool canClose = true;
        form->FormCloseQuery(canClose);
        return canClose;
    }
};

// A single dialog serves every case. Each case queues an action to run once the dialog is up, runs
// Assign, and then checks the listed lines, that the dialog is hidden, the Layouts section and the
// unit the form kept.
TEST_F(CommandsTest, TheUnitDialogOffersTheKnownUnits) {
    const std::string file = layoutFile("keys.qz1", 1, 0, "x");
    start({file});
    // The dialog is handed to the form once, so every case below reuses this instance and its list
    // is filled again on each Assign.
    auto* dialog = new TFrmDuplicateDev(*form);
    form->FrmDuplicateDev = dialog;
    EXPECT_EQ(dialog->windowTitle(), "Tavlo Plotwell - Duplicate Devices Detected");
    EXPECT_EQ(dialog->Label1->text(), "A duplicate device was detected.  Please select the desired "
                                      "device to assign this layout from the list.");
    EXPECT_EQ(dialog->Button1->text(), "&OK");
    EXPECT_EQ(dialog->Button2->text(), "&Cancel");
    // Two units of the same device make the target ambiguous. They are stored with unit 3 first,
    // yet the list is expected as ID:0 then ID:3.
    store("Devices", {{"PID641ID3", "Pad20"}, {"PID641ID0", "Pad20"}});

    struct Case {
        const char* name;
        std::function<void(TFrmDuplicateDev&)> act;
        int assigned; // -1: nothing
    };
    const Case cases[] = {
        {"OK on the first line, selected at show", [](auto& d) { d.Button1->click(); }, 0},
        {"OK on the second line",
         [](auto& d) {
             d.ComboBox1->setCurrentIndex(1);
             d.Button1->click();
         },
         3},
        {"Cancel", [](auto& d) { d.Button2->click(); }, -1},
        // An earlier OK left unit 3 chosen: the close box must not assign to it.
        {"the close box", [](auto& d) { d.close(); }, -1},
        // The list is picked from, not typed into: a typed character that begins no line
        // leaves the line selected, and OK assigns its unit rather than cancelling.
        {"OK after typing what begins no line",
         [](auto& d) {
             EXPECT_FALSE(d.ComboBox1->isEditable());
             QKeyEvent press(QEvent::KeyPress, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
             QKeyEvent release(QEvent::KeyRelease, Qt::Key_9, Qt::NoModifier, QStringLiteral("9"));
             QApplication::sendEvent(d.ComboBox1, &press);
             QApplication::sendEvent(d.ComboBox1, &release);
             EXPECT_EQ(d.ComboBox1->currentText(), "Pad20     ID:0");
             d.Button1->click();
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no Layouts section, so the expected entries hold only what this
        // case's choice wrote.
        win::RegKey hklm;
        hklm.open(win::Hive::LocalMachine, "SOFTWARE\\Corvany\\Runwright", false);
        hklm.deleteKey("Layouts");
        // Unit 3 is set before each case so that the Cancel and close-box cases prove the form
        // resets the choice to -1 instead of keeping an older one.
        form->ChosenUnit = 3;
        QStringList lines;
        // The zero-delay timer fires only once the event loop runs, which is while the Assign
        // command shows the dialog. The callback then reads the list and acts on the open dialog.
        // If it never fired, lines would stay empty and the check below would fail.
        QTimer::singleShot(0, dialog, [&] {
            for (int i = 0; i < dialog->ComboBox1->count(); ++i)
                lines << dialog->ComboBox1->itemText(i);
            EXPECT_EQ(dialog->ComboBox1->currentIndex(), 0);
            c.act(*dialog);
        });
        form->AssigntoDevice1Click();
        EXPECT_EQ(lines, (QStringList{"Pad20     ID:0", "Pad20     ID:3"}));
        // Every way out, whether OK, Cancel or the close box, must leave the dialog hidden.
        EXPECT_FALSE(dialog->isVisible());
        const Entries expected =
            c.assigned < 0
                ? Entries{}
                : Entries{{"PID641ID" + std::to_string(c.assigned) + "Application0", file}};
        EXPECT_EQ(settingsSection("Layouts"), expected);
        EXPECT_EQ(form->ChosenUnit, c.assigned);
    }
}

// The first Assign finds no manager window. It records the Pad20 as unit 0, assigns the layout to
// it and starts the manager from ExeDir through the shell. The second Assign finds the fake window
// and sends it the assign message with both parameters zero, with no new shell call and no box.
TEST_F(CommandsTest, AssignTellsARunningManagerElseStartsIt) {
    const std::string file = layoutFile("keys.qz1", 1, 0, "x");
    start({file});
    form->AssigntoDevice1Click();
    EXPECT_EQ(settingsSection("Devices"), (Entries{{"PID641ID0", "Pad20"}}));
    EXPECT_EQ(settingsSection("Layouts"), (Entries{{"PID641ID0Application0", file}}));
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0], std::make_pair(form->ExeDir + "/Runwright.exe", std::string()));

    const auto manager = runManagerWindow();
    form->AssigntoDevice1Click();
    EXPECT_EQ(received, (decltype(received){{assignMessage(), 0, 0}}));
    EXPECT_EQ(shellCalls.size(), 1u);
    EXPECT_TRUE(ui.boxes.empty());
}

// Each case opens keys.qz1 or nothing, may type into key 1 and may store an assignment first. It
// then runs the close check with queued answers and compares the boxes, the messages to the
// manager and the Layouts section afterwards.
TEST_F(CommandsTest, TheCloseCheckNotifiesOffersOrStaysQuiet) {
    const auto manager = runManagerWindow();
    struct Case {
        const char* name;
        bool untitled; // else the file keys.qz1, opened
        bool modified; // the caption of key 1 typed
        bool assigned; // keys.qz1 assigned to unit 5, written in upper case
        std::vector<int> answers;
        bool canClose;
        std::vector<std::string> texts;
        std::size_t notices;
        Entries layoutsAfter;
    };
    const std::string file = path("keys.qz1");
    // The assignment is stored upper-cased. In the first case the manager is still notified and
    // the entry stays as stored, so the form matches it to the open file regardless of letter
    // case.
    std::string upper = file;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::vector<Case> cases = {
        {"an assigned layout: the manager hears again",
         false,
         false,
         true,
         {},
         true,
         {},
         1,
         {{"PID641ID5Application0", upper}}},
        {"not assigned: the offer declined",
         false,
         false,
         false,
         {vcl::IDNO},
         true,
         {OfferText},
         0,
         {}},
        {"not assigned: the offer taken",
         false,
         false,
         false,
         {vcl::IDYES},
         true,
         {OfferText},
         1,
         {{"PID641ID0Application0", file}}},
        {"changes saved first, then offered",
         false,
         true,
         false,
         {vcl::IDYES, vcl::IDNO},
         true,
         {SavePromptText, OfferText},
         0,
         {}},
        {"Cancel in the save question: neither notice nor offer",
         false,
         true,
         true,
         {vcl::IDCANCEL},
         false,
         {SavePromptText},
         0,
         {{"PID641ID5Application0", upper}}},
        {"untitled: nothing is offered", true, false, false, {}, true, {}, 0, {}},
        {"a Save As cancelled keeps the window and offers nothing",
         true,
         true,
         false,
         {vcl::IDYES},
         false,
         {SavePromptText},
         0,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win::RegKey hklm;
        hklm.open(win::Hive::LocalMachine, "", false);
        // Deleting the whole software key clears devices, layouts and the designer's own settings.
        // The recent-files check at the end of the loop can then only pass if the close check
        // wrote them again.
        hklm.deleteKey("SOFTWARE");
        // A Yes to the save question writes over keys.qz1, so the file is restored before each
        // case.
        layoutFile("keys.qz1", 1, 0, "x");
        start(c.untitled ? std::vector<std::string>{} : std::vector<std::string>{file});
        if (c.assigned)
            store("Layouts", {{"PID641ID5Application0", upper}});
        if (c.modified) {
            select(1);
            type("typed");
        }
        received.clear();
        ui.clear();
        // Answers are consumed in the order the boxes appear, so the save question's answer comes
        // before the offer's.
        for (int a : c.answers)
            ui.queueAnswer(a);
        EXPECT_EQ(closeQuery(), c.canClose);
        EXPECT_EQ(ui.texts(), c.texts);
        EXPECT_EQ(received.size(), c.notices);
        EXPECT_EQ(settingsSection("Layouts"), c.layoutsAfter);
        EXPECT_TRUE(shellCalls.empty());
        // Whichever path the boxes took, the cursor must end as the default one.
        EXPECT_EQ(ui.cursor(), vcl::Cursor::Default);
        // The recent files are stored whichever way it went.
        win::RegKey plotwell;
        EXPECT_EQ(plotwell.open(win::Hive::LocalMachine, "Software\\Corvany\\Plotwell", false),
                  win::RegStatus::Ok);
    }
}

// The file's header and records go into the keys of the page shown. The result becomes a new
// untitled layout, and records the file lacks keep their earlier values.
TEST_F(CommandsTest, ImportAddsTheRecordsToThePageShownAsANewLayout) {
    // A Bank58 file into the JoyPad page: keys the page lacks stay in the document too.
    writeFile(dir / "bank.qz2", "2\r\n"
                                "21,1,2,\"Left ^Qvq\",1,150,1,\"3200,/,3200\"\r\n"
                                "58,0,7,\"axis\",0,250,0,\"4000\"\r\n"
                                "58,1,1,\"rounded\",0,1.234,0,\"0004,\"\r\n"
                                "0,0,1,\"off page\",0,0,0,\"0004,\"\r\n");
    // The first argument names no file. The second selects device type 3, whose page has 64 keys.
    start({" ", "3"});
    caption(20, 0) = "kept";
    functionType(20, 0) = 1;
    // The record set on layer 1 before layer 2 is made current shows that import adds to the
    // document rather than replacing it, and that layer 1 is current again afterwards.
    form->LayerLayer2Execute();
    ui.queueOpen(path("bank.qz2"));
    form->Import1Click();
    const auto& keys = form->doc.keys();
    const auto e = [](int k, int l) { return static_cast<std::size_t>(elementIndex(k, l)); };
    EXPECT_EQ(keys.Caption[e(21, 1)], "Left ^Qvq");
    EXPECT_EQ(keys.FunctionType[e(21, 1)], 2);
    // The file's parameter is in hundredths: 150 becomes 1.5, and 250 becomes 2.5 below.
    EXPECT_DOUBLE_EQ(keys.Param[e(21, 1)], 1.5);
    EXPECT_TRUE(keys.TimeDelays[e(21, 1)]);
    EXPECT_DOUBLE_EQ(keys.Param[e(58, 0)], 2.5);
    // Hundredths are rounded to the nearest hundredth: 1.234 / 100 is 0.01.
    EXPECT_DOUBLE_EQ(keys.Param[e(58, 1)], 0.01);
    // Key 0 is off this page, but its record is still kept in the keys.
    EXPECT_EQ(keys.Caption[e(0, 0)], "off page");
    EXPECT_EQ(caption(20, 0), "kept");
    EXPECT_EQ(form->doc.DeviceType, 3);
    EXPECT_EQ(form->KeyCount, 64);
    // The extension follows the page's device type, 3 here, not the header of the imported file.
    EXPECT_EQ(form->doc.FileName, "Untitled.qz3");
    EXPECT_EQ(title(), "Tavlo Plotwell - Untitled.qz3");
    EXPECT_EQ(vcl::applicationTitle(), "Tavlo Plotwell - Untitled.qz3");
    EXPECT_TRUE(form->doc.Modified);
    EXPECT_EQ(form->SaveButton->property("ImageIndex").toInt(), 2);
    EXPECT_TRUE(form->Layer11->isChecked()); // Green is current again
    EXPECT_TRUE(shape(20)->brush().has_value());
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(ui.beeps, 0);

    // The JogPad's page counts its shuttle and jog keys as well.
    start({" ", "4"});
    ui.queueOpen(path("bank.qz2"));
    form->Import1Click();
    // Device type 4 counts 90 keys and names the layout .qz4, from the same file.
    EXPECT_EQ(form->KeyCount, 90);
    EXPECT_EQ(form->doc.FileName, "Untitled.qz4");
    // The type 3 import is repeated only to have a document to save.
    start({" ", "3"});
    ui.queueOpen(path("bank.qz2"));
    form->Import1Click();

    // Saving writes the hundredths as they are.
    ui.queueSave(path("saved.qz3"));
    form->FileSaveExecute();
    // The parameter read as 250 is written back as 2.5, not converted back to hundredths.
    EXPECT_NE(readFile(dir / "saved.qz3").find("58,0,7,\"axis\",0,2.5,0,\"4000\""),
              std::string::npos);
}

// Covers each way Import can end: a missing file, a bad header, a record that stops the reading, a
// good file, and both answers that matter to the save question.
TEST_F(CommandsTest, ImportMessagesAndTheSaveQuestion) {
    std::filesystem::create_directories(dir / "sub");
    // Header 13 is rejected as a device type. short.qz1 reads key 2 and then stops at the record
    // on its third line, which has only two fields.
    writeFile(dir / "bad.qz1", "13\r\n0,0,1,\"x\",0,0,0,\"\"\r\n");
    writeFile(dir / "short.qz1", "1\r\n2,0,1,\"two\",0,0,0,\"\"\r\n3,0\r\n");
    writeFile(dir / "sub/one.q11", "11\r\n4,1,13,\"lcd\",0,0,0,\"8000\"\r\n");
    const std::string shortText =
        "Nothing was read from line 3 of the file on, after key 2 on layer 0 (Green): the numbers "
        "that begin the record there cannot be read. The file stays as it is unless the layout "
        "is saved over it.";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool modified;
        std::vector<int> answers;
        std::optional<std::string> chosen;
        std::vector<std::string> texts;
        int beeps;
        std::string fileName;
        bool modifiedAfter;
    };
    const std::vector<Case> cases = {
        {"a missing file",
         {},
         false,
         {},
         path("none.qz1"),
         {"Error:  file not found"},
         0,
         "Untitled.qz1",
         false},
        {"a header above 12",
         {},
         false,
         {},
         path("bad.qz1"),
         {"Invalid device type, corrupt file"},
         0,
         "Untitled.qz1",
         false},
        {"a record that cannot be read",
         {},
         false,
         {},
         path("short.qz1"),
         {shortText},
         1,
         "Untitled.qz1",
         true},
        {"the LCD page", {" ", "11"}, false, {}, path("sub/one.q11"), {}, 0, "Untitled.q11", true},
        {"Cancel in the save question",
         {},
         true,
         {vcl::IDCANCEL},
         std::nullopt,
         {SavePromptText},
         0,
         "Untitled.qz1",
         true},
        {"No in the save question: the import goes on",
         {},
         true,
         {vcl::IDNO},
         path("short.qz1"),
         {SavePromptText, shortText},
         1,
         "Untitled.qz1",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.args);
        if (c.modified) {
            select(1);
            type("typed");
        }
        ui.clear();
        for (int a : c.answers)
            ui.queueAnswer(a);
        if (c.chosen)
            ui.queueOpen(*c.chosen);
        form->Import1Click();
        EXPECT_EQ(ui.texts(), c.texts);
        EXPECT_EQ(ui.beeps, c.beeps);
        EXPECT_EQ(form->doc.FileName, c.fileName);
        EXPECT_EQ(form->doc.Modified, c.modifiedAfter);
        // The open dialog is requested exactly when a case queues a file. After Cancel in the save
        // question no dialog appears at all.
        EXPECT_EQ(ui.openRequests.size(), c.chosen ? 1u : 0u);
    }
    // A bad file leaves what the document held; a good one adds to it.
    start();
    caption(2, 0) = "mine";
    ui.queueOpen(path("bad.qz1"));
    // A rejected header leaves the document untouched. The short file still overwrites key 2 on
    // layer 0 with the record read before the bad line.
    form->Import1Click();
    EXPECT_EQ(caption(2, 0), "mine");
    ui.queueOpen(path("short.qz1"));
    form->Import1Click();
    EXPECT_EQ(caption(2, 0), "two");
}

// Import reuses the open dialog's last state. The first Open started in the Plotwell Files folder
// under ExeDir. After opening from sub with filter 4, the import dialog starts there with that
// filter.
TEST_F(CommandsTest, ImportUsesTheOpenDialogAsLastUsed) {
    start();
    std::filesystem::create_directories(dir / "sub");
    writeFile(dir / "sub/jog.qz4", "4\r\n");
    ui.queueOpen(vcl::FileDialogResult{path("sub/jog.qz4"), 4});
    form->FileOpenExecute();
    ui.queueOpen(std::nullopt);
    form->Import1Click();
    ASSERT_EQ(ui.openRequests.size(), 2u);
    EXPECT_EQ(ui.openRequests[0].initialDir, form->ExeDir + "/Plotwell Files");
    EXPECT_EQ(ui.openRequests[1].title, "Open File");
    EXPECT_EQ(ui.openRequests[1].filterIndex, 4);
    EXPECT_EQ(ui.openRequests[1].initialDir, path("sub"));
    EXPECT_EQ(form->doc.FileName, path("sub/jog.qz4")); // a cancelled import changes nothing
}

// The legend export writes the keys to a fixed file and starts the legend program on it. The later
// parts show what happens when the program is absent or the file cannot be written.
TEST_F(CommandsTest, TheLegendExportAndTagsmithsStart) {
    start();
    // A parameter of 1.5 on key 3, layer 1, and a caption holding double quotes test how the
    // export writes numbers and quotes.
    form->doc.keys().Param[static_cast<std::size_t>(elementIndex(3, 1))] = 1.5;
    caption(3, 1) = "say \"hi\"";
    form->LayerLayer2Execute();
    form->StartTavloTagsmith1Click();
    const std::string exported =
        dir.str() + "/Plotwell Files/temp_ce73c742-8032-4d1d-94ae-bfc716f643a6.qz1";
    // The exported bytes equal what layoutFileBytes gives for the present keys in legend form. The
    // found record shows 1.5 written as 150 and the quotes replaced by the caption escape.
    EXPECT_EQ(readFile(exported),
              designer::layoutFileBytes(form->doc.keys(), 1, form->presentKeys(),
                                        designer::RecordForm::Legend));
    EXPECT_NE(readFile(exported).find("3,1,0,\"say ^Qvqhi^Qvq\",0,150,0,\"\""), std::string::npos);
    ASSERT_EQ(shellCalls.size(), 1u);
    EXPECT_EQ(shellCalls[0].first, dir.str() + "/Tagsmith.exe");
    // The program receives the quoted export path followed by 1.
    EXPECT_EQ(shellCalls[0].second, "\"" + exported + "\" 1");
    EXPECT_TRUE(ui.boxes.empty());
    EXPECT_EQ(form->ExeDir, dir.str());
    // Exporting changes neither the document's name nor its modified state.
    EXPECT_EQ(form->doc.FileName, "Untitled.qz1");
    EXPECT_FALSE(form->doc.Modified);

    // On this system Tagsmith is not there: the shell finds no program file.
    form->ShellExecute = [](const std::string& file, const std::string& parameters) {
        // With the real shell, the program missing from the test folder produces the not-found
        // box, captioned with the application title.
        return win::shellExecute("open", file, parameters, {}, win::kShowNormal);
    };
    form->LayerLayer1Execute();
    form->StartTavloTagsmith1Click();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Error:  Tagsmith.exe not found in default "
                                                   "directory " +
                                                   dir.str()});
    EXPECT_EQ(ui.captions(), std::vector<std::string>{"Tavlo Plotwell"});

    // An export file that cannot be written is reported, and Tagsmith is not started with it.
    std::filesystem::remove_all(dir / "Plotwell Files");
    // A plain file placed where the export folder belongs makes the write fail. The rfind at
    // position 0 tests only that the message begins with the export path.
    writeFile(dir / "Plotwell Files", "a file in the folder's place");
    shellCalls.clear();
    start();
    ui.clear();
    form->StartTavloTagsmith1Click();
    ASSERT_EQ(ui.texts().size(), 1u);
    EXPECT_EQ(ui.texts()[0].rfind("Cannot write " + exported + ": ", 0), 0u) << ui.texts()[0];
    EXPECT_TRUE(shellCalls.empty());
}

// Launch starts the manager from ExeDir with no parameters. When the fixture's shell returns 2,
// the form reports the program as not found in that folder.
TEST_F(CommandsTest, StartTavloRunwrightStartsTheProgramBesideTheDesigner) {
    start();
    form->Launch1Click();
    EXPECT_EQ(form->ExeDir, dir.str());
    EXPECT_EQ(shellCalls, (std::vector<std::pair<std::string, std::string>>{
                              {dir.str() + "/Runwright.exe", ""}}));
    EXPECT_TRUE(ui.boxes.empty());
    shellResult = 2;
    form->Launch1Click();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{
                              "Error:  Runwright.exe not found in default directory " + dir.str()});
}

TEST_F(CommandsTest, HelpTopicsNamesWhyTheHelpDidNotOpen) {
    start();
    // A result of 33 means the help opened, and no box appears. The others map to named reasons,
    // with 32 and unlisted values such as 5 falling back to Unknown Error.
    const std::pair<std::intptr_t, const char*> results[] = {
        {33, nullptr},
        {0, "Out of Memory or Resources"},
        {2, "File Not Found"},
        {3, "Directory Not Found"},
        {11, "File or Associated App Corrupted"},
        {31, "Windows Does Not Recognize the File Extension"},
        {32, "Unknown Error"},
        {5, "Unknown Error"},
    };
    for (auto [result, reason] : results) {
        SCOPED_TRACE(result);
        ui.clear();
        shellCalls.clear();
        shellResult = result;
        form->HelpTopics1Click();
        EXPECT_EQ(shellCalls, (std::vector<std::pair<std::string, std::string>>{
                                  {form->ExeDir + "/Plotwell.hlp", ""}}));
        if (!reason) {
            EXPECT_TRUE(ui.boxes.empty());
            continue;
        }
        EXPECT_EQ(ui.texts(),
                  std::vector<std::string>{std::string("Opening help file failed - ") + reason});
        EXPECT_EQ(ui.captions(), std::vector<std::string>{"Tavlo Plotwell"});
    }
}

// The help shipped beside the programs opens in the desktop's browser.
TEST_F(CommandsTest, TheShippedHelpPageOpensThroughTheShell) {
    ASSERT_TRUE(tavlo::testing::builtInBin("Plotwell.html"));
    const std::string bin = tavlo::testing::binDir().string();
    const auto tools = dir / "tools";
    std::filesystem::create_directories(tools);
    // The fake opener writes its argument to a temporary file and then renames it, so the poll
    // below never reads a half-written result.
    writeFile(tools / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + path("opened.tmp") +
                                      "'\nmv '" + path("opened.tmp") + "' '" + path("opened") +
                                      "'\n");
    ::chmod((tools / "xdg-open").c_str(), 0755);
    // PATH begins with the tools folder, so the shell's opener resolves to the fake script.
    tavlo::testing::ScopedEnv shellPath("PATH", tools.string() + ":/usr/bin:/bin");
    start();
    form->ShellExecute = [](const std::string& file, const std::string& parameters) {
        return win::shellExecute("open", file, parameters, {}, win::kShowNormal);
    };
    // ExeDir points at the build's output folder, where the shipped help page exists.
    form->ExeDir = bin;
    form->HelpTopics1Click();
    EXPECT_TRUE(ui.boxes.empty());
    // Polls up to 500 times at 10 ms, about five seconds, because the opener runs as a separate
    // process.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "opened"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile(dir / "opened"), bin + "/Plotwell.html");

    form->ExeDir = dir.str(); // no help here
    form->HelpTopics1Click();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Opening help file failed - File Not Found"});
}

// Device type 5 is printed twice through the queued print choice. Each job holds both layers as
// sheets built from the page's heads and pedals.
TEST_F(CommandsTest, PrintPrintsBothLayersAsTheDialogSays) {
    start({" ", "5"});
    // No choice is queued, so the print dialog counts as cancelled and no job is made.
    form->FilePrintExecute(); // the dialog cancelled
    EXPECT_TRUE(ui.printJobs.empty());
    vcl::PrintChoice choice;
    choice.copies = 2;
    choice.collate = true;
    ui.queuePrint(choice);
    form->FilePrintExecute();
    // Two collated copies give two separate jobs, each with one sheet per layer.
    ASSERT_EQ(ui.printJobs.size(), 2u);
    for (const auto& job : ui.printJobs) {
        EXPECT_EQ(job.title, "Untitled.qz5");
        ASSERT_EQ(job.sheets.size(), 2u);
        // The second sheet starts with the window title and holds 14 items: five heads and three
        // for each of the three pedals.
        EXPECT_EQ(job.sheets[1][0].text, "Tavlo Plotwell - Untitled.qz5");
        EXPECT_EQ(job.sheets[1].size(), 5u + 3 * 3); // heads and the three pedals
    }
    // The second item on the second job's first sheet names the device and the Red layer.
    EXPECT_EQ(ui.printJobs[1].sheets[0][1].text, "Treadle, Red layer");
    // Printing uses a 12-point Arial font.
    EXPECT_EQ(ui.printerFonts.front().family, "Arial");
    EXPECT_EQ(ui.printerFonts.front().pointSize, 12);
}

} // namespace

// The designer's main window, driven through its handlers on the offscreen platform.

#include "form_fixture.h"

#include "Forms.h"

#include "designer/layout_file.h"
#include "vcl/qt_services.h"
#include "win/messages.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>

using designer::elementIndex;
using tavlo::testing::readFile;
using tavlo::testing::writeFile;

namespace {

using designer_test::DesignerFormTest;

// Frame colour of a selected key while the first layer is current; on the second layer the frame
// is red, as the caption and selection tests check.
const QColor Lime(0, 255, 0);

// The program shows its main window, painted, before the dialogs are made; every dialog exists
// once the forms are made, before the event loop runs.
TEST(PlotwellFormsTest, TheMainWindowIsShownBeforeTheDialogsAreMade) {
    // TAVLO_REGISTRY is pointed at a file inside the temporary folder, so anything the forms store
    // under that setting stays within this test and is gone when dir is removed.
    tavlo::testing::TempDir dir;
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "registry.sqlite3").string()};
    // ScriptedServices records every message box and file dialog the program asks for, and
    // ScopedServices installs it for the scope's lifetime; tests read the requests from ui and
    // queue the answers before the call that needs them.
    vcl::ScriptedServices ui;
    vcl::ScopedServices scope{ui};
    bool ran = false;
    // The callback runs inside the constructor after the main form exists but before any dialog is
    // made, so there is no QDialog child yet and CreateEditMacroForm is still null; the window
    // must already be exposed there.
    PlotwellForms forms({}, nullptr, [&](TForm1& form1) {
        ran = true;
        EXPECT_TRUE(form1.findChildren<QDialog*>().isEmpty());
        EXPECT_EQ(form1.CreateEditMacroForm, nullptr);
        vcl::showPainted(&form1);
        EXPECT_TRUE(form1.isVisible());
        ASSERT_NE(form1.windowHandle(), nullptr);
        EXPECT_TRUE(form1.windowHandle()->isExposed());
    });
    // ran proves the callback was called from within the constructor; the checks below then run
    // only after construction has finished.
    EXPECT_TRUE(ran);
    TForm1& form1 = forms.form1;
    // Once construction returns, each dialog pointer on the main form refers to the matching
    // member of PlotwellForms: the dialogs live in forms and form1 only points at them.
    EXPECT_EQ(form1.AboutBox, &forms.aboutBox);
    EXPECT_EQ(form1.CreateEditMacroForm, &forms.createEditMacroForm);
    EXPECT_EQ(form1.FrmShuttle, &forms.frmShuttle);
    EXPECT_EQ(form1.JoystickFrm, &forms.joystickFrm);
    EXPECT_EQ(form1.frmGameButton, &forms.frmGameButton);
    EXPECT_EQ(form1.FrmMickeys, &forms.frmMickeys);
    EXPECT_EQ(form1.FrmDuplicateDev, &forms.frmDuplicateDev);
}

// With no arguments the form comes up as a new type 1 layout with 20 keys and key 0 framed on the
// first layer; nothing is modified, the recent list is empty and disabled, and no message box
// appears.
TEST_F(DesignerFormTest, StartsWithAnEmptyPad20Layout) {
    start();
    EXPECT_EQ(title(), "Tavlo Plotwell - Untitled.qz1");
    EXPECT_EQ(vcl::applicationTitle(), "Tavlo Plotwell");
    EXPECT_EQ(form->doc.DeviceType, 1);
    EXPECT_EQ(form->doc.FileName, "Untitled.qz1");
    EXPECT_EQ(pageShown(), "TabSheet1");
    EXPECT_EQ(form->KeyCount, 20);
    EXPECT_TRUE(framed(shape(0), Lime));
    EXPECT_EQ(form->SelectedShape, shape(0));
    EXPECT_TRUE(button("ToolButton8")->isChecked());
    EXPECT_TRUE(action("Device20key")->isChecked());
    EXPECT_TRUE(form->Layer11->isChecked());
    EXPECT_FALSE(form->Layer21->isChecked());
    EXPECT_FALSE(form->doc.Modified);
    // ImageIndex 15 marks a layout with nothing unsaved; after an edit it becomes 2, the mapping
    // SavePromptAnswers checks.
    EXPECT_EQ(form->SaveButton->property("ImageIndex").toInt(), 15);
    QAction* mru1 = action("MRU1");
    EXPECT_FALSE(mru1->isEnabled());
    EXPECT_EQ(mru1->text().toStdString(), "Recent Files...");
    // The form registers its message name at start; a second registration of the same name is
    // expected to give the same id it stored.
    EXPECT_EQ(form->AssignMessage, static_cast<int>(win::registerWindowMessage("GearloftAssign")));
    EXPECT_TRUE(ui.boxes.empty());
}

// Each case passes the arguments the program would get on its command line; only a blank first
// argument followed by a numeric type, or a single file path, changes what starts.
TEST_F(DesignerFormTest, CommandLineForms) {
    // joy is a type 3 layout whose key 20 caption is written in the file's escaped form; corrupt
    // carries type 13, which the reader refuses as an invalid device.
    const std::string joy = layoutFile("joy.qz3", 3, 20, "say ^Qvqhi^Qvq");
    const std::string corrupt = layoutFile("bad.qz1", 13, 0, "x");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int type;
        std::string fileName;
        const char* page;
        std::vector<std::string> messages;
    };
    // Untitled names are "Untitled.qz" plus the type for types up to 10 (4 gives Untitled.qz4, 10
    // gives Untitled.qz10), but type 11 gives Untitled.q11; types outside 0..12, negative ones and
    // any other argument count fall back to type 1.
    const std::vector<Case> cases = {
        {"blank and a type", {" ", "4"}, 4, "Untitled.qz4", "TabSheet4", {}},
        {"blank and the LCD", {"", "11"}, 11, "Untitled.q11", "TabSheet9", {}},
        {"type without a page of its own", {" ", "10"}, 10, "Untitled.qz10", "TabSheet1", {}},
        {"type outside 0..12", {" ", "13"}, 1, "Untitled.qz1", "TabSheet1", {}},
        {"negative type", {" ", "-1"}, 1, "Untitled.qz1", "TabSheet1", {}},
        {"one blank argument", {"   "}, 1, "Untitled.qz1", "TabSheet1", {}},
        {"three arguments", {"a", "4", "c"}, 1, "Untitled.qz1", "TabSheet1", {}},
        {"a layout file", {joy}, 3, joy, "TabSheet3", {}},
        {"a missing file",
         {path("none.qz2")},
         1,
         "Untitled.qz1",
         "TabSheet1",
         {"Error:  file not found"}},
        {"a corrupt file",
         {corrupt},
         1,
         "Untitled.qz1",
         "TabSheet1",
         {"Invalid device type, corrupt file"}},
    };
    // ui is cleared before every start so each case's messages are compared on their own, not
    // piled on those of the earlier cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        start(c.args);
        EXPECT_EQ(form->doc.DeviceType, c.type);
        EXPECT_EQ(form->doc.FileName, c.fileName);
        EXPECT_EQ(pageShown(), c.page);
        // The title carries only the file name part of the path, so for joy it shows the name
        // without its temporary folder.
        EXPECT_EQ(title(), "Tavlo Plotwell - " + designer::fileNamePart(c.fileName));
        EXPECT_EQ(ui.texts(), c.messages);
        EXPECT_FALSE(form->doc.Modified);
        // Whatever the arguments, every start comes up on the first layer.
        EXPECT_TRUE(form->Layer11->isChecked());
    }
    // The file opened from the command line is remembered for its type, shows its quotes, and
    // does not join the recent files.
    start({joy});
    // The caption read from the escaped form in the file shows plain quote characters.
    EXPECT_EQ(caption(20, 0), "say \"hi\"");
    // A file from the command line is remembered as the file for its device type (index 3), which
    // a later switch back to that device reopens, but it is not added to the recent files; a type
    // 3 layout has 64 keys.
    EXPECT_EQ(form->doc.DeviceFileNames[3], joy);
    EXPECT_EQ(form->doc.Recent.count(), 0);
    EXPECT_EQ(form->KeyCount, 64);

    // A type that is not a number makes start throw, unlike numbers outside 0..12, which quietly
    // fall back to type 1.
    EXPECT_THROW(start({" ", "four"}), std::exception);
}

TEST_F(DesignerFormTest, DeviceSwitchAndBackReopensTheSavedLayout) {
    start();
    select(3);
    type("Third key");
    // queueSave answers the next Save As dialog; FileSave on an untitled layout opens that dialog,
    // so the layout is written to pad.qz1.
    ui.queueSave(path("pad.qz1"));
    form->FileSaveExecute();
    ASSERT_EQ(form->doc.FileName, path("pad.qz1"));

    // The layout was just saved, so the switch raises no prompt; the jog pad is type 4 with 90 key
    // slots, of which slot 8 is absent while 7 and 89 exist, and the selection lands on key 20.
    form->DeviceJogPadExecute();
    EXPECT_TRUE(ui.boxes.empty()); // nothing unsaved, no prompt
    EXPECT_EQ(form->doc.DeviceType, 4);
    EXPECT_EQ(form->doc.FileName, "Untitled.qz4");
    EXPECT_EQ(title(), "Tavlo Plotwell - Untitled.qz4");
    EXPECT_EQ(pageShown(), "TabSheet4");
    EXPECT_EQ(form->KeyCount, 90);
    EXPECT_TRUE(form->keyPresent(7));
    EXPECT_FALSE(form->keyPresent(8));
    EXPECT_TRUE(form->keyPresent(89));
    EXPECT_EQ(form->SelectedShape, shape(20));
    EXPECT_TRUE(framed(shape(20), Lime));
    EXPECT_TRUE(button("ToolButton11")->isChecked());
    EXPECT_FALSE(button("ToolButton8")->isChecked());
    EXPECT_TRUE(action("DeviceJogPad")->isChecked());
    EXPECT_FALSE(action("Device20key")->isChecked());
    // The new jog pad layout starts empty; key 3's caption does not carry over from the pad.
    EXPECT_EQ(caption(3, 0), "");

    // Switching back to type 1 reopens pad.qz1, the file remembered for that type, so the typed
    // caption returns and the pad 20 marks are checked again.
    form->Device20keyExecute();
    EXPECT_EQ(form->doc.FileName, path("pad.qz1"));
    EXPECT_EQ(pageShown(), "TabSheet1");
    EXPECT_EQ(caption(3, 0), "Third key");
    EXPECT_TRUE(button("ToolButton8")->isChecked());
}

// pedals.qz5 is remembered for type 5 by the Save As and then deleted behind the program's back
// while another device is shown.
TEST_F(DesignerFormTest, DeletedRememberedFileGivesOneMessageAndAnEmptyLayout) {
    start();
    form->DeviceTreadleExecute();
    ui.queueSave(path("pedals.qz5"));
    form->FileSaveAsExecute();
    form->Device20keyExecute();
    std::filesystem::remove(path("pedals.qz5"));

    // The switch finds the remembered file gone: one error, a blank type 5 layout with key 16
    // selected, and the remembered name is cleared.
    form->DeviceTreadleExecute();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Error:  file not found"});
    EXPECT_EQ(form->doc.FileName, "Untitled.qz5");
    EXPECT_EQ(pageShown(), "TabSheet5");
    EXPECT_EQ(form->SelectedShape, shape(16));
    EXPECT_EQ(form->doc.DeviceFileNames[5], "");

    // Because the type 5 entry was cleared, switching away and back again opens a blank layout
    // without another error.
    ui.clear();
    form->Device20keyExecute();
    form->DeviceTreadleExecute();
    EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(DesignerFormTest, CancelInTheDevicePromptKeepsEverything) {
    // Through the tool button and through the menu item.
    const std::vector<std::function<void()>> ways = {
        [&] { button("ToolButton11")->click(); },
        [&] { action("DeviceJogPad")->trigger(); },
    };
    for (std::size_t way = 0; way < ways.size(); ++way) {
        SCOPED_TRACE(way);
        ui.clear();
        start();
        select(5);
        type("kept");
        // queueAnswer answers the next message box; here it is the save prompt the switch raises
        // because of the typed caption.
        ui.queueAnswer(vcl::IDCANCEL);
        ways[way]();
        ASSERT_EQ(ui.texts(),
                  std::vector<std::string>{"Do you want to save the changes you made?"});
        EXPECT_EQ(ui.captions(), std::vector<std::string>{"Tavlo Plotwell"});
        // The prompt offers Yes, No and Cancel under the program's name as caption; Cancel leaves
        // type, page, caption and the modified flag as they were.
        EXPECT_EQ(ui.boxes[0].buttons, vcl::Buttons::YesNoCancel);
        EXPECT_EQ(form->doc.DeviceType, 1);
        EXPECT_EQ(pageShown(), "TabSheet1");
        EXPECT_EQ(caption(5, 0), "kept");
        EXPECT_TRUE(form->doc.Modified);
        EXPECT_TRUE(button("ToolButton8")->isChecked());
        EXPECT_FALSE(button("ToolButton11")->isChecked());
        EXPECT_TRUE(action("Device20key")->isChecked());
        EXPECT_FALSE(action("DeviceJogPad")->isChecked());
    }
}

// Unsaved changes are dropped only on No; a Yes whose save does not happen stops the command.
TEST_F(DesignerFormTest, SavePromptAnswers) {
    // Each case gives the answer to the save prompt and to the Save As dialog that Yes opens on an
    // untitled layout; proceeds means FileNew went on and cleared the layout.
    struct Case {
        const char* name;
        int answer;
        std::optional<std::string> saveAs; // the Save As dialog's answer; nullopt cancels
        bool proceeds;
        bool modifiedAfter;
    };
    const std::vector<Case> cases = {
        {"No drops the changes", vcl::IDNO, std::nullopt, true, false},
        {"Cancel stops", vcl::IDCANCEL, std::nullopt, false, true},
        {"Yes saves, then goes on", vcl::IDYES, std::string("saved.qz1"), true, false},
        {"Yes with Save As cancelled stops", vcl::IDYES, std::nullopt, false, true},
        {"Yes with a save that fails stops", vcl::IDYES, std::string("no folder/x.qz1"), false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui.clear();
        start();
        select(2);
        type("changed");
        ui.queueAnswer(c.answer);
        // A Save As answer is queued in every case; nullopt makes the dialog come back cancelled.
        if (c.saveAs)
            ui.queueSave(path(*c.saveAs));
        else
            ui.queueSave(std::nullopt);
        form->FileNewExecute();
        // Key 2's caption is empty only where New went on; where it stopped the edit is still
        // there and the layout still counts as modified.
        EXPECT_EQ(caption(2, 0), c.proceeds ? "" : "changed");
        EXPECT_EQ(form->doc.Modified, c.modifiedAfter);
        // The save button image follows the modified flag: 2 while changes are unsaved, 15 once
        // they are saved or dropped.
        EXPECT_EQ(form->SaveButton->property("ImageIndex").toInt(), c.modifiedAfter ? 2 : 15);
        // Only the Yes case whose save succeeded wrote a file; its record for key 2 on layer 0
        // holds the typed caption in quotes.
        if (c.answer == vcl::IDYES && c.saveAs && c.proceeds) {
            EXPECT_NE(readFile(path(*c.saveAs)).find("2,0,0,\"changed\""), std::string::npos);
        }
    }
}

TEST_F(DesignerFormTest, RecentFilesOrderCaptionsAndStorage) {
    start();
    std::vector<std::string> files;
    // Five files are opened through Open; each opened file goes to the top of the recent files, so
    // the menu lists them newest first.
    for (int i = 1; i <= 5; ++i) {
        files.push_back(layoutFile("f" + std::to_string(i) + ".qz1", 1, 0, "x"));
        ui.queueOpen(files.back());
        form->FileOpenExecute();
        ASSERT_EQ(form->doc.FileName, files.back());
    }
    // Each item shows its number and the path, shortened to 130 pixels where it is longer.
    const QFontMetrics metrics(form->font());
    // shows accepts an item that reads "&n " and then either the whole path or "/..." followed by
    // the path's end, drawn in at most 130 pixels; for /tmp/a/b/f1.qz1 shown as /.../f1.qz1 (11
    // characters) the last 7 characters of the path, /f1.qz1, must match what follows the dots.
    auto shows = [&](int n, const std::string& file) {
        const std::string text = itemText(n);
        const std::string prefix = "&" + std::to_string(n) + " ";
        if (text.rfind(prefix, 0) != 0)
            return false;
        const std::string shown = text.substr(prefix.size());
        if (shown == file)
            return true;
        return shown.rfind("/...", 0) == 0 && file.size() >= shown.size() - 4 &&
               file.compare(file.size() - (shown.size() - 4), std::string::npos, shown, 4) == 0 &&
               metrics.horizontalAdvance(vcl::qs(shown)) <= 130;
    };
    // Only four items are checked: the fifth, oldest file does not appear among them, and after a
    // restart the list reads back with four entries.
    EXPECT_TRUE(shows(1, files[4]) && shows(2, files[3]) && shows(3, files[2]) &&
                shows(4, files[1]))
        << itemText(1) << " | " << itemText(4);
    EXPECT_TRUE(action("MRU1")->isEnabled());

    // The third newest again: it moves to the top, the two above it move down.
    action("MRU3")->trigger();
    EXPECT_EQ(form->doc.FileName, files[2]);
    EXPECT_TRUE(shows(1, files[2]) && shows(2, files[4]) && shows(3, files[3]) &&
                shows(4, files[1]));

    // A file in the program's folder shows its name only.
    form->AddRecentFile(form->ExeDir + "/beside.qz1");
    EXPECT_EQ(itemText(1), "&1 beside.qz1");

    // A recent file that has gone stays in the list; the layout shown stays.
    std::filesystem::remove(files[2]);
    ui.clear();
    action("MRU2")->trigger();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Error:  file not found"});
    EXPECT_EQ(form->doc.FileName, files[2]);
    EXPECT_TRUE(shows(2, files[2]));

    // Closing stores the list; the next start reads it back.
    form->close();
    start();
    EXPECT_EQ(form->doc.Recent.count(), 4);
    EXPECT_EQ(itemText(1), "&1 beside.qz1");
    EXPECT_EQ(form->doc.Recent.entry(1), files[2]);
}

TEST_F(DesignerFormTest, SaveOnAnUntitledNameAsksForOne) {
    // With nothing queued for the Save As dialog, it is cancelled; the request proposes the
    // untitled name, picks filter 3 for a type 3 layout, uses the default extension qz1 whatever
    // the type, and asks before overwriting.
    start({" ", "3"});
    form->FileSaveExecute(); // the dialog is cancelled
    ASSERT_EQ(ui.saveRequests.size(), 1u);
    EXPECT_EQ(ui.saveRequests[0].title, "Save As");
    EXPECT_EQ(ui.saveRequests[0].fileName, "Untitled.qz3");
    EXPECT_EQ(ui.saveRequests[0].filterIndex, 3);
    EXPECT_EQ(ui.saveRequests[0].defaultExt, "qz1");
    EXPECT_TRUE(ui.saveRequests[0].overwritePrompt);
    EXPECT_FALSE(form->doc.SaveAsDone);

    // "Untitled" anywhere in the path counts, a folder's name too.
    std::filesystem::create_directory(dir / "Untitled work");
    // The file name is set directly, so the title is not updated; any path containing "Untitled"
    // still sends Save to the Save As dialog.
    form->doc.FileName = path("Untitled work/joy.qz3");
    form->FileSaveExecute();
    EXPECT_EQ(ui.saveRequests.size(), 2u);

    // A real name is written in place, title and recent files unchanged.
    form->doc.FileName = path("joy.qz3");
    select(20);
    type("x");
    form->FileSaveExecute();
    EXPECT_EQ(ui.saveRequests.size(), 2u);
    EXPECT_FALSE(form->doc.Modified);
    EXPECT_EQ(title(), "Tavlo Plotwell - Untitled.qz3");
    EXPECT_EQ(form->doc.Recent.count(), 0);
    EXPECT_EQ(readFile(path("joy.qz3")).substr(0, 3), "3\r\n");
}

// The chosen folder does not exist, so the write fails: one box carries the system's error text,
// and the name, title, recent files and remembered file for type 1 all stay as they were.
TEST_F(DesignerFormTest, SaveAsThatCannotWriteChangesNothing) {
    start();
    select(1);
    type("precious");
    ui.queueSave(path("missing folder/pad.qz1"));
    form->FileSaveAsExecute();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Plotwell");
    EXPECT_NE(ui.boxes[0].text.find("No such file or directory"), std::string::npos);
    EXPECT_TRUE(form->doc.Modified);
    EXPECT_EQ(form->doc.FileName, "Untitled.qz1");
    EXPECT_EQ(title(), "Tavlo Plotwell - Untitled.qz1");
    EXPECT_EQ(form->doc.Recent.count(), 0);
    EXPECT_EQ(form->doc.DeviceFileNames[1], "");
}

// A successful Save As sets SaveAsDone, puts the new name in the window and application titles,
// remembers it for type 5, adds it as the newest recent entry, and writes exactly the bytes
// layoutFileBytes gives for the keys present on type 5.
TEST_F(DesignerFormTest, SaveAsWritesTitlesAndRemembers) {
    start({" ", "5"});
    ui.queueSave(path("pedals.qz5"));
    form->FileSaveAsExecute();
    EXPECT_TRUE(form->doc.SaveAsDone);
    EXPECT_EQ(title(), "Tavlo Plotwell - pedals.qz5");
    EXPECT_EQ(vcl::applicationTitle(), "Tavlo Plotwell - pedals.qz5");
    EXPECT_EQ(form->doc.DeviceFileNames[5], path("pedals.qz5"));
    EXPECT_EQ(form->doc.Recent.entry(0), path("pedals.qz5"));
    EXPECT_EQ(readFile(path("pedals.qz5")),
              designer::layoutFileBytes(form->doc.keys(), 5, designer::presentKeys(5)));
}

// A layout opened through a link is saved into the file the link names, which a manager may
// have been given; the links stay links.
TEST_F(DesignerFormTest, SaveThroughALinkWritesTheFileItNames) {
    // Each case lists the links to create, in order, each naming the next file of the chain until
    // the real file is reached.
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links; // link, what it names
    };
    const Case cases[] = {
        {"one link", {{"link.qz1", "real/shared.qz1"}}},
        {"chain of two", {{"link.qz1", "mid.qz1"}, {"mid.qz1", "real/shared.qz1"}}},
    };
    start();
    std::filesystem::create_directory(dir / "real");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The real file is rewritten in every case, so the second case opens "old" again after the
        // first one saved "new".
        const std::string real = layoutFile("real/shared.qz1", 1, 3, "old");
        for (const auto& [link, to] : c.links) {
            // create_symlink fails when the path already exists, so the previous case's link is
            // removed first.
            std::filesystem::remove(dir / link);
            std::filesystem::create_symlink(to, dir / link);
        }
        ui.queueOpen(path("link.qz1"));
        form->FileOpenExecute();
        ASSERT_EQ(caption(3, 0), "old");
        select(3);
        type("new");
        form->FileSaveExecute();

        EXPECT_TRUE(ui.boxes.empty());
        EXPECT_FALSE(form->doc.Modified);
        // Saving keeps the link's path as the file name; read_symlink fails on a regular file, so
        // a replaced link shows up with its error message.
        EXPECT_EQ(form->doc.FileName, path("link.qz1"));
        for (const auto& [link, to] : c.links) {
            std::error_code ec;
            EXPECT_EQ(std::filesystem::read_symlink(dir / link, ec), to) << link << ec.message();
        }
        EXPECT_EQ(readFile(real),
                  designer::layoutFileBytes(form->doc.keys(), 1, designer::presentKeys(1)));
        EXPECT_NE(readFile(real).find("3,0,1,\"new\""), std::string::npos);
    }
}

// Type 10 has no page of its own: it opens on the pad 20 page with its button checked, but the
// document keeps type 10 and a save writes 10 back as the header; Open asks with filter 1.
TEST_F(DesignerFormTest, FileWithAHeaderOf10OpensOnPad20AndKeepsItsType) {
    start();
    const std::string file = layoutFile("ten.qz1", 10, 4, "four");
    ui.queueOpen(file);
    form->FileOpenExecute();
    ASSERT_EQ(ui.openRequests.size(), 1u);
    EXPECT_EQ(ui.openRequests[0].title, "Open File");
    EXPECT_EQ(ui.openRequests[0].filterIndex, 1);
    EXPECT_EQ(form->doc.DeviceType, 10);
    EXPECT_EQ(pageShown(), "TabSheet1");
    EXPECT_TRUE(button("ToolButton8")->isChecked());
    EXPECT_TRUE(shape(4)->brush().has_value()); // a function: the key is shaded
    EXPECT_FALSE(shape(5)->brush().has_value());
    form->FileSaveExecute();
    EXPECT_EQ(readFile(file).substr(0, 4), "10\r\n");
}

// Text longer than the reader keeps is cut at load: one message names each key and layer, the
// records after a cut field read as written, the file stays as it was, and the layout as shown
// can be saved. Open, the recent files, the command line and Import read alike.
TEST_F(DesignerFormTest, OpeningAFileWithOverlongTextSaysWhichKeysWereCut) {
    start();
    const std::string bytes = "1\r\n"
                              "2,0,1,\"short\",0,0,0,\"0004,\"\r\n"
                              "3,0,1,\"" +
                              std::string(5000, 'c') +
                              "\",0,0,0,\"0004,1004,\"\r\n"
                              "4,0,1,\"four\",0,0,0,\"0005,1005,\"\r\n"
                              "5,0,1,\"five\",1,600,1,\"0006,1006,\"\r\n"
                              "5,1,1,\"five\",0,0,0,\"" +
                              std::string(4000, '1') + "\"\r\n" +
                              "6,1,1,\"six\",0,0,0,\"0009,\"\r\n";
    writeFile(dir / "long.qz1", bytes);
    // One notice lists every cut field by key and layer, with the layer's colour name.
    const std::string notice =
        "Text longer than a layout file holds was cut when the file was read: the caption of key "
        "3 on layer 0 (Green), the code string of key 5 on layer 1 (Red). The file stays as it is "
        "unless the layout is saved over it.";
    auto codes = [&](int key, int layer) {
        return form->doc.keys().Codes[static_cast<std::size_t>(elementIndex(key, layer))];
    };
    // Import reads `Param` in hundredths.
    auto expectRead = [&](double param) {
        EXPECT_EQ(caption(2, 0), "short");
        EXPECT_EQ(caption(3, 0), std::string(3070, 'c'));
        EXPECT_EQ(codes(3, 0), "0004,1004,");
        EXPECT_EQ(caption(4, 0), "four");
        EXPECT_EQ(codes(4, 0), "0005,1005,");
        EXPECT_EQ(codes(5, 0), "0006,1006,");
        EXPECT_EQ(form->doc.keys().Param[static_cast<std::size_t>(elementIndex(5, 0))], param);
        EXPECT_TRUE(form->doc.keys().TimeDelays[static_cast<std::size_t>(elementIndex(5, 0))]);
        EXPECT_EQ(codes(5, 1), std::string(3071, '1'));
        EXPECT_EQ(caption(6, 1), "six");
        EXPECT_EQ(codes(6, 1), "0009,");
    };
    // The order matters: the Open pass puts long.qz1 at the top of the recent files, which the
    // menu pass then opens as item 1, before the command line pass restarts the form.
    for (const char* way : {"Open", "the recent files menu", "the command line"}) {
        SCOPED_TRACE(way);
        // Only the recorded boxes are cleared, so exactly one notice per pass is counted.
        ui.boxes.clear();
        if (way == std::string("Open")) {
            ui.queueOpen(path("long.qz1"));
            form->FileOpenExecute();
        } else if (way == std::string("the recent files menu")) {
            form->MRU1Click(form->RecentMenuItems[1]);
        } else {
            start({path("long.qz1")});
        }
        ASSERT_EQ(ui.boxes.size(), 1u);
        EXPECT_EQ(ui.boxes[0].caption, "Tavlo Plotwell");
        EXPECT_EQ(ui.boxes[0].text, notice);
        EXPECT_EQ(form->doc.FileName, path("long.qz1"));
        expectRead(600);
        // Reading never rewrites the file; the cut exists only in memory until a save.
        EXPECT_EQ(readFile(dir / "long.qz1"), bytes);
    }
    // Saving stores what was kept, and the saved file reads back the same without a word.
    form->FileSaveExecute();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(readFile(dir / "long.qz1"), bytes);
    ui.queueOpen(path("long.qz1"));
    form->FileOpenExecute();
    EXPECT_EQ(ui.boxes.size(), 1u);
    expectRead(600);

    // Import reads the same way and says the same.
    start();
    ui.boxes.clear();
    writeFile(dir / "cut.qz1", bytes);
    ui.queueOpen(path("cut.qz1"));
    form->Import1Click();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, notice);
    EXPECT_EQ(ui.boxes[0].caption, "Tavlo Plotwell");
    // The record's 600 is read by Import as hundredths, so Param becomes 6, where Open kept 600.
    expectRead(6);
}

// A caption of exactly the length the reader keeps reads whole, with the numbers and records
// after it, and no word; it is one longer than a caption is saved with, so Save says which key
// to shorten and leaves the file.
TEST_F(DesignerFormTest, ACaptionOfTheReadersLengthReadsWholeAndIsRefusedOnSave) {
    // Key 3's caption is 3071 characters, followed by auto repeat 1, parameter 25 and time delays
    // on, then a second record for key 4.
    const std::string bytes = "1\r\n3,0,1,\"" + std::string(3071, 'c') +
                              "\",1,25,1,\"0004,1004,\"\r\n4,0,1,\"four\",0,0,0,\"0005,1005,\"\r\n";
    writeFile(dir / "full.qz1", bytes);
    start({path("full.qz1")});
    EXPECT_TRUE(ui.boxes.empty());
    const auto at = static_cast<std::size_t>(elementIndex(3, 0));
    EXPECT_EQ(caption(3, 0), std::string(3071, 'c'));
    EXPECT_EQ(form->doc.keys().AutoRepeat[at], 1);
    EXPECT_EQ(form->doc.keys().Param[at], 25);
    EXPECT_TRUE(form->doc.keys().TimeDelays[at]);
    EXPECT_EQ(form->doc.keys().Codes[at], "0004,1004,");
    EXPECT_EQ(caption(4, 0), "four");

    // Save refuses the whole layout: one box names the key and layer whose caption is too long,
    // and the file keeps its bytes.
    form->FileSaveExecute();
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, "The caption of key 3 on layer 0 (Green) is too long to be stored; "
                                "the layout was not saved.");
    EXPECT_EQ(readFile(dir / "full.qz1"), bytes);
}

TEST_F(DesignerFormTest, FailedOpenKeepsTheLayoutShown) {
    start();
    select(0);
    type("mine");
    // The modified flag is cleared by hand so Open raises no save prompt that would take the
    // queued answer.
    form->doc.Modified = false;
    // A header of -1 is not a valid device type: the open fails with one message, and the layout,
    // its name and the empty recent list stay as they were.
    const std::string bad = layoutFile("bad.qz1", -1, 0, "x");
    ui.queueOpen(bad);
    form->FileOpenExecute();
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Invalid device type, corrupt file"});
    EXPECT_EQ(form->doc.FileName, "Untitled.qz1");
    EXPECT_EQ(caption(0, 0), "mine");
    EXPECT_EQ(form->doc.Recent.count(), 0);
}

// Captions are bytes of the Windows code page: its quotes, dashes and the euro sign show as
// themselves, and typed ones are saved as their bytes.
TEST_F(DesignerFormTest, CaptionBoxShowsAndTypesTheCodePage) {
    start();
    caption(2, 0) = "\x93"
                    "5 \x80\x96 more\x85\x94";
    select(2);
    EXPECT_EQ(form->TxtCaption->text(), QString::fromUtf8("\u201C5 \u20AC\u2013 more\u2026\u201D"));
    // Setting the box's text is enough to change the caption; the text is stored as the code
    // page's bytes.
    form->TxtCaption->setText(QString::fromUtf8("\u20AC 7 \u201C"));
    EXPECT_EQ(caption(2, 0), "\x80 7 \x93");
}

TEST_F(DesignerFormTest, CaptionBoxEditsTheSelectedKeyOnTheCurrentLayer) {
    start();
    caption(6, 0) = "green";
    select(6);
    EXPECT_EQ(form->TxtCaption->text().toStdString(), "green");
    // Selecting a key only fills the caption box; the modified flag stays clear.
    EXPECT_FALSE(form->doc.Modified); // showing a caption changes nothing

    // The layer command checks both the menu item and its tool button; the caption box keeps
    // showing the first layer's text until a key is selected again.
    form->LayerLayer2Execute();
    EXPECT_TRUE(form->Layer21->isChecked());
    EXPECT_TRUE(button("ToolButton7")->isChecked());
    EXPECT_EQ(form->TxtCaption->text().toStdString(), "green"); // not refreshed by the layer
    select(6);
    EXPECT_TRUE(framed(shape(6), QColor(Qt::red)));
    EXPECT_TRUE(framed(shape(6), QColor(Qt::red)));
    // Typing changes only the caption on the current layer; layer 0 keeps "green", and the save
    // button shows unsaved changes.
    type("red \xe9");
    EXPECT_EQ(caption(6, 1), "red \xe9");
    EXPECT_EQ(caption(6, 0), "green");
    EXPECT_TRUE(form->doc.Modified);
    EXPECT_EQ(form->SaveButton->property("ImageIndex").toInt(), 2);

    // Selecting another key takes the frame from the first.
    select(7);
    // A key loses its frame when another key is selected: its pen goes back to width 1.
    EXPECT_EQ(shape(6)->penWidth(), 1);
    EXPECT_TRUE(framed(shape(7), QColor(Qt::red)));
}

TEST_F(DesignerFormTest, LayerRedrawShadesKeysWithAFunction) {
    start({" ", "4"});
    // Function type 2 shades a key, type 8 does not, and key 22's function is set on layer 1 only,
    // so it is shaded on the second layer alone.
    functionType(20, 0) = 2;
    functionType(21, 0) = 8; // off: drawn like an empty key
    functionType(22, 1) = 1;
    // The jog wheel follows the code strings of 58 and 59, whatever their function.
    form->doc.keys().Codes[static_cast<std::size_t>(elementIndex(59, 1))] = "5000";
    form->doc.keys().Codes[static_cast<std::size_t>(elementIndex(75, 0))] = "7000";
    // Shaded shapes take the palette's Dark colour; an unshaded jog wheel takes the Button colour,
    // while unshaded keys have no brush at all.
    const QColor shadow = form->palette().color(QPalette::Dark);
    const QColor face = form->palette().color(QPalette::Button);

    // On layer 0 only key 75 has a code string and the shuttle is shaded; on layer 1 only key 59
    // has one and the jog wheel is shaded.
    form->LayerLayer1Execute();
    EXPECT_EQ(shape(20)->brush(), shadow);
    EXPECT_FALSE(shape(21)->brush());
    EXPECT_FALSE(shape(22)->brush());
    EXPECT_EQ(form->ShpJog->brush(), face);
    EXPECT_EQ(form->ShpShuttle->brush(), shadow);
    EXPECT_EQ(shape(20)->penWidth(), 1); // the selection loses its frame

    form->LayerLayer2Execute();
    EXPECT_FALSE(shape(20)->brush());
    EXPECT_EQ(shape(22)->brush(), shadow);
    EXPECT_EQ(form->ShpJog->brush(), shadow);
    EXPECT_FALSE(form->ShpShuttle->brush());
}

// Right-clicking a key checks the popup item tagged with its function type and, for functions that
// call for a code item, the item tagged with the code string's first two digits: 3200 gives 32 and
// 7100 gives 71, while 8001 gives 80, past the 80 tags 0..79.
TEST_F(DesignerFormTest, RightClickChecksTheKeysFunctionItems) {
    struct Case {
        const char* name;
        int functionType;
        std::string codes;
        std::vector<int> checked;
    };
    const std::vector<Case> cases = {
        {"empty", 0, "", {}},
        {"mouse click", 2, "3200,/,3200", {2, 32}},
        {"LCD Clear All: 80 is outside the table", 13, "8001", {13}},
        {"macro: no code item", 1, "3200", {1}},
        {"off", 8, "", {8}},
        {"layer shift", 5, "7100,/,7100", {5, 71}},
    };
    start({" ", "11"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        functionType(3, 0) = c.functionType;
        form->doc.keys().Codes[static_cast<std::size_t>(elementIndex(3, 0))] = c.codes;
        select(3, Qt::RightButton);
        std::vector<int> checked;
        for (int t = 0; t < 80; ++t)
            if (form->PopupItemsByTag[static_cast<std::size_t>(t)] &&
                form->PopupItemsByTag[static_cast<std::size_t>(t)]->isChecked())
                checked.push_back(t);
        EXPECT_EQ(checked, c.checked);
        // The popup is closed before the next case so each right click opens it afresh.
        form->PopupMenu1->close();
    }
    // A function that calls for a code item while the code string is no number.
    functionType(3, 0) = 2;
    form->doc.keys().Codes[static_cast<std::size_t>(elementIndex(3, 0))] = "x";
    EXPECT_THROW(select(3, Qt::RightButton), std::exception);
}

// The backlight shift item shows for types 3, 4, 8 and 11, the LCD items only for 11, in both the
// popup and the macro menu; SetUpDevicePage must run after setting DeviceType directly for the
// items to follow.
TEST_F(DesignerFormTest, DeviceTypeSetsTheFunctionItemsShown) {
    struct Case {
        int type;
        bool backlight;
        bool lcd;
    };
    const Case cases[] = {{1, false, false}, {3, true, false}, {4, true, false},
                          {5, false, false}, {8, true, false}, {11, true, true}};
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        form->doc.DeviceType = c.type;
        form->SetUpDevicePage();
        for (const char* prefix : {"Popup1", "Macro1"}) {
            EXPECT_EQ(action((std::string(prefix) + "BacklightShiftKey").c_str())->isVisible(),
                      c.backlight);
            EXPECT_EQ(action((std::string(prefix) + "LCDClearAll1").c_str())->isVisible(), c.lcd);
            EXPECT_EQ(action((std::string(prefix) + "LCDBackspace1").c_str())->isVisible(), c.lcd);
        }
    }
}

TEST_F(DesignerFormTest, NewClearsAndNamesTheLayoutAfterItsType) {
    // After answering No, New drops the edit, keeps type 11 and its page, and names the layout
    // after the type with the q11 extension.
    start({" ", "11"});
    select(2);
    type("gone");
    ui.queueAnswer(vcl::IDNO);
    form->FileNewExecute();
    EXPECT_EQ(form->doc.FileName, "Untitled.q11");
    EXPECT_EQ(title(), "Tavlo Plotwell - Untitled.q11");
    EXPECT_EQ(caption(2, 0), "");
    EXPECT_TRUE(form->TxtCaption->text().isEmpty());
    EXPECT_FALSE(form->doc.Modified);
    EXPECT_EQ(pageShown(), "TabSheet9");
    EXPECT_EQ(form->doc.DeviceType, 11);
}

// On the joy pad, key 0 is absent; the arrow images are selected through the Shp116 frame, which
// takes the arrow's key number as its tag and is shaded because the key has a function.
TEST_F(DesignerFormTest, JoyPadArrowsAreSelectedThroughTheirFrame) {
    start({" ", "3"});
    EXPECT_FALSE(form->keyPresent(0));
    EXPECT_TRUE(form->keyPresent(12));
    EXPECT_TRUE(form->keyPresent(63));
    functionType(62, 0) = 7;
    caption(62, 0) = "Joystick right";
    auto* right = form->findChild<TImage*>(QStringLiteral("ImgJoyRight"));
    ASSERT_NE(right, nullptr);
    form->ImgCCWMouseDown(right, Qt::LeftButton);
    EXPECT_EQ(form->SelectedShape, form->Shp116);
    EXPECT_EQ(form->SelectedImage, right);
    EXPECT_EQ(form->Shp116->Tag, 62);
    EXPECT_FALSE(form->Shp116->isHidden());
    EXPECT_TRUE(form->Shp116->brush().has_value());
    // The frame is the image's rectangle grown 3 pixels left, 2 up, 3 right and 3 down: an image
    // at (100,50) sized 40×30 gives a frame at (97,48) sized 46×35.
    EXPECT_EQ(form->Shp116->geometry(), right->geometry().adjusted(-3, -2, 3, 3));
    EXPECT_EQ(form->TxtCaption->text().toStdString(), "Joystick right");
    type("Joystick right, fast");
    EXPECT_EQ(caption(62, 0), "Joystick right, fast");

    // A key shape takes the selection back and hides the frame.
    select(20);
    // Selecting a key shape hides the arrow frame and moves the selection back to that key.
    EXPECT_TRUE(form->Shp116->isHidden());
    EXPECT_EQ(form->SelectedShape, shape(20));
}

TEST_F(DesignerFormTest, JogWheelSwapsTheMacroMenus) {
    start({" ", "4"});
    // Selecting the jog wheel shows the second macro menu in place of the first; selecting a key
    // swaps them back.
    form->ShpKeyMouseDown2(form->ShpJog, Qt::LeftButton);
    EXPECT_EQ(form->SelectedShape, form->ShpJog);
    EXPECT_FALSE(form->Macro1->menuAction()->isVisible());
    EXPECT_TRUE(form->Macro2->menuAction()->isVisible());
    select(20);
    EXPECT_TRUE(form->Macro1->menuAction()->isVisible());
    EXPECT_FALSE(form->Macro2->menuAction()->isVisible());
}

TEST_F(DesignerFormTest, ToolBarItemsToggleTheirBars) {
    start();
    const std::pair<const char*, const char*> bars[] = {
        {"ViewFile1", "ToolBar1"}, {"Layer2", "ToolBar2"}, {"Device2", "ToolBar3"}};
    // Each view item starts checked with its toolbar shown; triggering it hides the bar and clears
    // the check, and a second trigger undoes both.
    for (auto [item, bar] : bars) {
        SCOPED_TRACE(item);
        QAction* a = action(item);
        auto* b = form->findChild<QToolBar*>(QString::fromLatin1(bar));
        EXPECT_TRUE(a->isChecked());
        a->trigger();
        EXPECT_TRUE(b->isHidden());
        EXPECT_FALSE(a->isChecked());
        a->trigger();
        EXPECT_FALSE(b->isHidden());
        EXPECT_TRUE(a->isChecked());
    }
}

TEST_F(DesignerFormTest, ClosingAsksForUnsavedChanges) {
    start();
    // The form is shown so that close has a visible window to close; Cancel in the prompt makes
    // close return false and keeps the changes.
    form->show();
    select(1);
    type("unsaved");
    ui.queueAnswer(vcl::IDCANCEL);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(ui.texts(), std::vector<std::string>{"Do you want to save the changes you made?"});
    EXPECT_TRUE(form->doc.Modified);

    ui.clear();
    // Yes with a Save As answer writes the typed caption to closing.qz1 and lets close go on.
    ui.queueAnswer(vcl::IDYES);
    ui.queueSave(path("closing.qz1"));
    EXPECT_TRUE(form->close());
    EXPECT_NE(readFile(path("closing.qz1")).find("\"unsaved\""), std::string::npos);

    // Exit asks once; the close that follows finds nothing unsaved.
    start();
    form->show();
    select(1);
    type("dropped");
    ui.clear();
    ui.queueAnswer(vcl::IDNO);
    // Exit with No drops the changes after a single prompt and leaves the window hidden.
    form->FileExitExecute();
    EXPECT_EQ(ui.boxes.size(), 1u);
    EXPECT_FALSE(form->isVisible());
}

} // namespace

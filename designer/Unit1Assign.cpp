// The main window's commands that reach beyond the layout file: Import, the legend export and
// Tagsmith, printing, Assign to Device, the start of Runwright and the help.

#include "Unit1.h"

#include "DuplicateDevFrm.h"
#include "designer/assignment.h"
#include "designer/catalogue.h"
#include "designer/document.h"
#include "designer/key_list.h"
#include "designer/layout_file.h"
#include "designer/legend.h"
#include "tavlo/help.h"
#include "vcl/services.h"
#include "win/system.h"
#include "win/window.h"

#include <QCoreApplication>
#include <filesystem>
#include <system_error>

using namespace designer;

void TForm1::Import1Click() {
    if (!SavePrompt())
        return;
    const auto chosen = vcl::services().openDialog(OpenDialog1);
    if (!chosen)
        return;
    rememberOpenDialog(*chosen);
    const ImportResult result = importRecords(chosen->path, doc.keys());
    switch (result.status) {
    case ImportStatus::NotFound:
        vcl::messageBox(FileNotFoundText, ProgramCaption);
        return;
    case ImportStatus::InvalidDeviceType:
        vcl::messageBox(InvalidDeviceText, ProgramCaption);
        return;
    case ImportStatus::Imported:
        break;
    }
    reportReading(result.cutFields, result.stoppedAt);
    // The records went into the page shown, whatever type wrote them.
    SetUpDevicePage();
    setModified(true);
    LayerLayer1Execute();
    doc.FileName = untitledName(doc.DeviceType);
    setTitle();
}

void TForm1::StartTavloTagsmith1Click() {
    ExeDir = ProgramFolder();
    // Beside the samples, in the user's data folder when the program folder is not writable.
    const std::string path =
        legendExportPath(win::besideProgram(ExeDir, "Plotwell Files").string(), doc.FileName);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Tagsmith would be handed a file that is not there, or an old one.
    if (const auto reason = replaceFile(
            path, layoutFileBytes(doc.keys(), doc.DeviceType, presentKeys(), RecordForm::Legend))) {
        vcl::messageBox("Cannot write " + path + ": " + *reason, ProgramCaption, vcl::Buttons::OK,
                        vcl::Icon::Error);
        return;
    }
    StartProgram(ExeDir, "Tagsmith.exe", tagsmithParameters(path, currentLayer()), *this);
}

void TForm1::FilePrintExecute() {
    const auto choice = vcl::services().printDialog(vcl::PrintChoice{});
    if (!choice)
        return;
    const auto printer = vcl::services().printer(*choice);
    PrintKeyList(doc, presentKeys(), FontDialog1, choice->copies, choice->collate, *printer);
}

void TForm1::AssigntoDevice1Click() {
    AssignToDevice(doc, ExeDir, KnownUnits, *this);
}

void TForm1::Launch1Click() {
    ExeDir = ProgramFolder();
    StartProgram(ExeDir, "Runwright.exe", "", *this);
}

void TForm1::HelpTopics1Click() {
    const std::intptr_t result = ShellExecute(ExeDir + "/Plotwell.hlp", "");
    if (result <= 32)
        vcl::messageBox(tavlo::HelpFailedText(result), ProgramCaption, vcl::Buttons::OK);
}

int TForm1::ChooseUnit() {
    if (!FrmDuplicateDev)
        return -1;
    FrmDuplicateDev->ShowModal();
    return ChosenUnit;
}

bool TForm1::NotifyManager() {
    const win::WindowHandle manager = win::findWindow(std::nullopt, "Tavlo Runwright");
    if (!manager)
        return false;
    win::sendMessage(manager, static_cast<std::uint32_t>(AssignMessage), 0, 0);
    QCoreApplication::processEvents();
    return true;
}

#pragma once

// Every form of the designer, created once in the program's start order; each dialog is known to
// the main window by its form pointer, as the forms reach one another.

#include "DuplicateDevFrm.h"
#include "FormShells.h"
#include "FrmEditMacro.h"
#include "FrmGameButton.h"
#include "FrmJoystick.h"
#include "FrmMickeys.h"
#include "FrmShuttle.h"
#include "Unit1.h"
#include "tavlo/About.h"

#include <string>
#include <vector>

struct PlotwellForms {
    explicit PlotwellForms(const std::vector<std::string>& args,
                           designer::RecentFilesStore* recentStore = nullptr)
        : form1(args, recentStore),
          aboutBox({"About Tavlo Plotwell", "Tavlo Plotwell", "Version 1.0.3.2", true}, &form1),
          createEditMacroForm(form1), frmShuttle(form1), joystickFrm(form1), frmGameButton(form1),
          frmMickeys(form1), frmDuplicateDev(form1) {
        form1.AboutBox = &aboutBox;
        form1.CreateEditMacroForm = &createEditMacroForm;
        form1.FrmShuttle = &frmShuttle;
        form1.JoystickFrm = &joystickFrm;
        form1.frmGameButton = &frmGameButton;
        form1.FrmMickeys = &frmMickeys;
        form1.FrmDuplicateDev = &frmDuplicateDev;
    }
    PlotwellForms(const PlotwellForms&) = delete;
    PlotwellForms& operator=(const PlotwellForms&) = delete;

    TForm1 form1;
    TAboutBox aboutBox;
    TCreateEditMacroForm createEditMacroForm;
    TFrmShuttle frmShuttle;
    TJoystickFrm joystickFrm;
    TfrmGameButton frmGameButton;
    TFrmMickeys frmMickeys;
    TFrmDuplicateDev frmDuplicateDev;
};

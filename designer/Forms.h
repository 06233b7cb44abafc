#pragma once

// Every form of the designer, created once in the program's start order; each dialog is known to
// the main window by its form pointer, and the dialogs reach the window and one another through
// it as their KeyEditHost.

#include "DuplicateDevFrm.h"
#include "FormShells.h"
#include "FrmEditMacro.h"
#include "FrmGameButton.h"
#include "FrmJoystick.h"
#include "FrmMickeys.h"
#include "FrmShuttle.h"
#include "Unit1.h"
#include "tavlo/About.h"

#include <functional>
#include <string>
#include <vector>

struct PlotwellForms {
    // `afterMainForm`, when given, runs once the main form is made and before the dialogs are:
    // the program shows its window there, so that it appears without waiting for dialogs that
    // nothing reads before the first event is handled.
    explicit PlotwellForms(const std::vector<std::string>& args,
                           designer::RecentFilesStore* recentStore = nullptr,
                           const std::function<void(TForm1&)>& afterMainForm = {})
        : form1(args, recentStore), afterMainForm_(form1, afterMainForm),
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

private:
    struct Step {
        Step(TForm1& form, const std::function<void(TForm1&)>& step) {
            if (step)
                step(form);
        }
    } afterMainForm_;

public:
    TAboutBox aboutBox;
    TCreateEditMacroForm createEditMacroForm;
    TFrmShuttle frmShuttle;
    TJoystickFrm joystickFrm;
    TfrmGameButton frmGameButton;
    TFrmMickeys frmMickeys;
    TFrmDuplicateDev frmDuplicateDev;
};

#pragma once

// The designer's other forms, created at start after the main window. Each stays an empty
// dialog until its own commands are built.

#include <QDialog>

#define TAVLO_FORM_SHELL(Class, Name)                                                              \
    class Class : public QDialog {                                                                 \
    public:                                                                                        \
        explicit Class(QWidget* parent = nullptr) : QDialog(parent) { setObjectName(Name); }       \
    };

TAVLO_FORM_SHELL(TCreateEditMacroForm, "CreateEditMacroForm")
TAVLO_FORM_SHELL(TFrmShuttle, "FrmShuttle")
TAVLO_FORM_SHELL(TJoystickFrm, "JoystickFrm")
TAVLO_FORM_SHELL(TfrmGameButton, "frmGameButton")
TAVLO_FORM_SHELL(TFrmMickeys, "FrmMickeys")
TAVLO_FORM_SHELL(TFrmDuplicateDev, "FrmDuplicateDev")

#undef TAVLO_FORM_SHELL

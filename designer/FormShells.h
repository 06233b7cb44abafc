#pragma once

// The designer's other forms, created at start after the main window. Each stays an empty
// dialog until its own commands are built: ShowModal() then opens nothing and answers Cancel.
// The function dialogs have their own units.

#include <QDialog>

class TForm1;

// The modal results the forms answer with.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

#define TAVLO_FORM_SHELL(Class, Name)                                                              \
    class Class : public QDialog {                                                                 \
    public:                                                                                        \
        explicit Class(TForm1& form1);                                                             \
        int ShowModal() { return mrCancel; }                                                       \
    };

TAVLO_FORM_SHELL(TFrmDuplicateDev, "FrmDuplicateDev")

#undef TAVLO_FORM_SHELL

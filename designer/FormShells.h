#pragma once

// The designer's other forms, created at start after the main window. Each stays an empty
// dialog until its own commands are built: ShowModal() then opens nothing and answers Cancel.
// The macro editor has its own unit, FrmEditMacro.

#include <QDialog>
#include <array>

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

TAVLO_FORM_SHELL(TFrmShuttle, "FrmShuttle")

#undef TAVLO_FORM_SHELL

// The joystick dialog's state that the macro editor and the pointer step dialog read while it
// has opened them.
class TJoystickFrm : public QDialog {
public:
    explicit TJoystickFrm(TForm1& form1);
    int ShowModal() { return mrCancel; }

    // Set while this dialog has opened the macro editor or the pointer step dialog.
    bool OpenedFromJoystick = false;
    // Pointer step per direction (keys 58..63) and layer.
    std::array<std::array<int, 2>, 6> DirectionPointerSteps{};
};

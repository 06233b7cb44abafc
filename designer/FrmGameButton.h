#pragma once

// The game controller button dialog: the user picks what the selected key presses on the
// virtual game controller, a button, a hat direction or one end of an axis.

#include "FormShells.h"
#include "KeyEditHost.h"

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

class TfrmGameButton : public QDialog {
public:
    explicit TfrmGameButton(KeyEditHost& host);

    // Shows the dialog for the main window's selected key; mrOk or mrCancel.
    int ShowModal();

    void FormShow();
    void CmdOKClick();
    void CmdCancelClick();

    QLabel* Label1;
    QListWidget* ListBox1;
    QPushButton* CmdOK;
    QPushButton* CmdCancel;
    // Game controller keys never repeat: this group stays hidden.
    QGroupBox* GroupBox1;
    QCheckBox* CheckBoxAutoRepeat;
    QLabel* LblDelay;
    QLineEdit* Edit3;
    QSpinBox* UpDown1;

    // Escape and the close box cancel, so that the key gets back what it held.
    void reject() override;

private:
    KeyEditHost& host_;
};

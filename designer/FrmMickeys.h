#pragma once

// The pointer step dialog: how many mickeys one press of a mouse pointer key moves the pointer.

#include "FormShells.h"
#include "KeyEditHost.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TFrmMickeys : public QDialog {
public:
    explicit TFrmMickeys(KeyEditHost& host);

    // Shows the dialog for the main window's selected key; mrOk or mrCancel.
    int ShowModal();

    void FormShow();
    void Edit1Change();
    // Throws the conversion's error when the box holds no integer; the dialog stays open.
    void Button1Click();
    void BtnCancelClick();

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* BtnCancel;

    // Escape and the close box cancel, so that the key gets back what it held.
    void reject() override;

private:
    // The joystick dialog opened this one for one of its directions: the step belongs to that
    // dialog until its "Close" stores it.
    bool joystickPath(int key) const;

    KeyEditHost& host_;
};

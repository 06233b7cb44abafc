/*
 * Asks how many mickeys a mouse pointer key moves per press and stores that step for the host's
 * selected key on the current layer. `FormShow` fills the box from one of two places. When the
 * joystick dialog opened this one for a direction key from 58 to 63, it reads that dialog's
 * `DirectionPointerSteps` for the key and layer; otherwise it reads the host's key backup `Param`.
 * OK checks the range, converts the number with `StoredPointerStep` and writes it to the same
 * place it was read from, then applies a filled-shape change. Cancel and Escape restore the host's
 * key backup.
 */
#include "FrmMickeys.h"

#include "FrmJoystick.h"
#include "Shapes.h"
#include "designer/convert.h"
#include "designer/function_dialogs.h"
#include "vcl/qt_services.h"
#include "vcl/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace designer;

TFrmMickeys::TFrmMickeys(KeyEditHost& host) : QDialog(host.dialogParent()), host_(host) {
    setObjectName(QStringLiteral("FrmMickeys"));
    setWindowTitle(QStringLiteral("Mouse Pointer Mickeys"));
    setModal(true);

    Label1 = vcl::make<QLabel>(this, "Label1",
                               QStringLiteral("Please enter the number of mickeys for the mouse to "
                                              "move per press of key (1 to 127). "));
    Label1->setWordWrap(true);
    Edit1 = vcl::make<QLineEdit>(this, "Edit1", QStringLiteral("5"));
    Edit1->setProperty("HelpContext", 22);
    Label1->setBuddy(Edit1);
    Button1 = vcl::make<QPushButton>(this, "Button1", QStringLiteral("&OK"));
    Button1->setProperty("HelpContext", 23);
    Button1->setDefault(true);
    BtnCancel = vcl::make<QPushButton>(this, "BtnCancel", QStringLiteral("&Cancel"));
    BtnCancel->setProperty("HelpContext", 24);
    connect(Edit1, &QLineEdit::textChanged, this, &TFrmMickeys::Edit1Change);
    connect(Button1, &QPushButton::clicked, this,
            [this] { vcl::runHandler([this] { Button1Click(); }); });
    connect(BtnCancel, &QPushButton::clicked, this,
            [this] { vcl::runHandler([this] { BtnCancelClick(); }); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button1);
    buttons->addWidget(BtnCancel);
    auto* column = new QVBoxLayout(this);
    column->addWidget(Label1);
    column->addWidget(Edit1);
    column->addLayout(buttons);
    // The dialog keeps its vertical layout, starting at 320 by 130.
    resize(320, 130);
}

int TFrmMickeys::ShowModal() {
    FormShow();
    return exec();
}

// All three must hold: the joystick dialog exists, it has set `OpenedFromJoystick`, and the key is
// one of the joystick's six, 58 to 63.
bool TFrmMickeys::joystickPath(int key) const {
    const TJoystickFrm* joystick = host_.joystickDialog();
    return joystick && joystick->OpenedFromJoystick && key >= 58 && key <= 63;
}

void TFrmMickeys::FormShow() {
    const int key = host_.selectedKey();
    // The joystick table is indexed by `key - 58`, then by layer.
    const double stored =
        joystickPath(key) ? host_.joystickDialog()->DirectionPointerSteps[static_cast<std::size_t>(
                                key - 58)][static_cast<std::size_t>(host_.currentLayer())]
                          : host_.keyBackup().Param;
    Edit1->setText(vcl::qs(PointerStepText(stored)));
    Edit1->selectAll();
    Edit1->setFocus();
}

// Each edit that leaves the box without an integer beeps; the text is kept as typed.
void TFrmMickeys::Edit1Change() {
    if (!TryStrToInt(vcl::ansi(Edit1->text())))
        vcl::beep();
}

void TFrmMickeys::Button1Click() {
    // Out-of-range numbers show a message and leave the dialog open with the text unchanged.
    const int n = StrToInt(vcl::ansi(Edit1->text()));
    if (n < MinPointerStep || n > MaxPointerStep) {
        vcl::messageBox(PointerStepRangeText, PointerStepCaption);
        return;
    }
    const int key = host_.selectedKey();
    // With no selected key, nothing is stored, but the dialog still closes with `mrOk`.
    if (key >= 0) {
        const int layer = host_.currentLayer();
        KeyAssignments& keys = host_.document().keys();
        const auto i = static_cast<std::size_t>(elementIndex(key, layer));
        // The stored step depends on the key's current codes as well as on the typed number.
        const int step = StoredPointerStep(keys.Codes[i], n);
        if (joystickPath(key))
            host_.joystickDialog()->DirectionPointerSteps[static_cast<std::size_t>(key - 58)]
                                                         [static_cast<std::size_t>(layer)] = step;
        else
            keys.Param[i] = step;
        host_.applyKeyChange({true, KeyChange::Shape::Filled, std::nullopt, std::nullopt},
                             host_.selectedShape());
    }
    done(mrOk);
}

// Cancel also sets the shuttle shape's `Tag` to 60, whatever key was selected.
void TFrmMickeys::BtnCancelClick() {
    host_.restoreKeyBackup();
    host_.shuttleShape()->Tag = 60;
    done(mrCancel);
}

void TFrmMickeys::reject() {
    BtnCancelClick();
}

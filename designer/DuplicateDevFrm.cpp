/*
 * Builds the duplicate-device dialog and turns the user's pick into a unit handed back to the
 * host. ShowModal sets the host's chosen unit to -1, then FormShow refills the combo box from the
 * host's known units and keeps LineUnits parallel to its lines, so that a line index maps back to
 * its unit. OK passes the unit under the current line and accepts, or rejects when no line is
 * current; Cancel sets -1 again, and the close box leaves the -1 that ShowModal set.
 */
#include "DuplicateDevFrm.h"

#include "designer/catalogue.h"
#include "vcl/qt_services.h"
#include "vcl/widgets.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

TFrmDuplicateDev::TFrmDuplicateDev(KeyEditHost& host) : QDialog(host.dialogParent()), host_(host) {
    setObjectName(QStringLiteral("FrmDuplicateDev"));
    setWindowTitle(QStringLiteral("Tavlo Plotwell - Duplicate Devices Detected"));
    setFixedSize(337, 158);

    Label1 = vcl::makeAt<QLabel>(this, "Label1", {16, 10, 305, 50},
                                 QStringLiteral("A duplicate device was detected.  Please select "
                                                "the desired device to assign this layout from "
                                                "the list."));
    Label1->setWordWrap(true);

    // A list to pick from: every line is a known unit, and there is no text to type that
    // would name none.
    ComboBox1 = vcl::makeAt<QComboBox>(this, "ComboBox1", {16, 68, 305, 24});
    ComboBox1->setEditable(false);

    Button1 = vcl::makeAt<QPushButton>(this, "Button1", {80, 112, 81, 28}, QStringLiteral("&OK"));
    Button1->setDefault(true);
    Button2 =
        vcl::makeAt<QPushButton>(this, "Button2", {176, 112, 81, 28}, QStringLiteral("&Cancel"));
    connect(Button1, &QPushButton::clicked, this, &TFrmDuplicateDev::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFrmDuplicateDev::Button2Click);
}

int TFrmDuplicateDev::ShowModal() {
    // Closing by the close box leaves this: the command is cancelled, not sent to the unit an
    // earlier opening chose.
    host_.setChosenUnit(-1);
    FormShow();
    // exec's result is mapped onto the forms' modal results: only an accepted dialog gives mrOk,
    // and every other way out gives mrCancel.
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TFrmDuplicateDev::FormShow() {
    ComboBox1->clear();
    LineUnits.clear();
    const int type = host_.document().DeviceType;
    // A type that isDeviceType rejects falls back to the name at index 0, so DeviceNames is never
    // indexed by an unchecked type.
    const std::string name =
        designer::DeviceNames[static_cast<std::size_t>(designer::isDeviceType(type) ? type : 0)];
    for (int unit : host_.knownUnits().units) {
        if (unit == -1)
            continue;
        ComboBox1->addItem(vcl::qs(name + "     ID:" + std::to_string(unit)));
        LineUnits.push_back(unit);
    }
    // With no units listed nothing is current, and OK then finds line -1 and rejects.
    ComboBox1->setCurrentIndex(LineUnits.empty() ? -1 : 0);
}

void TFrmDuplicateDev::Button1Click() {
    const int line = ComboBox1->currentIndex();
    // A line index outside LineUnits gives -1, which sends OK down the reject path instead of
    // accepting with no unit chosen.
    const int unit = line >= 0 && static_cast<std::size_t>(line) < LineUnits.size()
                         ? LineUnits[static_cast<std::size_t>(line)]
                         : -1;
    host_.setChosenUnit(unit);
    if (unit >= 0)
        accept();
    else
        reject();
}

void TFrmDuplicateDev::Button2Click() {
    host_.setChosenUnit(-1);
    reject();
}

#include "DuplicateDevFrm.h"

#include "designer/catalogue.h"
#include "vcl/qt_services.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

TFrmDuplicateDev::TFrmDuplicateDev(KeyEditHost& host) : QDialog(host.dialogParent()), host_(host) {
    setObjectName(QStringLiteral("FrmDuplicateDev"));
    setWindowTitle(QStringLiteral("Tavlo Plotwell - Duplicate Devices Detected"));
    setFixedSize(337, 158);

    Label1 = new QLabel(QStringLiteral("A duplicate device was detected.  Please select the "
                                       "desired device to assign this layout from the list."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setGeometry(16, 10, 305, 50);

    // A list to pick from: every line is a known unit, and there is no text to type that
    // would name none.
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setGeometry(16, 68, 305, 24);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setGeometry(80, 112, 81, 28);
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(176, 112, 81, 28);
    connect(Button1, &QPushButton::clicked, this, &TFrmDuplicateDev::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFrmDuplicateDev::Button2Click);
}

int TFrmDuplicateDev::ShowModal() {
    // Closing by the close box leaves this: the command is cancelled, not sent to the unit an
    // earlier opening chose.
    host_.setChosenUnit(-1);
    FormShow();
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

void TFrmDuplicateDev::FormShow() {
    ComboBox1->clear();
    LineUnits.clear();
    const int type = host_.document().DeviceType;
    const std::string name =
        designer::DeviceNames[static_cast<std::size_t>(designer::isDeviceType(type) ? type : 0)];
    for (int unit : host_.knownUnits().units) {
        if (unit == -1)
            continue;
        ComboBox1->addItem(vcl::qs(name + "     ID:" + std::to_string(unit)));
        LineUnits.push_back(unit);
    }
    ComboBox1->setCurrentIndex(LineUnits.empty() ? -1 : 0);
}

void TFrmDuplicateDev::Button1Click() {
    const int line = ComboBox1->currentIndex();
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

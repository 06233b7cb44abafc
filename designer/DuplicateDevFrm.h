#pragma once

// "Duplicate Devices Detected": picks one of the known units of the layout's device type for
// Assign to Device. The main form's KnownUnits fill the list; ChosenUnit gets the unit picked, or
// -1 for Cancel.

#include "FormShells.h"
#include "KeyEditHost.h"

#include <QDialog>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

class TFrmDuplicateDev : public QDialog {
    Q_OBJECT
public:
    explicit TFrmDuplicateDev(KeyEditHost& host);

    // Shows the dialog modally: mrOk after OK, mrCancel after Cancel or the close box.
    int ShowModal();

    QLabel* Label1;
    QComboBox* ComboBox1;
    QPushButton* Button1;
    QPushButton* Button2;

    // The unit of each line of the list, in list order.
    std::vector<int> LineUnits;

public slots:
    void FormShow();
    void Button1Click();
    void Button2Click();

private:
    KeyEditHost& host_;
};

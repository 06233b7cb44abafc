/*
 * Runs a modal dialog that assigns a game controller button to the host's selected key on the
 * current layer. The constructor fills the list from GameButtonLines and lays out a hidden
 * auto-repeat group beside OK and Cancel. ShowModal preselects a line from the key backup's codes,
 * then runs exec. OK applies ChooseGameButton's result through the host only when a line is
 * selected and otherwise falls back to Cancel, which restores the key backup; both paths set the
 * shuttle shape's Tag to 60 before closing.
 */
#include "FrmGameButton.h"

#include "Shapes.h"
#include "designer/function_dialogs.h"
#include "vcl/qt_services.h"
#include "vcl/widgets.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace designer;

TfrmGameButton::TfrmGameButton(KeyEditHost& host) : QDialog(host.dialogParent()), host_(host) {
    setObjectName(QStringLiteral("frmGameButton"));
    setWindowTitle(QStringLiteral("Game Controller Button"));
    setModal(true);

    Label1 = vcl::make<QLabel>(this, "Label1", QStringLiteral("&Button:"));
    ListBox1 = vcl::make<QListWidget>(this, "ListBox1");
    ListBox1->setProperty("HelpContext", 18);
    for (const std::string& line : GameButtonLines())
        ListBox1->addItem(vcl::qs(line));
    Label1->setBuddy(ListBox1);

    GroupBox1 = vcl::make<QGroupBox>(this, "GroupBox1", QStringLiteral("Auto Repeat"));
    CheckBoxAutoRepeat =
        vcl::make<QCheckBox>(GroupBox1, "CheckBoxAutoRepeat", QStringLiteral("Auto Repeat On"));
    LblDelay = vcl::make<QLabel>(GroupBox1, "LblDelay", QStringLiteral("Delay (sec)"));
    Edit3 = vcl::make<QLineEdit>(GroupBox1, "Edit3", QStringLiteral("0"));
    UpDown1 = vcl::make<QSpinBox>(GroupBox1, "UpDown1");
    UpDown1->setRange(0, 1200);
    auto* repeat = new QHBoxLayout(GroupBox1);
    repeat->addWidget(CheckBoxAutoRepeat);
    repeat->addWidget(LblDelay);
    repeat->addWidget(Edit3);
    repeat->addWidget(UpDown1);
    // The auto-repeat group is built and laid out but starts hidden, and nothing in this file
    // shows it.
    GroupBox1->hide();

    CmdOK = vcl::make<QPushButton>(this, "CmdOK", QStringLiteral("&OK"));
    CmdOK->setProperty("HelpContext", 12);
    CmdOK->setDefault(true);
    CmdCancel = vcl::make<QPushButton>(this, "CmdCancel", QStringLiteral("&Cancel"));
    CmdCancel->setProperty("HelpContext", 13);
    connect(CmdOK, &QPushButton::clicked, this,
            [this] { vcl::runHandler([this] { CmdOKClick(); }); });
    connect(CmdCancel, &QPushButton::clicked, this,
            [this] { vcl::runHandler([this] { CmdCancelClick(); }); });

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(CmdOK);
    buttons->addWidget(CmdCancel);
    buttons->addStretch(1);
    auto* list = new QVBoxLayout;
    list->addWidget(Label1);
    list->addWidget(ListBox1, 1);
    list->addWidget(GroupBox1);
    auto* row = new QHBoxLayout(this);
    row->addLayout(list, 1);
    row->addLayout(buttons);
    resize(300, 320);
}

int TfrmGameButton::ShowModal() {
    FormShow();
    return exec();
}

void TfrmGameButton::FormShow() {
    // Clearing first means that if GameButtonPreselection yields -1, no earlier line stays
    // selected, so OK then acts as Cancel.
    ListBox1->clearSelection();
    ListBox1->setCurrentRow(GameButtonPreselection(host_.keyBackup().Codes));
    ListBox1->setFocus();
}

void TfrmGameButton::CmdOKClick() {
    // The list's focus frame may rest on a line nobody chose: only a selected line counts.
    const QList<QListWidgetItem*> chosen = ListBox1->selectedItems();
    const int line = chosen.isEmpty() ? -1 : ListBox1->row(chosen.first());
    if (line < 0) {
        CmdCancelClick();
        return;
    }
    // With no selected key (a negative index) nothing is applied, yet the dialog still closes with
    // mrOk.
    if (const int key = host_.selectedKey(); key >= 0)
        host_.applyKeyChange(
            ChooseGameButton(host_.document().keys(), key, host_.currentLayer(), line),
            host_.selectedShape());
    host_.shuttleShape()->Tag = 60;
    done(mrOk);
}

void TfrmGameButton::CmdCancelClick() {
    // Cancel puts back the key from the host's backup, the same backup FormShow reads its
    // preselection from.
    host_.restoreKeyBackup();
    host_.shuttleShape()->Tag = 60;
    done(mrCancel);
}

// The close box and Escape go through Cancel, so the backup is restored and the Tag is set there
// too.
void TfrmGameButton::reject() {
    CmdCancelClick();
}

#include "FrmQUARN.h"

#include "vcl/qt_services.h"

#include <QLabel>
#include <QPushButton>

namespace manager {

namespace {

constexpr int DialogWidth = 297;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;

} // namespace

TFrmQUARN::TFrmQUARN(int& answer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), answer_(answer) {
    setObjectName("FrmQUARN");
    setWindowTitle(vcl::qs(Title));
    setFixedSize(292, 277);
    Label1 = new QLabel(this);
    Label1->setObjectName("Label1");
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Button1 = new QPushButton(QStringLiteral("&Yes"), this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton(QStringLiteral("&No"), this);
    Button2->setObjectName("Button2");
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    setPage(QuarnPage::Question);
}

void TFrmQUARN::setPage(QuarnPage page) {
    if (page == QuarnPage::Question) {
        Label1->setText(vcl::qs(QuarnQuestion));
        Label1->setGeometry(16, 16, 257, 49);
        setFixedSize(DialogWidth, 152);
        Button1->setText(QStringLiteral("&Yes"));
        Button1->setGeometry(56, 80, ButtonWidth, ButtonHeight);
        Button2->setGeometry(160, 80, ButtonWidth, ButtonHeight);
        Button2->setVisible(true);
    } else {
        Label1->setText(vcl::qs(QuarnImportant));
        Label1->setGeometry(16, 16, 257, 217);
        setFixedSize(DialogWidth, 304);
        Button1->setText(QStringLiteral("&OK"));
        Button1->setGeometry(108, 248, ButtonWidth, ButtonHeight);
        Button2->setVisible(false);
    }
}

void TFrmQUARN::FormShow() {
    answer_ = 0;
}

void TFrmQUARN::Button1Click() {
    answer_ = 1;
    accept();
}

void TFrmQUARN::Button2Click() {
    answer_ = 0;
    reject();
}

void TFrmQUARN::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

} // namespace manager

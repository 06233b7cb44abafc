/*
 * Lays out and answers the yes/no dialog used by the legacy conversion. setPage rearranges one set
 * of widgets between a question page (Yes and No) and a notice page (OK only). The answer is
 * stored in an int the caller owns. It is reset to 0 on every show and set to 1 only by the first
 * button.
 */
#include "FrmQUARN.h"

#include "vcl/qt_services.h"
#include "vcl/widgets.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace manager {

namespace {

constexpr int DialogWidth = 297;
constexpr int LabelWidth = 257;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;

} // namespace

TFrmQUARN::TFrmQUARN(int& answer, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), answer_(answer) {
    setObjectName("FrmQUARN");
    setWindowTitle(vcl::qs(Title));
    // Placed by setPage, for the page shown.
    Label1 = vcl::make<QLabel>(this, "Label1");
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Button1 = vcl::make<QPushButton>(this, "Button1", QStringLiteral("&Yes"));
    Button1->setDefault(true);
    Button2 = vcl::make<QPushButton>(this, "Button2", QStringLiteral("&No"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    setPage(QuarnPage::Question);
}

void TFrmQUARN::setPage(QuarnPage page) {
    const bool question = page == QuarnPage::Question;
    Label1->setText(vcl::qs(question ? QuarnQuestion : QuarnImportant));
    // The desktop's font may need more lines than the dialog was drawn for: the label then
    // grows, and the buttons and the dialog's bottom edge move down with it.
    const int height = question ? 49 : 217;
    // Example: on the question page, a label that needs 65 px at LabelWidth gives extra = 16. The
    // dialog then becomes 168 px high and both buttons sit at y 96.
    const int extra = std::max(0, Label1->heightForWidth(LabelWidth) - height);
    Label1->setGeometry(16, 16, LabelWidth, height + extra);
    setFixedSize(DialogWidth, (question ? 152 : 304) + extra);
    Button1->setText(question ? QStringLiteral("&Yes") : QStringLiteral("&OK"));
    Button1->setGeometry(question ? 56 : 108, (question ? 80 : 248) + extra, ButtonWidth,
                         ButtonHeight);
    // Button2 is placed on both pages but is visible only on the question page.
    Button2->setGeometry(160, 80 + extra, ButtonWidth, ButtonHeight);
    Button2->setVisible(question);
}

void TFrmQUARN::FormShow() {
    // Resetting on every show means a dialog that ends without Yes or OK reads as 0.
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

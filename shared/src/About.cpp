/*
 * Builds the modal about dialog: a raised white panel holding a drawn keypad picture, the product
 * name in bold, the version and a link label, with an OK button below that accepts. The link label
 * shows the address without its scheme and trailing slash. A left-button release on it, caught by
 * the dialog's event filter because a label has no click signal, hands the full address to the
 * handler that openDocument returns.
 */
#include "tavlo/About.h"

#include "vcl/widgets.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>

const char* const TAboutBox::WebAddress = "https://www.tavlo.example/";

// A function-local static shared by every dialog, so a program assigns its own opener once; until
// then the default lambda ignores the address and a click does nothing.
std::function<void(const std::string&)>& TAboutBox::openDocument() {
    static std::function<void(const std::string&)> open = [](const std::string&) {};
    return open;
}

namespace {

// The program's picture: a small keypad, drawn rather than shipped as a file.
QPixmap programPicture(bool transparent) {
    // The same 114 by 112 as the ProgramIcon label, so its scaled contents are not stretched.
    QPixmap pm(114, 112);
    pm.fill(transparent ? Qt::transparent : Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(60, 64, 72));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(6, 10, 102, 92), 10, 10);
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 5; ++col) {
            // Keys where (row + col) % 3 is 0 are green, e.g. row 0 at columns 0 and 3, row 1 at
            // column 2.
            p.setBrush((row + col) % 3 == 0 ? QColor(90, 170, 90) : QColor(220, 220, 220));
            p.drawRoundedRect(QRectF(14 + col * 18.5, 18 + row * 20, 14, 14), 3, 3);
        }
    }
    return pm;
}

} // namespace

TAboutBox::TAboutBox(const AboutTexts& texts, QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle(texts.caption);
    setFixedSize(312, 255);
    setModal(true);

    Panel1 = vcl::makeAt<QFrame>(this, "Panel1", {8, 8, 297, 185});
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(2);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(pal);

    ProgramIcon = vcl::makeAt<QLabel>(Panel1, "ProgramIcon", {8, 8, 114, 112});
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(programPicture(texts.transparentPicture));

    ProductName = vcl::make<QLabel>(Panel1, "ProductName", texts.productName);
    QFont bold = ProductName->font();
    bold.setBold(true);
    ProductName->setFont(bold);
    ProductName->move(136, 8);
    ProductName->adjustSize();

    Version = vcl::make<QLabel>(Panel1, "Version", texts.version);
    Version->move(136, 32);
    Version->adjustSize();

    // The address as it is read, without its scheme and closing slash, beside the picture and
    // within the panel's frame, keeping the picture's margin on the right; a font too large for
    // that room is made smaller until the address fits.
    QString shown = QString::fromLatin1(WebAddress);
    shown.remove(QRegularExpression(QStringLiteral("^[a-z]+://")));
    if (shown.endsWith(QLatin1Char('/')))
        shown.chop(1);
    Label4 = vcl::make<QLabel>(Panel1, "Label4", shown);
    Label4->setStyleSheet("color: blue; text-decoration: underline;");
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->move(136, 87);
    // The label may reach the panel's inner right edge less a margin equal to the picture's left
    // offset; e.g. an inner edge at x 294 leaves 295 − 8 − 136 = 151 pixels.
    const int room = Panel1->contentsRect().right() + 1 - ProgramIcon->x() - Label4->x();
    QFont linkFont = Label4->font();
    // Steps down by half a point and stops at 6 points, even if the address still does not fit.
    while (Label4->sizeHint().width() > room && linkFont.pointSizeF() > 6) {
        linkFont.setPointSizeF(linkFont.pointSizeF() - 0.5);
        Label4->setFont(linkFont);
    }
    Label4->adjustSize();
    Label4->installEventFilter(this);

    OKButton = vcl::makeAt<QPushButton>(this, "OKButton", {119, 212, 75, 25}, "OK");
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::Label4Click() {
    openDocument()(WebAddress);
}

// Consumes only left-button releases on the link label; every other event goes on to QDialog's
// handling.
bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Label4 && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        Label4Click();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

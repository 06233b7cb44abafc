#pragma once

// The yes/no dialog of Device Configuration: asks whether a keypad in the older configuration
// may be switched over, then tells the user to put its program switch in place.

#include "manager/legacy_conversion.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace manager {

class TFrmQUARN final : public QDialog {
public:
    // The answer (1 yes, 0 no) goes to `answer`, the main window's.
    explicit TFrmQUARN(int& answer, QWidget* parent = nullptr);

    QLabel* Label1;
    QPushButton* Button1;
    QPushButton* Button2;

    // Lays the dialog out for one of its two uses and shows the page's text.
    void setPage(QuarnPage page);
    // The answer given: 1 yes (or OK), 0 no.
    int answer() const { return answer_; }

    void FormShow();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    int& answer_;
};

} // namespace manager

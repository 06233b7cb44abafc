#pragma once

// The unit-ID dialog: the device with a repeated unit ID blinks while the user picks a new ID,
// and OK writes it into the device.

#include "manager/runwright_core.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <set>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace manager {

class TProgIDfrm final : public QDialog {
public:
    // `status` shows a text in the main window's status line.
    TProgIDfrm(Runwright& core, DeviceLibrary& devices, std::function<void(std::string)> status,
               QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Edit1;
    QPushButton* CmdOK;
    QTimer* Timer1;

    int DefaultId = 1;
    int BlinkCount = 0;

    void FormShow();
    void Edit1Change();
    void Timer1Timer();
    void CmdOKClick();

    // The device being programmed, as it was when the dialog was shown.
    std::uint32_t deviceIndex() const { return index_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // The slot that still holds the device the dialog was shown for (the tables may have been
    // enumerated again meanwhile), or -1 when it is gone.
    int currentSlot() const;
    void setEdit(const std::string& text);

    Runwright& core_;
    DeviceLibrary& devices_;
    std::function<void(std::string)> status_;
    std::uint32_t index_ = 0;
    int productId_ = 0;
    int unitId_ = 0;
    int slot_ = 0;
    std::set<int> invalid_; // the listed IDs and the device's own
    bool shown_ = false;
};

} // namespace manager

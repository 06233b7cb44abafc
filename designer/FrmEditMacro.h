#pragma once

// The macro editor "Create/Edit Macro": edits the macro of the main window's selected key on
// the current layer (its caption, press and release steps, pauses, auto repeat and LCD steps)
// and records keystrokes into it. The step lists, insert positions, limits and the recorder's
// tick live in designer::MacroEditor; this form wires its controls to them.

#include "KeyEditHost.h"
#include "designer/keyboard_capture.h"
#include "designer/macro_editor.h"

#include <QDialog>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
namespace vcl {
class UpDown;
}

class TCreateEditMacroForm : public QDialog {
    Q_OBJECT
public:
    explicit TCreateEditMacroForm(KeyEditHost& host);
    ~TCreateEditMacroForm() override;

    // Opens the editor on the selected key; mrOk or mrCancel.
    int ShowModal();

    // The editor's state.
    designer::MacroEditor Editor;
    std::vector<std::string>& PressSteps = Editor.PressSteps;
    std::vector<std::string>& ReleaseSteps = Editor.ReleaseSteps;
    bool MacroModified = false;
    bool DialogOpen = false;
    std::unique_ptr<designer::DIKeyboardCapture> KeyboardCapture;
    std::array<std::uint8_t, 256> AllKeysUp{};

    // Widths with and without the "LCD Functions" group. The group's buttons are as wide as
    // their captions need with the padding of the other buttons, and the wide window grows
    // beyond WideWidth where the font asks for more (wideWidth()).
    static constexpr int WideWidth = 561;
    static constexpr int NarrowWidth = 465;
    int wideWidth() const { return wideWidth_; }
    static constexpr int FormHeight = 424;

    // Controls, by their names.
    QLineEdit* TxtComment = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* TxtPreview = nullptr;
    QListWidget* KeyData = nullptr;
    QPushButton* BtnStart = nullptr;
    QCheckBox* ShowKeyCodes1 = nullptr;
    QCheckBox* ChkRelease = nullptr;
    QCheckBox* CheckBoxTimeDelays = nullptr;
    QLineEdit* Edit4 = nullptr;
    vcl::UpDown* UpDown2 = nullptr;
    QLabel* LblDelay1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* CheckBoxAutoRepeat = nullptr;
    QLineEdit* Edit3 = nullptr;
    vcl::UpDown* UpDown1 = nullptr;
    QLabel* LblDelay2 = nullptr;
    QPushButton* BtnDelete = nullptr;
    QPushButton* BtnInsert = nullptr;
    QPushButton* BtnPause = nullptr;
    QPushButton* BtnOK = nullptr;
    QPushButton* BtnCancel = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QPushButton* BtnClearDisplay = nullptr;
    QPushButton* BtnDisplay = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* BtnHold = nullptr;
    QPushButton* BtnSend = nullptr;
    QPushButton* BtnBeep = nullptr;
    QTimer* Timer1 = nullptr;

public slots:
    void FormShow();
    void BtnOKClick();
    void BtnCancelClick();
    void BtnStartClick();
    void BtnInsertClick();
    void BtnPauseClick();
    // Every LCD step button; `sender` is the button clicked.
    void BtnBeepClick(QPushButton* sender);
    void BtnDeleteClick();
    // A key pressed on the step list; 46 is Delete.
    void KeyDataKeyDown(int key);
    void KeyDataClick();
    void ChkReleaseClick();
    void ShowKeyCodes1Click();
    void CheckBoxTimeDelaysClick();
    void CheckBoxAutoRepeatClick();
    void UpDown1Click();
    void Edit3Exit();
    void UpDown2Click();
    void Edit4Exit();
    void TxtCommentChange();
    // The recorder's 50 ms tick.
    void Timer1Timer();

protected:
    // The close box, the system menu and Escape while no recording runs act as Cancel.
    void reject() override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int wideWidth_ = WideWidth;
    class KeyDataBox;
    enum class End { Stop, Limit, Release, OK };

    void buildControls();
    // The entry being edited: the selected key on the current layer; -1 without one.
    int entryIndex() const;
    designer::KeyNameSource keyName();
    bool recording() const;
    void endRecording(End way);
    void applyLocks(const designer::LcdLocks& locks);
    void setTabStops(bool on);
    void closingSteps();
    void insertDone(designer::MacroEditor::Inserted result);
    void limitReached();

    KeyEditHost& host_;
    std::unique_ptr<KeyDataBox> keyDataBox_;
    // The entry's Param when the auto-repeat box cannot show it, kept unless the user sets a
    // delay.
    std::optional<double> unshownParam_;
    // A "Start" recording (not an insert) runs.
    bool startRecording_ = false;
    bool inserting_ = false;
};

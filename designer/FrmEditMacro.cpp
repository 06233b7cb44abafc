/*
 * Runs the macro editor dialog: keys caught by a keyboard watch are recorded into a step list, the
 * user may insert pauses and LCD steps, and OK stores the result into the selected key's entry of
 * the open document. The list logic lives in MacroEditor (Editor); the form drives it through
 * KeyDataBox, an adapter over the KeyData list widget, and enables or locks its controls to match.
 * FormShow must run before each exec, since it makes the keyboard watch, loads the entry and
 * resets the state of the opening. Timer1 drives both recording and inserts; OK writes back,
 * Cancel restores the host's key backup, and both end with closingSteps.
 */
#include "FrmEditMacro.h"

#include "CaptionBox.h"
#include "FrmJoystick.h"
#include "Shapes.h"
#include "designer/layout_file.h"
#include "dinput/keyboard.h"
#include "vcl/qt_services.h"
#include "vcl/up_down.h"
#include "vcl/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>

using designer::MacroEditor;

namespace {

const char* const LimitText = "Macro exceeded limit";
// Delete's Windows virtual-key code, the value KeyDataKeyDown compares against.
constexpr int VkDelete = 46;

void setHelpContext(QWidget* w, int context) {
    w->setProperty("HelpContext", context);
}

// The width a button needs for its caption with the style's padding on both sides.
int paddedTextWidth(const QPushButton* b) {
    const QStyle* style = b->style();
    // Margin plus frame width on each side: e.g. a caption 60 pixels wide with a margin of 6 and a
    // frame of 2 needs 60 + 2 × 8 = 76 pixels.
    const int side = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                     style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    return b->fontMetrics().horizontalAdvance(b->text()) + 2 * side;
}

} // namespace

// KeyData as the editor's core sees it. Changes made from code do not count as the user's
// clicks on the list.
class TCreateEditMacroForm::KeyDataBox final : public designer::StepListBox {
public:
    // The list is borrowed, not owned; it belongs to the form as a child widget.
    explicit KeyDataBox(QListWidget* list) : list_(list) {}

    int count() const override { return list_->count(); }
    std::string line(int index) const override {
        const QListWidgetItem* item = list_->item(index);
        return item ? vcl::ansi(item->text()) : std::string();
    }
    void insert(int index, const std::string& text) override {
        // Blocking the list's signals keeps a row moved by code from reaching KeyDataClick through
        // currentRowChanged.
        const QSignalBlocker block(list_);
        list_->insertItem(index, vcl::qs(text));
    }
    void setLine(int index, const std::string& text) override {
        if (QListWidgetItem* item = list_->item(index))
            item->setText(vcl::qs(text));
    }
    void remove(int index) override {
        const QSignalBlocker block(list_);
        // takeItem hands the item over, so it is deleted here; an index out of range gives null,
        // and deleting null does nothing.
        delete list_->takeItem(index);
    }
    void clear() override {
        const QSignalBlocker block(list_);
        list_->clear();
    }
    int selected() const override {
        const QListWidgetItem* item = list_->currentItem();
        // A current item that is not selected counts as no selection, as after setSelected(-1),
        // which clears the selection but may leave a current row.
        return item && item->isSelected() ? list_->row(item) : -1;
    }
    void setSelected(int index) override {
        const QSignalBlocker block(list_);
        list_->setCurrentRow(index);
        // setCurrentRow(-1) alone may leave an item selected, hence the extra clearSelection for
        // negative indexes.
        if (index < 0)
            list_->clearSelection();
    }
    void setTopIndex(int index) override {
        if (QListWidgetItem* item = list_->item(index))
            list_->scrollToItem(item, QAbstractItemView::PositionAtTop);
    }

private:
    QListWidget* list_;
};

TCreateEditMacroForm::TCreateEditMacroForm(KeyEditHost& host)
    : QDialog(host.dialogParent()), host_(host) {
    setObjectName(QStringLiteral("CreateEditMacroForm"));
    setWindowTitle(QStringLiteral("Create/Edit Macro"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    // buildControls must come before the adapter is made, since it creates the KeyData list the
    // adapter wraps.
    buildControls();
    keyDataBox_ = std::make_unique<KeyDataBox>(KeyData);
    // The form opens at its narrow width; FormShow widens it for the LCD pad only.
    setFixedSize(NarrowWidth, FormHeight);
    // The windows' own key events feed the keyboard where nothing better watches the keys.
    qApp->installEventFilter(this);
}

// Defaulted here, where KeyDataBox is a complete type, so the unique_ptr holding it can delete it.
TCreateEditMacroForm::~TCreateEditMacroForm() = default;

void TCreateEditMacroForm::buildControls() {
    auto label = [](QWidget* parent, const char* name, const char* text, QRect r) {
        return vcl::makeAt<QLabel>(parent, name, r, QString::fromLatin1(text));
    };
    auto edit = [](QWidget* parent, const char* name, QRect r, int help) {
        auto* e = vcl::makeAt<QLineEdit>(parent, name, r);
        setHelpContext(e, help);
        return e;
    };
    auto button = [](QWidget* parent, const char* name, const char* caption, QRect r, int help) {
        auto* b = vcl::makeAt<QPushButton>(parent, name, r, QString::fromLatin1(caption));
        // Enter typed into the preview box is a key to record, not a button press.
        b->setAutoDefault(false);
        b->setDefault(false);
        // A help context of 0 leaves the property unset.
        if (help)
            setHelpContext(b, help);
        return b;
    };
    auto check = [](QWidget* parent, const char* name, const char* caption, QRect r, int help) {
        auto* c = vcl::makeAt<QCheckBox>(parent, name, r, QString::fromLatin1(caption));
        setHelpContext(c, help);
        return c;
    };
    auto group = [](QWidget* parent, const char* name, const char* caption, QRect r) {
        return vcl::makeAt<QGroupBox>(parent, name, r, QString::fromLatin1(caption));
    };

    label(this, "Label1", "Caption:", QRect(8, 6, 100, 16));
    TxtComment = edit(this, "TxtComment", QRect(8, 22, 281, 22), 1);
    // The caption goes into the layout file, which holds Windows-1252 only, and only so much.
    keepToLayoutCaption(TxtComment);
    Label2 = label(this, "Label2", "Preview:", QRect(8, 50, 100, 16));
    Label2->setEnabled(false);
    TxtPreview = edit(this, "TxtPreview", QRect(8, 66, 281, 22), 2);
    TxtPreview->setEnabled(false);
    TxtPreview->setReadOnly(true);
    KeyData = vcl::makeAt<QListWidget>(this, "KeyData", {8, 96, 281, 318});
    // Single selection matches selected(), which reports one row or -1.
    KeyData->setSelectionMode(QAbstractItemView::SingleSelection);
    setHelpContext(KeyData, 3);

    BtnStart = button(this, "BtnStart", "Start", QRect(300, 20, 75, 25), 4);
    ShowKeyCodes1 = check(this, "ShowKeyCodes1", "Codes On", QRect(382, 24, 80, 20), 5);
    ChkRelease = check(this, "ChkRelease", "Release", QRect(300, 52, 80, 20), 21);

    // A group with its check box and a delay row: label, edit box and up-down, all off.
    struct DelayRow {
        // References, so that the lambda assigns the form's own member pointers, not copies.
        QLabel*& label;
        QLineEdit*& edit;
        vcl::UpDown*& upDown;
    };
    auto delayGroup = [&](QGroupBox* g, QCheckBox*& box, const char* boxName, const char* caption,
                          int help, DelayRow row, const char* names[3]) {
        box = check(g, boxName, caption, QRect(8, 20, 148, 20), help);
        row.label = label(g, names[0], "Delay (sec)", QRect(8, 46, 70, 16));
        row.label->setEnabled(false);
        // The edit and up-down take the help context after the check box's, e.g. 7 for the time
        // delays' 6.
        row.edit = edit(g, names[1], QRect(80, 44, 52, 22), help + 1);
        row.edit->setText(QStringLiteral("0"));
        row.edit->setEnabled(false);
        // The up-down's range is 0 to MaxDelayPosition; FormShow clamps what it sets into that
        // range.
        row.upDown = new vcl::UpDown(g, 0, designer::MaxDelayPosition);
        row.upDown->setObjectName(QString::fromLatin1(names[2]));
        row.upDown->setGeometry(132, 44, 16, 22);
        setHelpContext(row.upDown, help + 1);
    };
    const char* delayNames[3] = {"LblDelay1", "Edit4", "UpDown2"};
    // The time delays' group is not kept in a member; only its children are.
    delayGroup(group(this, "GroupBox2", "Time Delays", QRect(296, 78, 161, 74)), CheckBoxTimeDelays,
               "CheckBoxTimeDelays", "Record time delays", 6, {LblDelay1, Edit4, UpDown2},
               delayNames);
    const char* repeatNames[3] = {"LblDelay2", "Edit3", "UpDown1"};
    GroupBox1 = group(this, "GroupBox1", "Auto Repeat", QRect(296, 156, 161, 74));
    delayGroup(GroupBox1, CheckBoxAutoRepeat, "CheckBoxAutoRepeat", "Auto Repeat On", 8,
               {LblDelay2, Edit3, UpDown1}, repeatNames);

    QGroupBox* editGroup = group(this, "GroupBox3", "Edit", QRect(296, 234, 161, 112));
    BtnDelete = button(editGroup, "BtnDelete", "Delete", QRect(8, 20, 145, 25), 10);
    BtnInsert = button(editGroup, "BtnInsert", "Start Insert", QRect(8, 50, 145, 25), 11);
    BtnPause = button(editGroup, "BtnPause", "Insert Pause", QRect(8, 80, 145, 25), 0);

    BtnOK = button(this, "BtnOK", "OK", QRect(300, 388, 75, 25), 12);
    BtnCancel = button(this, "BtnCancel", "Cancel", QRect(382, 388, 75, 25), 13);

    GroupBox4 = group(this, "GroupBox4", "LCD Functions", QRect(464, 8, 90, 206));
    struct Lcd {
        QPushButton** button;
        const char* name;
        const char* caption;
        int tag;
        int help;
    };
    // Each button's Tag carries its step code, which BtnBeepClick reads back; the table order is
    // the order from the top, 30 pixels apart from y = 20.
    const Lcd lcd[] = {
        {&BtnClearDisplay, "BtnClearDisplay", "Clear Display", tavlo::step::LcdClearDisplay, 32},
        {&BtnDisplay, "BtnDisplay", "Display", tavlo::step::LcdDisplay, 28},
        {&Button1, "Button1", "Display Once", tavlo::step::LcdDisplayOnce, 28},
        {&BtnHold, "BtnHold", "Hold", tavlo::step::LcdHold, 29},
        {&BtnSend, "BtnSend", "Send", tavlo::step::LcdSend, 30},
        {&BtnBeep, "BtnBeep", "Beep", tavlo::step::LcdBeep, 31},
    };
    int y = 20;
    int buttonWidth = 78;
    for (const Lcd& l : lcd) {
        QPushButton* b = button(GroupBox4, l.name, l.caption, QRect(6, y, 78, 25), l.help);
        b->setProperty("Tag", l.tag);
        connect(b, &QPushButton::clicked, this, [this, b] { BtnBeepClick(b); });
        *l.button = b;
        // The widest padded caption decides one width for all six buttons.
        buttonWidth = std::max(buttonWidth, paddedTextWidth(b));
        y += 30;
    }
    // "Clear Display" and "Display Once" need more than the 78 pixels the other captions fit
    // in: the buttons, their group and the wide window grow alike.
    for (QPushButton* b : GroupBox4->findChildren<QPushButton*>())
        b->resize(buttonWidth, b->height());
    // 12 keeps the buttons' 6-pixel left offset on the right as well.
    GroupBox4->resize(buttonWidth + 12, GroupBox4->height());
    // The wide form is at least WideWidth, and wide enough to show the group's right edge plus 8
    // pixels.
    wideWidth_ = std::max(WideWidth, GroupBox4->geometry().right() + 8);
    // Hidden until FormShow finds the device type that has an LCD.
    GroupBox4->hide();

    Timer1 = vcl::make<QTimer>(this, "Timer1");
    // Every tick polls the keyboard watch once, 20 times a second.
    Timer1->setInterval(50);
    // Pauses are counted in ticks: a tick must not come early.
    Timer1->setTimerType(Qt::PreciseTimer);

    // Every handler runs through vcl::runHandler; the member pointer picks which handler.
    auto on = [this](auto* sender, auto signal, void (TCreateEditMacroForm::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { vcl::runHandler([&] { (this->*handler)(); }); });
    };
    on(BtnOK, &QPushButton::clicked, &TCreateEditMacroForm::BtnOKClick);
    on(BtnCancel, &QPushButton::clicked, &TCreateEditMacroForm::BtnCancelClick);
    on(BtnStart, &QPushButton::clicked, &TCreateEditMacroForm::BtnStartClick);
    on(BtnInsert, &QPushButton::clicked, &TCreateEditMacroForm::BtnInsertClick);
    on(BtnPause, &QPushButton::clicked, &TCreateEditMacroForm::BtnPauseClick);
    on(BtnDelete, &QPushButton::clicked, &TCreateEditMacroForm::BtnDeleteClick);
    on(KeyData, &QListWidget::itemClicked, &TCreateEditMacroForm::KeyDataClick);
    // A click and a change of current row both reach KeyDataClick; rows moved by code are kept out
    // by KeyDataBox's signal blockers.
    on(KeyData, &QListWidget::currentRowChanged, &TCreateEditMacroForm::KeyDataClick);
    on(ChkRelease, &QCheckBox::toggled, &TCreateEditMacroForm::ChkReleaseClick);
    on(ShowKeyCodes1, &QCheckBox::toggled, &TCreateEditMacroForm::ShowKeyCodes1Click);
    on(CheckBoxTimeDelays, &QCheckBox::toggled, &TCreateEditMacroForm::CheckBoxTimeDelaysClick);
    on(CheckBoxAutoRepeat, &QCheckBox::toggled, &TCreateEditMacroForm::CheckBoxAutoRepeatClick);
    on(UpDown1, &vcl::UpDown::clicked, &TCreateEditMacroForm::UpDown1Click);
    on(UpDown2, &vcl::UpDown::clicked, &TCreateEditMacroForm::UpDown2Click);
    // editingFinished comes on Enter or loss of focus; the handlers then act only on text the user
    // changed.
    on(Edit3, &QLineEdit::editingFinished, &TCreateEditMacroForm::Edit3Exit);
    on(Edit4, &QLineEdit::editingFinished, &TCreateEditMacroForm::Edit4Exit);
    // Each change of the text is compared with the stored caption, not only the last one.
    on(TxtComment, &QLineEdit::textChanged, &TCreateEditMacroForm::TxtCommentChange);
    on(Timer1, &QTimer::timeout, &TCreateEditMacroForm::Timer1Timer);
}

int TCreateEditMacroForm::ShowModal() {
    FormShow();
    // exec returns whatever done() was given, which is mrOk from OK and mrCancel from Cancel.
    return exec();
}

int TCreateEditMacroForm::entryIndex() const {
    const TShape* shape = host_.selectedShape();
    // No selected key, or a tag outside 0 to KeyNumbers - 1, gives -1; the callers then read or
    // write no entry.
    if (!shape || shape->Tag < 0 || shape->Tag >= designer::KeyNumbers)
        return -1;
    return designer::elementIndex(shape->Tag, host_.currentLayer());
}

designer::KeyNameSource TCreateEditMacroForm::keyName() {
    // The name is looked up in whatever capture exists at call time, so after closingSteps drops
    // it every name is empty.
    return [this](std::uint8_t scan) {
        return KeyboardCapture ? KeyboardCapture->KeyName(scan) : std::string();
    };
}

bool TCreateEditMacroForm::recording() const {
    // Inserts run the same timer, so this is also true while an insert is open: Escape is
    // swallowed and OK or Cancel stop it first.
    return Timer1->isActive();
}

// Locks only disable controls; enabling is left to the callers. LCD steps lock auto repeat, and
// Hold and Send each lock the other.
void TCreateEditMacroForm::applyLocks(const designer::LcdLocks& locks) {
    if (locks.lcd) {
        CheckBoxAutoRepeat->setEnabled(false);
        Edit3->setEnabled(false);
    }
    if (locks.hold)
        BtnSend->setEnabled(false);
    if (locks.send)
        BtnHold->setEnabled(false);
}

// Off, these controls take focus by click only, not by Tab.
void TCreateEditMacroForm::setTabStops(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             KeyData, BtnStart, BtnOK, BtnCancel, TxtComment, ShowKeyCodes1, ChkRelease,
             CheckBoxTimeDelays, CheckBoxAutoRepeat, Edit4})
        w->setFocusPolicy(on ? Qt::StrongFocus : Qt::ClickFocus);
}

// ---- opening ----

void TCreateEditMacroForm::FormShow() {
    // 1.
    MacroModified = false;
    // DialogOpen makes reject act as Cancel until OK or Cancel has run.
    DialogOpen = true;
    // Both insert positions go back to the start of their lists.
    Editor.PressInsertPos = 0;
    Editor.ReleaseInsertPos = 0;
    startRecording_ = false;
    inserting_ = false;
    BtnInsert->setText(QStringLiteral("Start Insert"));
    for (QWidget* w : std::initializer_list<QWidget*>{BtnStart, BtnDelete, BtnInsert, BtnPause,
                                                      BtnDisplay, BtnBeep, BtnClearDisplay})
        w->setEnabled(true);
    setTabStops(true);

    // 2. A new watch on the keyboard; without one the editor works but records nothing.
    KeyboardCapture.reset();
    // The previous watch is destroyed before the new one is made, so no two exist at once.
    KeyboardCapture = std::make_unique<designer::DIKeyboardCapture>();
    const bool capturing = KeyboardCapture->Init(this, true);
    // A watch that failed to start shows its error as the preview box's placeholder.
    TxtPreview->setPlaceholderText(capturing ? QString() : vcl::qs(KeyboardCapture->ErrorText()));

    // 3.
    AllKeysUp.fill(0);
    BtnStart->setText(QStringLiteral("Start"));
    Editor.DelayTicks = 0;
    Edit4->setText(QStringLiteral("0.00"));

    // 4. Unchecking "Release" first: its click draws the lists of the last opening, whose
    // locks must not stay.
    ChkRelease->setChecked(false);
    for (QWidget* w : std::initializer_list<QWidget*>{BtnSend, BtnHold, CheckBoxAutoRepeat, Edit3})
        w->setEnabled(true);

    const int i = entryIndex();
    const designer::KeyAssignments& keys = host_.document().keys();
    // With no valid entry index 0 is only a placeholder: every read below is guarded by valid.
    const auto at = static_cast<std::size_t>(i < 0 ? 0 : i);
    const bool valid = i >= 0;

    // 5. The boxes' click handlers run when their state changes.
    CheckBoxTimeDelays->setChecked(valid && keys.TimeDelays[at]);
    Edit4->setEnabled(CheckBoxTimeDelays->isChecked());
    CheckBoxAutoRepeat->setChecked(valid && keys.AutoRepeat[at] == 1);
    Edit3->setEnabled(CheckBoxAutoRepeat->isChecked());

    // 6. The auto-repeat delay; a Param the up-down cannot hold is shown and kept.
    const double param = valid ? keys.Param[at] : 0;
    // The up-down counts fifths of Param: e.g. Param 20 gives position 4, which OK turns back into
    // 4 × 5 = 20.
    const double position = std::trunc(param * 0.2);
    unshownParam_.reset();
    // A Param whose position falls outside 0 to MaxDelayPosition, e.g. a negative one, is kept so
    // that OK writes it back unchanged.
    if (position < 0 || position > designer::MaxDelayPosition)
        unshownParam_ = param;
    // The up-down gets the position clamped to 0 to 1200; the edit box below still shows the Param
    // itself.
    UpDown1->setPosition(static_cast<int>(std::clamp(position, 0.0, 1200.0)));
    Edit3->setText(vcl::qs(designer::hundredthsAsSeconds(param)));

    // 7.
    TxtComment->setText(vcl::qs(valid ? keys.Caption[at] : std::string()));

    // 8. The press list is shown; the LCD steps of both lists lock their controls.
    const designer::LcdLocks locks = Editor.load(valid ? keys.Codes[at] : std::string());
    // The press list is drawn first, matching the Release box that was just unchecked.
    Editor.Release = false;
    Editor.draw(*keyDataBox_, ShowKeyCodes1->isChecked(), keyName());
    applyLocks(locks);

    // 9. Auto-repeat locks.
    TJoystickFrm* joystick = host_.joystickDialog();
    const int key = host_.selectedShape() ? host_.selectedShape()->Tag : -1;
    // Opened from the joystick dialog, keys 59 and 61 never repeat and every other key always
    // does; either way the box is locked.
    if (joystick && joystick->OpenedFromJoystick) {
        if (key == 59 || key == 61) {
            CheckBoxAutoRepeat->setChecked(false);
        } else {
            // These directions repeat by the joystick dialog's own settings.
            CheckBoxAutoRepeat->setChecked(true);
            LblDelay2->setEnabled(false);
            Edit3->setEnabled(false);
        }
        CheckBoxAutoRepeat->setEnabled(false);
    } else if (host_.document().DeviceType == 4 && (key == 58 || key == 59)) {
        CheckBoxAutoRepeat->setChecked(false);
        CheckBoxAutoRepeat->setEnabled(false);
    }

    // 10.
    const bool lcdPad = host_.document().DeviceType == 11;
    GroupBox4->setVisible(lcdPad);
    // The wide width computed in buildControls is used only when the LCD group is shown.
    setFixedSize(lcdPad ? wideWidth_ : NarrowWidth, FormHeight);

    // 11.
    TxtComment->setEnabled(true);
    TxtComment->show();
    TxtComment->setFocus();

    // Opening is no change of the macro: OK without an edit stores nothing.
    MacroModified = false;
}

// ---- closing ----

void TCreateEditMacroForm::closingSteps() {
    // These tags are set back on every close, whatever key was edited.
    host_.jogShape()->Tag = 58;
    host_.shuttleShape()->Tag = 60;
    if (TJoystickFrm* joystick = host_.joystickDialog())
        joystick->OpenedFromJoystick = false;
    ChkRelease->setEnabled(true);
    if (KeyboardCapture) {
        // Close comes before reset, so the watch is shut down by its own call, not only by
        // destruction.
        KeyboardCapture->Close();
        KeyboardCapture.reset();
    }
    Label2->setEnabled(false);
    TxtPreview->setEnabled(false);
    TxtPreview->setReadOnly(true);
    TxtPreview->clear();
}

void TCreateEditMacroForm::BtnOKClick() {
    // The timer stops first, so no tick adds steps after the entry has been written.
    if (recording())
        endRecording(End::OK);
    // Cleared so that a later reject falls through to QDialog::reject instead of running Cancel.
    DialogOpen = false;
    const int i = entryIndex();
    if (MacroModified && i >= 0) {
        const auto at = static_cast<std::size_t>(i);
        designer::KeyAssignments& keys = host_.document().keys();
        host_.setModified(true);
        TShape* shape = host_.selectedShape();
        // The key is shaded as assigned here and unshaded below when it ends with neither codes
        // nor a caption.
        shape->setBrush(host_.keyShade());
        keys.FunctionType[at] = 1;
        keys.AutoRepeat[at] = CheckBoxAutoRepeat->isChecked() ? 1 : 0;
        keys.TimeDelays[at] = CheckBoxTimeDelays->isChecked();
        // The up-down position times 5 is the new Param, e.g. 4 gives 20, unless FormShow kept a
        // Param the up-down could not hold.
        keys.Param[at] = unshownParam_ ? *unshownParam_ : UpDown1->position() * 5.0;
        keys.Caption[at] = vcl::ansi(TxtComment->text());
        host_.showCaption(keys.Caption[at]);
        keys.Codes[at] = Editor.joined();
        // An entry with neither codes nor a caption counts as unassigned again: function type 0
        // and no brush.
        if (keys.Codes[at].empty() && keys.Caption[at].empty()) {
            shape->setBrush(std::nullopt);
            keys.FunctionType[at] = 0;
        }
        // The jog wheel and the shuttle ring stand for several keys each.
        if (shape == host_.jogShape() || shape == host_.shuttleShape())
            host_.ShadeJogAndShuttle();
        MacroModified = false;
    }
    // The joystick dialog behind shows what its direction is called now.
    if (TJoystickFrm* joystick = host_.joystickDialog();
        joystick && joystick->OpenedFromJoystick && i >= 0)
        joystick->TxtCaption->setText(
            vcl::qs(host_.document().keys().Caption[static_cast<std::size_t>(i)]));
    closingSteps();
    done(mrOk);
}

void TCreateEditMacroForm::BtnCancelClick() {
    // End::OK, as in OK, adds no trailing empty line to the list.
    if (recording())
        endRecording(End::OK);
    DialogOpen = false;
    // The selected entry is restored field by field from the host's backup, even when nothing was
    // changed.
    if (const int i = entryIndex(); i >= 0) {
        const auto at = static_cast<std::size_t>(i);
        designer::KeyAssignments& keys = host_.document().keys();
        const designer::KeyEntry& backup = host_.keyBackup();
        keys.Caption[at] = backup.Caption;
        keys.Codes[at] = backup.Codes;
        keys.FunctionType[at] = backup.FunctionType;
        // A backup's AutoRepeat, true or false, is stored as 1 or 0.
        keys.AutoRepeat[at] = backup.AutoRepeat ? 1 : 0;
        keys.TimeDelays[at] = backup.TimeDelays;
        keys.Param[at] = backup.Param;
    }
    MacroModified = false;
    closingSteps();
    done(mrCancel);
}

// Escape and the close box come here; while the dialog is open they act as Cancel, so the entry is
// restored.
void TCreateEditMacroForm::reject() {
    if (DialogOpen)
        BtnCancelClick();
    else
        QDialog::reject();
}

void TCreateEditMacroForm::keyPressEvent(QKeyEvent* event) {
    // Escape typed while recording is a key of the macro.
    if (event->key() == Qt::Key_Escape && recording()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TCreateEditMacroForm::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    // Installed on the application, the filter sees every widget's keys; only this dialog and its
    // children feed the keyboard.
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == this || isAncestorOf(widget)) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Auto-repeats and events without a native scan code are not passed on, so a held key
            // reaches the keyboard once.
            if (!key->isAutoRepeat() && key->nativeScanCode() != 0)
                dinput::windowKeyEvent(key->nativeScanCode(), type == QEvent::KeyPress);
            // Delete on the list deletes the selected step; KeyDataKeyDown ignores it while
            // recording.
            if (widget == KeyData && type == QEvent::KeyPress && key->key() == Qt::Key_Delete)
                vcl::runHandler([&] { KeyDataKeyDown(VkDelete); });
        }
    }
    // The event is never consumed here; it still reaches its widget.
    return QDialog::eventFilter(watched, event);
}

// ---- recording ----

void TCreateEditMacroForm::BtnStartClick() {
    // One button both starts and stops; its caption tells which.
    if (BtnStart->text() == QStringLiteral("Stop")) {
        endRecording(End::Stop);
        return;
    }
    // 1.
    BtnStart->setText(QStringLiteral("Stop"));
    setTabStops(false);
    // 2. A recording replaces the sequence being edited.
    keyDataBox_->clear();
    // Only the list shown, press or release, is cleared; the other stays as it was.
    Editor.activeSteps().clear();
    Editor.PressInsertPos = 0;
    Editor.ReleaseInsertPos = 0;
    // Marks a recording begun by Start, so that reaching the limit still adds the trailing empty
    // line.
    startRecording_ = true;
    Timer1->start();
    // 3.
    Label2->setEnabled(true);
    TxtPreview->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{BtnDelete, BtnInsert, BtnPause, BtnDisplay,
                                                      BtnBeep, BtnHold, BtnSend, BtnClearDisplay})
        w->setEnabled(false);
    TxtPreview->setReadOnly(false);
    TxtPreview->clear();
    TxtComment->setEnabled(false);
    // 4.
    Editor.DelayTicks = 0;
    if (KeyboardCapture)
        KeyboardCapture->ClearEvents();
    Editor.EventRecorded = false;
    // 5.
    TxtPreview->setFocus();
    MacroModified = true;
}

void TCreateEditMacroForm::endRecording(End way) {
    Timer1->stop();
    BtnStart->setText(QStringLiteral("Start"));
    TxtPreview->setReadOnly(true);
    TxtComment->setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{BtnDelete, BtnInsert, BtnPause, BtnDisplay,
                                                      BtnBeep, BtnHold, BtnSend, BtnClearDisplay})
        w->setEnabled(true);
    // Read before it is cleared, since the limit case below depends on it.
    const bool wasStart = startRecording_;
    startRecording_ = false;
    // An insert ends only by "Stop Insert"; until then "Start" waits.
    if (inserting_)
        BtnStart->setEnabled(false);
    // Stop, and a limit reached in a recording begun by Start, append an empty line; a limit
    // during an insert, Release and OK append none.
    if (way == End::Stop || (way == End::Limit && wasStart)) {
        setTabStops(true);
        keyDataBox_->insert(keyDataBox_->count(), std::string());
    }
    if (way == End::Stop) {
        TxtPreview->setFocus();
        MacroModified = true;
    }
    // Hold and Send still exclude each other within the list shown.
    applyLocks(designer::lcdLocksOf(Editor.activeSteps()));
}

void TCreateEditMacroForm::limitReached() {
    vcl::messageBox(LimitText, designer::ProgramCaption);
}

void TCreateEditMacroForm::Timer1Timer() {
    // Without a capture, pop answers no event, so ticks then record nothing.
    const auto pop = [this](std::uint16_t& event) {
        return KeyboardCapture && KeyboardCapture->PopEvent(event);
    };
    const MacroEditor::TickEnd end = Editor.tick(*keyDataBox_, pop, CheckBoxTimeDelays->isChecked(),
                                                 ShowKeyCodes1->isChecked(), keyName());
    // Every end other than Running is taken as the macro's limit reached.
    if (end == MacroEditor::TickEnd::Running)
        return;
    // Stopped before the message box, so no tick runs while the box is up.
    Timer1->stop();
    limitReached();
    endRecording(End::Limit);
}

void TCreateEditMacroForm::BtnInsertClick() {
    // "Stop Insert" works whatever is selected, or an insert ended by "Release" could not end.
    if (BtnInsert->text() == QStringLiteral("Start Insert")) {
        // beginInsert decides whether an insert can start at the selection; when it cannot,
        // nothing on the form changes.
        if (!Editor.beginInsert(*keyDataBox_))
            return;
        BtnInsert->setText(QStringLiteral("Stop Insert"));
        inserting_ = true;
        for (QWidget* w :
             std::initializer_list<QWidget*>{BtnStart, BtnDelete, BtnPause, TxtComment})
            w->setEnabled(false);
        TxtPreview->setReadOnly(false);
        TxtPreview->clear();
        if (KeyboardCapture)
            KeyboardCapture->ClearEvents();
        Label2->setEnabled(true);
        TxtPreview->setEnabled(true);
        TxtPreview->setFocus();
        // The same timer as recording feeds the insert, but startRecording_ stays false.
        Timer1->start();
    } else {
        // Stop Insert stops the timer directly, without endRecording, so no empty line is
        // appended.
        Timer1->stop();
        inserting_ = false;
        BtnInsert->setText(QStringLiteral("Start Insert"));
        for (QWidget* w :
             std::initializer_list<QWidget*>{BtnDelete, BtnPause, BtnStart, TxtComment})
            w->setEnabled(true);
        TxtPreview->setReadOnly(true);
    }
    MacroModified = true;
}

void TCreateEditMacroForm::insertDone(MacroEditor::Inserted result) {
    // Nothing inserted leaves the preview and the keyboard events as they were.
    if (result == MacroEditor::Inserted::Nothing)
        return;
    TxtPreview->setReadOnly(false);
    TxtPreview->clear();
    TxtPreview->setEnabled(true);
    if (KeyboardCapture)
        KeyboardCapture->ClearEvents();
    // A step too long for the macro shows the limit message and does not count as a change.
    if (result == MacroEditor::Inserted::TooLong)
        limitReached();
    else
        MacroModified = true;
}

void TCreateEditMacroForm::BtnPauseClick() {
    const MacroEditor::Inserted result = Editor.insertPause(*keyDataBox_, keyName());
    insertDone(result);
    if (result != MacroEditor::Inserted::Done)
        return;
    // A pause just added shows 0.5 s at position 10: one position is 5 hundredths, so 10 give 50
    // hundredths.
    LblDelay1->setEnabled(true);
    Edit4->setEnabled(true);
    Edit4->setText(QStringLiteral("0.5"));
    UpDown2->setPosition(10);
}

void TCreateEditMacroForm::BtnBeepClick(QPushButton* sender) {
    // The step code put in Tag by buildControls.
    const int code = sender->property("Tag").toInt();
    const MacroEditor::Inserted result =
        Editor.insertLcdStep(*keyDataBox_, code, vcl::ansi(sender->text()));
    insertDone(result);
    if (result != MacroEditor::Inserted::Done)
        return;
    // The locks of the new step alone, given as its code followed by a comma.
    applyLocks(designer::lcdLocksOf({std::to_string(code) + ","}));
}

void TCreateEditMacroForm::BtnDeleteClick() {
    const std::optional<std::string> deleted =
        Editor.deleteSelected(*keyDataBox_, ShowKeyCodes1->isChecked(), keyName());
    if (!deleted)
        return;
    // Deleting a Send frees Hold, and deleting a Hold frees Send.
    if (*deleted == "Send")
        BtnHold->setEnabled(true);
    if (*deleted == "Hold")
        BtnSend->setEnabled(true);
    MacroModified = true;
}

void TCreateEditMacroForm::KeyDataKeyDown(int key) {
    if (key == VkDelete && !recording())
        BtnDeleteClick();
}

// ---- pauses and delays ----

void TCreateEditMacroForm::KeyDataClick() {
    // Clicks are ignored while the timer runs.
    if (recording())
        return;
    const int selected = keyDataBox_->selected();
    const std::string line = selected >= 0 ? keyDataBox_->line(selected) : std::string();
    // A pause line carries "[sec]"; its seconds are the text before " [sec]", e.g. "0.5 [sec]"
    // gives "0.5".
    const std::size_t sec = line.find(" [sec]");
    if (line.find("[sec]") == std::string::npos) {
        LblDelay1->setEnabled(false);
        Edit4->setEnabled(false);
        return;
    }
    LblDelay1->setEnabled(true);
    Edit4->setEnabled(true);
    const std::string seconds = line.substr(0, sec);
    Edit4->setText(vcl::qs(seconds));
    // Text that delayPosition cannot read leaves the up-down where it was.
    if (const std::optional<int> position = designer::delayPosition(seconds))
        UpDown2->setPosition(*position);
    MacroModified = true;
}

void TCreateEditMacroForm::UpDown2Click() {
    // When setPause changes no line, neither the flag nor the edit box changes.
    if (!Editor.setPause(*keyDataBox_, UpDown2->position()))
        return;
    MacroModified = true;
    Edit4->setText(vcl::qs(designer::delaySeconds(UpDown2->position())));
}

void TCreateEditMacroForm::Edit4Exit() {
    // Leaving the box without typing in it changes nothing.
    if (!Edit4->isModified())
        return;
    Edit4->setModified(false);
    // A valid value moves the up-down; otherwise a beep, and the box shows the up-down's value
    // again when a pause line is selected.
    if (const std::optional<int> position = designer::delayPosition(vcl::ansi(Edit4->text()))) {
        UpDown2->setPosition(*position);
    } else {
        vcl::beep();
        const int selected = keyDataBox_->selected();
        if (selected >= 0 && keyDataBox_->line(selected).find("[sec]") != std::string::npos)
            Edit4->setText(vcl::qs(designer::delaySeconds(UpDown2->position())));
    }
    // Either way the up-down's position is then written to the selected pause.
    UpDown2Click();
}

void TCreateEditMacroForm::UpDown1Click() {
    Edit3->setText(vcl::qs(designer::delaySeconds(UpDown1->position())));
    const int i = entryIndex();
    const double param = i >= 0 ? host_.document().keys().Param[static_cast<std::size_t>(i)] : 0;
    // Compares on the Param scale: position 4 against a stored Param of 20 is no change.
    if (UpDown1->position() * 5.0 != param)
        MacroModified = true;
    // A delay set by the user replaces whatever the entry held.
    unshownParam_.reset();
}

void TCreateEditMacroForm::Edit3Exit() {
    if (!Edit3->isModified())
        return;
    Edit3->setModified(false);
    // Unreadable text beeps and leaves the up-down as it was; UpDown1Click then rewrites the box
    // from the position.
    if (const std::optional<int> position = designer::delayPosition(vcl::ansi(Edit3->text())))
        UpDown1->setPosition(*position);
    else
        vcl::beep();
    UpDown1Click();
}

// ---- check boxes and lists ----

void TCreateEditMacroForm::CheckBoxTimeDelaysClick() {
    const bool on = CheckBoxTimeDelays->isChecked();
    LblDelay1->setEnabled(on);
    Edit4->setEnabled(on);
    MacroModified = true;
}

void TCreateEditMacroForm::CheckBoxAutoRepeatClick() {
    const bool on = CheckBoxAutoRepeat->isChecked();
    LblDelay2->setEnabled(on);
    Edit3->setEnabled(on);
    MacroModified = true;
}

void TCreateEditMacroForm::TxtCommentChange() {
    const int i = entryIndex();
    const std::string caption =
        i >= 0 ? host_.document().keys().Caption[static_cast<std::size_t>(i)] : std::string();
    // Typing back to the stored caption does not clear a change flagged earlier.
    if (vcl::ansi(TxtComment->text()) != caption)
        MacroModified = true;
}

void TCreateEditMacroForm::ChkReleaseClick() {
    // The list is emptied first, then drawn anew below for the other side.
    keyDataBox_->clear();
    TxtPreview->clear();
    // Switching lists while recording ends the recording first; End::Release appends no empty
    // line.
    if (recording())
        endRecording(End::Release);
    // Only the list shown locks Hold or Send.
    BtnSend->setEnabled(true);
    BtnHold->setEnabled(true);
    Editor.Release = ChkRelease->isChecked();
    applyLocks(Editor.draw(*keyDataBox_, ShowKeyCodes1->isChecked(), keyName()));
}

void TCreateEditMacroForm::ShowKeyCodes1Click() {
    TxtPreview->clear();
    // Only the text of the lines changes, so the locks are not applied again.
    Editor.draw(*keyDataBox_, ShowKeyCodes1->isChecked(), keyName());
}

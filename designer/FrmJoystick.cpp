/*
 * Lets the user give each of the six joystick directions a function on the current layer and edit
 * the joystick-only settings: the per-axis repeat intervals, the Z sensitivity and the pointer
 * steps. Moving over a direction image moves the marker `Shp116` and shows that entry's caption.
 * Pressing an image makes the hidden `selection_` the host's selected shape, ticks the popup items
 * that match the entry and opens the popup. Each popup handler writes through `onDirection`, which
 * keeps the axis pairs whole and refreshes the marker's fill. `FormShow` loads the settings and
 * `BtnCancelClick` stores them, and `reject` also ends there.
 */
#include "FrmJoystick.h"

#include "CaptionBox.h"
#include "FrmEditMacro.h"
#include "FrmMickeys.h"
#include "PopupItems.h"
#include "Shapes.h"
#include "designer/layout_file.h"
#include "designer/macro_editor.h"
#include "vcl/qt_services.h"
#include "vcl/up_down.h"
#include "vcl/widgets.h"

#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

using namespace designer;

namespace {

// Where each direction's image stands around the knob, and how its label sits beside it.
struct ImagePlace {
    TImage::Arrow arrow;
    int x, y;
    int labelX, labelY;
};
// Side of every direction image, in panel pixels.
constexpr int ImageSize = 32;
// Indexed by the same `d` as `JoystickDirections` and `DirectionImages`, so its order must match
// theirs. The coordinates are absolute inside the fixed 220 by 184 panel built by `buildJoystick`.
const std::array<ImagePlace, DirectionCount> ImagePlaces = {{
    {TImage::Arrow::Left, 34, 78, 8, 86},
    {TImage::Arrow::CounterClockwise, 34, 30, 8, 38},
    {TImage::Arrow::Up, 94, 30, 102, 10},
    {TImage::Arrow::Clockwise, 154, 30, 190, 38},
    {TImage::Arrow::Right, 154, 78, 190, 86},
    {TImage::Arrow::Down, 94, 126, 102, 160},
}};

// Gives the label the same "HelpContext" property that the dialog's controls carry.
QLabel* helpLabel(const char* text, QWidget* parent, int helpContext) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setProperty("HelpContext", helpContext);
    return label;
}

} // namespace

// The layout's fixed size constraint makes the dialog take exactly its children's size hint, so it
// cannot be resized.
TJoystickFrm::TJoystickFrm(KeyEditHost& host) : QDialog(host.dialogParent()), host_(host) {
    setObjectName(QStringLiteral("JoystickFrm"));
    setWindowTitle(QStringLiteral("Joystick Plotwell"));
    setProperty("HelpContext", 20);
    setModal(true);

    // Order matters: `buildJoystick` creates `Shp116` and `selection_`, `buildSettings` creates
    // the interval controls that `FormShow` and `intervals` use, and `buildPopup` runs last to
    // fill `JoystickItemsByTag`.
    QWidget* joystick = buildJoystick();
    QWidget* settings = buildSettings();
    BtnCancel = vcl::make<QPushButton>(this, "BtnCancel", QStringLiteral("Close"));
    BtnCancel->setProperty("HelpContext", 16);
    BtnCancel->setDefault(true);
    connect(BtnCancel, &QPushButton::clicked, this,
            [this] { vcl::runHandler([this] { BtnCancelClick(); }); });

    auto* top = new QHBoxLayout;
    top->addWidget(joystick, 0, Qt::AlignTop);
    top->addWidget(settings, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnCancel);
    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addLayout(buttons);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    buildPopup();
}

QWidget* TJoystickFrm::buildJoystick() {
    auto* panel = new QWidget(this);
    // The panel has no layout: every child is placed by absolute coordinates. The lowest label,
    // for Down, starts at y 160 and the rightmost, at x 190, so both fit inside 220 by 184.
    panel->setFixedSize(220, 184);
    // The marker lies behind the arrows it frames.
    Shp116 = new TShape(panel, QStringLiteral("Shp116"), TShape::Kind::RoundRect, 62);
    // Mouse events pass through the marker, so moves and presses on its margin reach whatever lies
    // under it.
    Shp116->setAttribute(Qt::WA_TransparentForMouseEvents);
    Shp116->setPen(frameColour(0), 3);
    Shp116->hide();
    // Created only to stand as the host's selected shape; it is never shown.
    selection_ =
        new TShape(panel, QStringLiteral("SelectedDirection"), TShape::Kind::RoundRect, 62);
    selection_->hide();
    // The black knob at the centre, from 96,80 to 124,108, between the six arrows.
    Shp117 = new TShape(panel, QStringLiteral("Shp117"), TShape::Kind::Circle, 0);
    Shp117->setGeometry(96, 80, 28, 28);
    Shp117->setBrush(QColor(Qt::black));
    Shp117->setPen(QColor(Qt::black), 1);
    for (std::size_t d = 0; d < DirectionImages.size(); ++d) {
        const JoystickDirection& direction = JoystickDirections[d];
        const ImagePlace& place = ImagePlaces[d];
        auto* image =
            new TImage(panel, QString::fromLatin1(direction.image), place.arrow, direction.key);
        image->setGeometry(place.x, place.y, ImageSize, ImageSize);
        image->setProperty("HelpContext", 27);
        // Moves are connected directly, while presses go through `vcl::runHandler` like the
        // buttons' clicks.
        connect(image, &TImage::mouseMove, this, &TJoystickFrm::ImgCCWMouseMove);
        connect(image, &TImage::mouseDown, this, [this](TImage* sender, Qt::MouseButton button) {
            vcl::runHandler([&] { ImgCCWMouseDown(sender, button); });
        });
        DirectionImages[d] = image;
        auto* label = new QLabel(QString::fromLatin1(direction.label), panel);
        label->move(place.labelX, place.labelY);
    }
    return panel;
}

QWidget* TJoystickFrm::buildSettings() {
    auto* panel = new QWidget(this);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* captionLabel = helpLabel("Caption:", panel, 1);
    TxtCaption = vcl::make<QLineEdit>(panel, "TxtCaption");
    TxtCaption->setProperty("HelpContext", 1);
    // The caption goes into the layout file, which holds Windows-1252 only, and only so much.
    keepToLayoutCaption(TxtCaption);
    captionLabel->setBuddy(TxtCaption);
    connect(TxtCaption, &QLineEdit::textChanged, this, &TJoystickFrm::TxtCaptionChange);
    grid->addWidget(captionLabel, 0, 0);
    grid->addWidget(TxtCaption, 0, 1, 1, 2);

    auto* zLabel = helpLabel("Z Sensitivity:", panel, 19);
    // The slider starts at `TrackBarStart`; `FormShow` moves it only when the layout holds a
    // stored position.
    tbZaxis = vcl::make<QSlider>(panel, "tbZaxis", Qt::Horizontal);
    tbZaxis->setProperty("HelpContext", 19);
    tbZaxis->setRange(TrackBarMin, TrackBarMax);
    tbZaxis->setTickInterval(10);
    tbZaxis->setTickPosition(QSlider::TicksBelow);
    tbZaxis->setValue(TrackBarStart);
    zLabel->setBuddy(tbZaxis);
    auto* ends = new QHBoxLayout;
    ends->addWidget(new QLabel(QStringLiteral("Min"), panel));
    ends->addStretch(1);
    ends->addWidget(new QLabel(QStringLiteral("Max"), panel));
    grid->addWidget(zLabel, 1, 0);
    grid->addWidget(tbZaxis, 1, 1, 1, 2);
    grid->addLayout(ends, 2, 1, 1, 2);

    grid->addWidget(helpLabel("Interval at max (s)", panel, 25), 3, 1);
    grid->addWidget(helpLabel("Interval at min (s)", panel, 26), 3, 2);
    // Holds references to the member pointers, so assigning `b.box` and `b.spinner` in the loop
    // sets `TxtXrrmax`, `UpDown1` and the rest. Row 4 is the X axis and row 5 the Y axis; column 1
    // holds the interval at max and column 2 the interval at min.
    struct Box {
        const char* name;
        const char* spinnerName;
        QLineEdit*& box;
        vcl::UpDown*& spinner;
        void (TJoystickFrm::*click)();
        void (TJoystickFrm::*exit)();
        int row, column, helpContext;
    };
    const Box boxes[] = {
        {"TxtXrrmax", "UpDown1", TxtXrrmax, UpDown1, &TJoystickFrm::UpDown1Click,
         &TJoystickFrm::TxtXrrmaxExit, 4, 1, 25},
        {"TxtXrrmin", "UpDown2", TxtXrrmin, UpDown2, &TJoystickFrm::UpDown2Click,
         &TJoystickFrm::TxtXrrminExit, 4, 2, 26},
        {"TxtYrrmax", "UpDown3", TxtYrrmax, UpDown3, &TJoystickFrm::UpDown3Click,
         &TJoystickFrm::TxtYrrmaxExit, 5, 1, 25},
        {"TxtYrrmin", "UpDown4", TxtYrrmin, UpDown4, &TJoystickFrm::UpDown4Click,
         &TJoystickFrm::TxtYrrminExit, 5, 2, 26},
    };
    // `positions` follows the order of `boxes`, so `&b - boxes`, which runs from 0 to 3, picks
    // each box's starting position from a default `JoystickIntervals`.
    const JoystickIntervals start;
    const int positions[] = {start.xMax, start.xMin, start.yMax, start.yMin};
    for (const Box& b : boxes) {
        b.box = vcl::make<QLineEdit>(panel, b.name);
        b.box->setProperty("HelpContext", b.helpContext);
        b.box->setMaximumWidth(64);
        // Each spinner runs from 0 to `MaxDelayPosition`, and its box shows the position converted
        // by `delaySeconds`.
        b.spinner = new vcl::UpDown(panel, 0, MaxDelayPosition);
        b.spinner->setObjectName(QString::fromLatin1(b.spinnerName));
        b.spinner->setProperty("HelpContext", b.helpContext);
        b.spinner->setFixedWidth(18);
        b.spinner->setPosition(positions[&b - boxes]);
        b.box->setText(vcl::qs(delaySeconds(b.spinner->position())));
        // A spinner click and leaving a box both come back to the same row number, 1 to 4, through
        // the matching wrapper methods.
        connect(b.spinner, &vcl::UpDown::clicked, this, b.click);
        connect(b.box, &QLineEdit::editingFinished, this, b.exit);
        auto* pair = new QHBoxLayout;
        pair->setSpacing(0);
        pair->addWidget(b.box);
        pair->addWidget(b.spinner);
        pair->addStretch(1);
        grid->addLayout(pair, b.row, b.column);
    }
    grid->addWidget(new QLabel(QStringLiteral("X axis:"), panel), 4, 0);
    grid->addWidget(new QLabel(QStringLiteral("Y axis:"), panel), 5, 0);
    grid->addWidget(new QLabel(QStringLiteral("0 = fast as possible"), panel), 6, 1, 1, 2);
    grid->setRowStretch(7, 1);
    return panel;
}

// Items whose action is not listed get an empty handler from the chooser.
void TJoystickFrm::buildPopup() {
    PopupMenu1 = vcl::make<QMenu>(this, "PopupMenu1");
    addPopupItems(PopupMenu1, QStringLiteral("Popup1"), QString(), JoystickFunctionItems(),
                  [&](const FunctionItem& item) -> ItemHandler {
                      switch (item.action) {
                      case ItemAction::CreateEditMacro:
                          return bindItem(this, &TJoystickFrm::Popup1CreateEditMacroClick);
                      case ItemAction::Pointer:
                          return bindItem(this, &TJoystickFrm::Popup1Right1Click);
                      case ItemAction::Assign:
                          return bindItem(this, &TJoystickFrm::Popup1ScrollUp1Click);
                      case ItemAction::AxisPair:
                          return bindItem(this, &TJoystickFrm::Popup1GameControllerXaxis1Click);
                      case ItemAction::SameAsGreen:
                          return bindItem(this, &TJoystickFrm::Popup1SameasGreenLayer1Click);
                      case ItemAction::Clear:
                          return bindItem(this, &TJoystickFrm::Popup1DisabledClick);
                      default:
                          return {};
                      }
                  });
    // `findChildren` also returns actions found in submenus. Only those named "Popup1…" with a tag
    // from 0 to 79 are stored, because the array has 80 slots.
    for (QAction* a : PopupMenu1->findChildren<QAction*>()) {
        const int tag = tagOf(a);
        if (a->objectName().startsWith(QStringLiteral("Popup1")) && tag >= 0 && tag < 80)
            JoystickItemsByTag[static_cast<std::size_t>(tag)] = a;
    }
    // Shown each time the popup opens; "Same as Green Layer" only while Red is shown.
    JoystickItemsByTag[7]->setVisible(false);
    JoystickItemsByTag[0]->setVisible(false);
}

// Looked up through the host on every call instead of being cached.
KeyAssignments& TJoystickFrm::keys() {
    return host_.document().keys();
}

int TJoystickFrm::layer() const {
    return host_.currentLayer();
}

const FunctionItem& TJoystickFrm::itemOf(const QAction* sender) {
    // Every item of the popup is in the table it was built from.
    return *FindFunctionItem(JoystickFunctionItems(), tagOf(sender));
}

// A key outside the direction range yields -1, which makes `onDirection` do nothing.
int TJoystickFrm::selectedDirection() const {
    const int key = host_.selectedKey();
    return IsDirection(key) ? key : -1;
}

// `FormShow` runs before `exec`, so the loaded settings are in place when the dialog appears.
int TJoystickFrm::ShowModal() {
    FormShow();
    return exec();
}

// The marker is 3 pixels wider and 2 pixels higher than the image on its left and top, and wider
// by 6 and taller by 5 overall. For example, the Up image at 94,30,32,32 gives a marker at
// 91,28,38,37. `Tag` must be set before `fillMarker`, which reads it.
void TJoystickFrm::frame(int direction) {
    const QRect r =
        DirectionImages[static_cast<std::size_t>(direction - FirstDirection)]->geometry();
    Shp116->setGeometry(r.x() - 3, r.y() - 2, r.width() + 6, r.height() + 5);
    Shp116->Tag = direction;
    fillMarker();
}

// Function types 0 and 8 leave the marker unfilled; any other type fills it with the host's key
// shade.
void TJoystickFrm::fillMarker() {
    const int type = EntryOf(keys(), Shp116->Tag, layer()).FunctionType;
    Shp116->setBrush(type != 0 && type != 8 ? std::optional<QColor>(host_.keyShade())
                                            : std::nullopt);
}

// When the host's selected key is not a direction, the marker frames key 62. `LoadPointerSteps`
// must fill `DirectionPointerSteps` before `LoadIntervals`, which takes them. `ShownZPosition` is
// recorded last, so `BtnCancelClick` compares against the slider position after loading.
void TJoystickFrm::FormShow() {
    const int key = host_.selectedKey();
    frame(IsDirection(key) ? key : 62);
    Shp116->setPen(frameColour(layer()), 3);
    Shp116->show();
    TxtCaption->setText(vcl::qs(EntryOf(keys(), Shp116->Tag, layer()).Caption));
    JoystickItemsByTag[0]->setVisible(layer() == 1);
    if (const std::optional<int> position = LoadTrackBar(keys(), layer()))
        tbZaxis->setValue(*position);
    LoadPointerSteps(keys(), layer(), DirectionPointerSteps);
    const JoystickIntervals loaded = LoadIntervals(keys(), layer(), DirectionPointerSteps);
    const int positions[] = {loaded.xMax, loaded.xMin, loaded.yMax, loaded.yMin};
    // `n` runs from 1 to 4, the same row order that `interval` uses and that `positions` is built
    // in.
    for (int n = 1; n <= 4; ++n) {
        const Interval row = interval(n);
        row.spinner->setPosition(positions[n - 1]);
        row.box->setText(vcl::qs(delaySeconds(row.spinner->position())));
    }
    ShownZPosition = tbZaxis->value();
}

void TJoystickFrm::ImgCCWMouseMove(TImage* sender) {
    // Skips the work while the marker already frames the direction under the pointer. Hovering
    // never touches `selection_`.
    if (!Shp116->isHidden() && Shp116->Tag == sender->Tag)
        return;
    Shp116->hide();
    frame(sender->Tag);
    Shp116->setPen(frameColour(layer()), 3);
    Shp116->show();
    // Setting this text fires `TxtCaptionChange`, which writes only when the converted text
    // differs from the stored caption.
    TxtCaption->setText(vcl::qs(EntryOf(keys(), sender->Tag, layer()).Caption));
}

// `selectUnshown` is called only when `selection_` is not yet selected, so repeated presses just
// change its `Tag`.
void TJoystickFrm::ImgCCWMouseDown(TImage* sender, Qt::MouseButton) {
    // The direction becomes the main window's selected key; the main page's own frame goes, as
    // another selection takes it away.
    if (host_.selectedShape() != selection_)
        host_.selectUnshown(selection_);
    selection_->Tag = sender->Tag;
    frame(sender->Tag);
    TxtCaption->setText(vcl::qs(EntryOf(keys(), sender->Tag, layer()).Caption));
    Shp116->show();
    // Item 7 is shown only once a direction has been pressed; `buildPopup` hides it.
    JoystickItemsByTag[7]->setVisible(true);
    // All checks are cleared first, so only items for the pressed entry's current function stay
    // ticked. Tags outside 0 to 79 and empty slots are skipped.
    for (QAction* a : JoystickItemsByTag)
        if (a)
            a->setChecked(false);
    const KeyEntry entry = EntryOf(keys(), sender->Tag, layer());
    for (int tag : JoystickCheckTags(entry.FunctionType, entry.Codes))
        if (tag >= 0 && tag < 80)
            if (QAction* a = JoystickItemsByTag[static_cast<std::size_t>(tag)])
                a->setChecked(true);
    // The popup is non-blocking: the chosen item's handler runs later and finds the direction
    // through `selectedDirection`.
    PopupMenu1->popup(QCursor::pos());
}

// The caption part of the change is shown here, then removed before the rest goes to the host with
// `Shp116` as the shape.
void TJoystickFrm::apply(KeyChange change) {
    if (change.captionBox)
        TxtCaption->setText(vcl::qs(*change.captionBox));
    change.captionBox.reset();
    host_.applyKeyChange(change, Shp116);
}

// `codesBefore` lets `ReleaseAxisPartner` see what the direction held before the write. The layout
// is marked modified only when that call returns true. The marker is refilled in either case,
// since the function may have changed.
void TJoystickFrm::itemDone(int direction, const std::string& codesBefore) {
    if (ReleaseAxisPartner(keys(), direction, layer(), codesBefore))
        host_.setModified(true);
    fillMarker();
}

void TJoystickFrm::onDirection(const std::function<void(int)>& write) {
    const int key = selectedDirection();
    if (key < 0)
        return;
    // Captured before `write` so that `itemDone` can compare old codes with new.
    const std::string before = EntryOf(keys(), key, layer()).Codes;
    write(key);
    itemDone(key, before);
}

void TJoystickFrm::Popup1CreateEditMacroClick(QAction*) {
    onDirection([this](int key) {
        // The backup returned by `BeginJoystickMacro` goes to the host. `OpenedFromJoystick` stays
        // set until `BtnCancelClick` clears it.
        host_.keyBackup() = BeginJoystickMacro(keys(), key, layer());
        if (TCreateEditMacroForm* editor = host_.macroEditor()) {
            OpenedFromJoystick = true;
            editor->ChkRelease->setEnabled(false);
            editor->ShowModal();
        }
    });
}

void TJoystickFrm::Popup1Right1Click(QAction* sender) {
    const FunctionItem& item = itemOf(sender);
    onDirection([&](int key) {
        // Setting `OpenedFromJoystick` before the pointer step dialog opens makes `TFrmMickeys`
        // keep the step in `DirectionPointerSteps` instead of in the key's `Param`.
        apply(BeginJoystickPointer(keys(), key, layer(), item, hintOf(sender), host_.keyBackup()));
        OpenedFromJoystick = true;
        if (TFrmMickeys* mickeys = host_.mickeysDialog())
            mickeys->ShowModal();
    });
}

void TJoystickFrm::Popup1ScrollUp1Click(QAction* sender) {
    const FunctionItem& item = itemOf(sender);
    onDirection(
        [&](int key) { apply(JoystickScroll(keys(), key, layer(), item, hintOf(sender))); });
}

void TJoystickFrm::Popup1GameControllerXaxis1Click(QAction* sender) {
    const std::string code = itemOf(sender).codes;
    onDirection([&](int key) {
        // When this direction already holds the axis, nothing happens. When another key holds it,
        // a message is shown and nothing is assigned. In the third case the user must confirm with
        // OK before both directions are assigned.
        switch (CheckAxisChoice(keys(), key, layer(), code)) {
        case AxisChoice::AlreadyHeld:
            return;
        case AxisChoice::HeldElsewhere:
            vcl::messageBox(DualAssignmentText, ProgramCaption);
            return;
        case AxisChoice::AskBoth:
            if (vcl::messageBox(BothDirectionsText, ProgramCaption, vcl::Buttons::OKCancel) !=
                vcl::IDOK)
                return;
            break;
        }
        // The caption box is set to the item's hint first, and the pair is then assigned with the
        // box's converted text as its caption.
        TxtCaption->setText(vcl::qs(hintOf(sender)));
        apply(AssignAxisPair(keys(), key, layer(), code, vcl::ansi(TxtCaption->text())));
    });
}

void TJoystickFrm::Popup1SameasGreenLayer1Click(QAction*) {
    onDirection([this](int key) { apply(CopyGreenOnto(keys(), key, layer())); });
}

void TJoystickFrm::Popup1DisabledClick(QAction*) {
    onDirection([this](int key) { apply(ClearDirection(keys(), key, layer())); });
}

// Writes to the direction the marker frames, which hovering can move, not necessarily the selected
// one. A marker tag outside the direction range writes nothing.
void TJoystickFrm::TxtCaptionChange() {
    const int key = Shp116->Tag;
    if (!IsDirection(key))
        return;
    // The caption slot for this key and layer, found through `elementIndex`.
    std::string& caption = keys().Caption[static_cast<std::size_t>(elementIndex(key, layer()))];
    const std::string text = vcl::ansi(TxtCaption->text());
    if (text == caption)
        return;
    caption = text;
    host_.setModified(true);
}

// Rows 1 and 3 are the intervals at max and compare with `Param`; rows 2 and 4 are the intervals
// at min and compare with `AutoRepeat`. Any `n` other than 1, 2 or 3 gives row 4.
TJoystickFrm::Interval TJoystickFrm::interval(int n) const {
    switch (n) {
    case 1:
        return {TxtXrrmax, UpDown1, true};
    case 2:
        return {TxtXrrmin, UpDown2, false};
    case 3:
        return {TxtYrrmax, UpDown3, true};
    default:
        return {TxtYrrmin, UpDown4, false};
    }
}

// Listed in the same order, X max, X min, Y max, Y min, as the starting positions in
// `buildSettings` and `FormShow`.
JoystickIntervals TJoystickFrm::intervals() const {
    return {UpDown1->position(), UpDown2->position(), UpDown3->position(), UpDown4->position()};
}

// The box is rewritten from the spinner, so it always shows the spinner's value.
void TJoystickFrm::spinnerClick(int n) {
    const Interval row = interval(n);
    row.box->setText(vcl::qs(delaySeconds(row.spinner->position())));
    // Compared with the main window's selected key, whichever it is.
    const int key = host_.selectedKey();
    // With no selected key, `held` stays 0, so any nonzero position marks the layout modified.
    double held = 0;
    if (key >= 0) {
        const KeyEntry entry = EntryOf(keys(), key, layer());
        held = row.comparesParam ? entry.Param : entry.AutoRepeat;
    }
    // The position is compared at five units per step. For example, position 4 gives 20.0, so a
    // held value of 20 leaves the modified flag alone.
    if (row.spinner->position() * 5.0 != held)
        host_.setModified(true);
}

void TJoystickFrm::boxExit(int n) {
    const Interval row = interval(n);
    // Leaving a box untyped changes nothing.
    if (!row.box->isModified())
        return;
    // Clearing the flag means a second exit without typing returns early.
    row.box->setModified(false);
    // Text that `IntervalPosition` rejects beeps and leaves the spinner unchanged. `spinnerClick`
    // then puts the spinner's previous value back in the box.
    if (const std::optional<int> position = IntervalPosition(vcl::ansi(row.box->text())))
        row.spinner->setPosition(*position);
    else
        vcl::beep();
    spinnerClick(n);
}

// The eight handlers below only pass their row number, 1 to 4, to `spinnerClick` or `boxExit`.
void TJoystickFrm::UpDown1Click() {
    spinnerClick(1);
}
void TJoystickFrm::UpDown2Click() {
    spinnerClick(2);
}
void TJoystickFrm::UpDown3Click() {
    spinnerClick(3);
}
void TJoystickFrm::UpDown4Click() {
    spinnerClick(4);
}
void TJoystickFrm::TxtXrrmaxExit() {
    boxExit(1);
}
void TJoystickFrm::TxtXrrminExit() {
    boxExit(2);
}
void TJoystickFrm::TxtYrrmaxExit() {
    boxExit(3);
}
void TJoystickFrm::TxtYrrminExit() {
    boxExit(4);
}

// The interval, sensitivity and pointer step settings are stored on every close, and the result is
// always `mrOk`. A slider change is measured against `ShownZPosition`, not against the stored
// value.
void TJoystickFrm::BtnCancelClick() {
    OpenedFromJoystick = false;
    StoreJoystickSettings(keys(), layer(), intervals(), tbZaxis->value(), DirectionPointerSteps);
    if (tbZaxis->value() != ShownZPosition)
        host_.setModified(true);
    // The main page frames the direction chosen here, so that its caption box and its
    // selection name the same key.
    if (host_.selectedShape() == selection_)
        host_.selectJoystickDirection(selection_->Tag);
    done(mrOk);
}

// Escape and the close box take the same path as "Close".
void TJoystickFrm::reject() {
    BtnCancelClick();
}

/*
 * Shows the shuttle as a ring of segments between two columns of position labels and lets the user
 * give each position an "On Enter" and an "On Return" function. Hovering a label fills its segment
 * with the highlight colour, frames the label with `Shape2` and shows its caption. Pressing a
 * label opens a popup with one submenu for each side. Opening a submenu records its offset in
 * `ShuttleMenuOffset` and ticks the items that match the key. The item handlers find the key as
 * the shuttle shape's `Tag` plus the label's `Tag` plus that offset, and send the change to the
 * host against the shuttle shape. "Close" clears the highlight and sets the shape's `Tag` back to
 * `ShuttleFirstKey`.
 */
#include "FrmShuttle.h"

#include "FrmEditMacro.h"
#include "PopupItems.h"
#include "Shapes.h"
#include "vcl/canvas.h"
#include "vcl/qt_services.h"
#include "vcl/widgets.h"

#include <QCheckBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <vector>

using namespace designer;

namespace {

QImage ringPicture() {
    QImage image(TRingImage::Size, TRingImage::Size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The segments part halfway between the angles of neighbouring fill points around the
    // ring's centre; the two outer ones reach as far past their points, a little below the
    // centre line, so that every point lies well inside its own segment.
    const QPointF centre(100, 103);
    // The outer edge is an ellipse 99 wide and 100 high around the centre; the inner edge is a
    // circle of radius 68.
    constexpr double outerX = 99;
    constexpr double outerY = 100;
    constexpr double inner = 68;
    std::array<double, ShuttlePositionCount> angle{};
    for (std::size_t i = 0; i < angle.size(); ++i)
        angle[i] =
            std::atan2(centre.y() - ShuttleFillPoints[i].y, ShuttleFillPoints[i].x - centre.x());
    std::array<double, ShuttlePositionCount + 1> edge{};
    // The first edge lies beyond point 0 by half the gap to point 1. For example, angles of 3.0
    // and 2.8 give an edge at 3.1.
    edge.front() = angle[0] + (angle[0] - angle[1]) / 2;
    for (std::size_t i = 1; i < angle.size(); ++i)
        edge[i] = (angle[i - 1] + angle[i]) / 2;
    // Mirrors the first edge: it lies beyond point 14, away from point 13, by half their gap.
    edge.back() = angle[14] - (angle[13] - angle[14]) / 2;
    // Where the ray at angle `a` from the centre meets an ellipse of radii `rx`, `ry`.
    auto onEllipse = [&](double a, double rx, double ry) {
        const double c = std::cos(a);
        const double s = std::sin(a);
        // The polar radius of an ellipse at angle `a`. At `a` = 0 it is `rx`, giving 199,103; at
        // `a` = π/2 it is `ry`, giving 100,3.
        const double r = 1 / std::sqrt(c * c / (rx * rx) + s * s / (ry * ry));
        return QPointF(centre.x() + r * c, centre.y() - r * s);
    };
    std::vector<QPolygonF> segments;
    constexpr int steps = 24;
    for (std::size_t i = 0; i < angle.size(); ++i) {
        QPolygonF segment;
        // Each polygon runs out along the outer arc and back along the inner arc in 24 steps each,
        // so it closes into one ring piece.
        for (int k = 0; k <= steps; ++k)
            segment << onEllipse(edge[i] + (edge[i + 1] - edge[i]) * k / steps, outerX, outerY);
        for (int k = steps; k >= 0; --k)
            segment << onEllipse(edge[i] + (edge[i + 1] - edge[i]) * k / steps, inner, inner);
        segments.push_back(segment);
    }
    // Aliased, so that the outlines are pure black and close every segment for the fills.
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    // White fills go first, so the black outlines drawn afterwards lie on top and stay intact.
    p.setBrush(Qt::white);
    for (const QPolygonF& s : segments)
        p.drawPolygon(s);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::NoBrush);
    for (const QPolygonF& s : segments)
        p.drawPolygon(s);
    return image;
}

} // namespace

// The ring is drawn once here; later fills change `picture_` in place.
TRingImage::TRingImage(QWidget* parent) : QWidget(parent), picture_(ringPicture()) {
    setObjectName(QStringLiteral("ImgShuttle"));
    setFixedSize(Size, Size);
}

void TRingImage::FloodFill(const PicturePoint& point, const QColor& colour) {
    // A fill in the outline's own colour would wall the segment in for good.
    const QColor paint = colour.rgb() == QColor(Qt::black).rgb() ? QColor(1, 1, 1) : colour;
    // The fill spreads from the point until it meets black.
    vcl::floodFillBorder(picture_, QPoint(point.x, point.y), Qt::black, paint);
    update();
}

void TRingImage::paintEvent(QPaintEvent*) {
    QPainter(this).drawImage(0, 0, picture_);
}

// The dialog is fixed-size, with all ring parts placed on `canvas` by absolute coordinates.
TFrmShuttle::TFrmShuttle(KeyEditHost& host) : QDialog(host.dialogParent()), host_(host) {
    setObjectName(QStringLiteral("FrmShuttle"));
    setWindowTitle(QStringLiteral("Shuttle Plotwell"));
    setProperty("HelpContext", 15);
    setModal(true);

    // The ring between two columns of position labels: the left ones from "14% Left" at the
    // top down to "Full Left", the right ones mirrored; "Top" above the ring, hidden.
    constexpr int labelWidth = 64;
    constexpr int labelHeight = 20;
    constexpr int ringLeft = 104;
    constexpr int ringTop = 30;
    auto* canvas = new QWidget(this);
    // Room for a 104-pixel label margin on each side of the ring, and 30 pixels above it for the
    // top label.
    canvas->setFixedSize(ringLeft * 2 + TRingImage::Size, ringTop + TRingImage::Size + 6);
    ImgShuttle = new TRingImage(canvas);
    ImgShuttle->move(ringLeft, ringTop);
    Shape2 = new TShape(canvas, QStringLiteral("Shape2"), TShape::Kind::RoundRect, 0);
    Shape2->setAttribute(Qt::WA_TransparentForMouseEvents);
    Shape2->setPen(frameColour(0), 3);
    Shape2->resize(labelWidth, labelHeight);
    Shape2->hide();
    for (int position = 0; position < ShuttlePositionCount; ++position) {
        const ShuttleLabel& l = ShuttleLabels[static_cast<std::size_t>(position)];
        auto* label = new TLabel(canvas, QString::fromLatin1(l.name),
                                 QString::fromLatin1(l.caption), position);
        label->resize(labelWidth, labelHeight);
        // Left labels count upwards. Position `ShuttleTopPosition - 1` sits in row 0 at the top
        // and position 0 in the lowest row. Right labels count downwards from `ShuttleTopPosition
        // + 1` in row 0. Rows lie 24 pixels apart from y 30.
        const int row = position < ShuttleTopPosition ? ShuttleTopPosition - 1 - position
                                                      : position - ShuttleTopPosition - 1;
        const int y = ringTop + row * 24;
        if (position < ShuttleTopPosition)
            label->move(ringLeft - labelWidth - 8, y);
        else if (position > ShuttleTopPosition)
            label->move(ringLeft + TRingImage::Size + 8, y);
        else
            label->move(ringLeft + (TRingImage::Size - labelWidth) / 2, 4);
        connect(label, &TLabel::mouseMove, this, &TFrmShuttle::Lbl14rMouseMove);
        // The top label is hidden and gets no press handler, so it can never open the popup.
        if (position == ShuttleTopPosition)
            label->hide();
        else
            connect(label, &TLabel::mouseDown, this, &TFrmShuttle::Lbl14rMouseDown);
        PositionLabels[static_cast<std::size_t>(position)] = label;
    }

    auto* captionLabel = new QLabel(QStringLiteral("Caption:"), this);
    TxtCaption = vcl::make<QLineEdit>(this, "TxtCaption");
    // Unlike the joystick dialog, the caption here can only be shown, not typed.
    TxtCaption->setReadOnly(true);
    TxtCaption->setProperty("HelpContext", 1);
    captionLabel->setBuddy(TxtCaption);
    BtnOK = vcl::make<QPushButton>(this, "BtnOK", QStringLiteral("Close"));
    BtnOK->setProperty("HelpContext", 14);
    BtnOK->setDefault(true);
    connect(BtnOK, &QPushButton::clicked, this,
            [this] { vcl::runHandler([this] { BtnOKClick(); }); });

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(captionLabel);
    bottom->addWidget(TxtCaption, 1);
    bottom->addSpacing(12);
    bottom->addWidget(BtnOK);
    auto* column = new QVBoxLayout(this);
    column->addWidget(canvas, 0, Qt::AlignHCenter);
    column->addLayout(bottom);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    buildPopup();
}

void TFrmShuttle::buildPopup() {
    PopupShuttle = vcl::make<QMenu>(this, "PopupShuttle");
    struct Side {
        const char* caption;
        const char* name;
        QAction*& action;
        void (TFrmShuttle::*opened)();
        void (TFrmShuttle::*createEditMacro)(QAction*);
        void (TFrmShuttle::*clear)(QAction*);
    };
    const Side sides[] = {
        {"On Enter", "OnEnter1", OnEnter1, &TFrmShuttle::OnEnter1Click,
         &TFrmShuttle::PopupShuttleCreateEditMacro1Click, &TFrmShuttle::PopupShuttleDisabled1Click},
        {"On Return", "OnReturn1", OnReturn1, &TFrmShuttle::OnReturn1Click,
         &TFrmShuttle::PopupShuttleCreateEditMacro2Click, &TFrmShuttle::PopupShuttleDisabled2Click},
    };
    // The two submenus get the suffixes "1" and "2". Below, names ending in '2' are filed in
    // column 1, the "On Return" side, and all others in column 0.
    int column = 0;
    for (const Side& side : sides) {
        QMenu* sub = PopupShuttle->addMenu(QString::fromLatin1(side.caption));
        sub->setObjectName(QString::fromLatin1(side.name) + QStringLiteral("Menu"));
        // The submenu's own action is kept so that `Lbl14rMouseDown` can reset its text.
        side.action = sub->menuAction();
        side.action->setObjectName(QString::fromLatin1(side.name));
        // Opening a submenu runs `openSubmenu` for that side before any of its items can be
        // chosen.
        connect(sub, &QMenu::aboutToShow, this, side.opened);
        addPopupItems(sub, QStringLiteral("PopupShuttle"), QString::number(++column),
                      ShuttleFunctionItems(), [&](const FunctionItem& item) -> ItemHandler {
                          switch (item.action) {
                          case ItemAction::CreateEditMacro:
                              return bindItem(this, side.createEditMacro);
                          case ItemAction::Assign:
                              return bindItem(this, &TFrmShuttle::PopupShuttleScrollUp1Click);
                          case ItemAction::SameAsGreen:
                              return bindItem(this,
                                              &TFrmShuttle::PopupShuttleSameAsGreenLayer1Click);
                          case ItemAction::Clear:
                              return bindItem(this, side.clear);
                          default:
                              return {};
                          }
                      });
    }
    for (QAction* a : PopupShuttle->findChildren<QAction*>()) {
        const QString name = a->objectName();
        const int tag = tagOf(a);
        // Only "PopupShuttle…" items with a tag from 0 to 79 are filed, to fit the 80-slot array.
        if (!name.startsWith(QStringLiteral("PopupShuttle")) || tag < 0 || tag >= 80)
            continue;
        ShuttleItemsByTag[static_cast<std::size_t>(tag)][name.endsWith(QLatin1Char('2')) ? 1 : 0] =
            a;
        // The game controller button is never offered on the shuttle.
        if (tag == 6)
            a->setVisible(false);
    }
}

int TFrmShuttle::ShowModal() {
    // The dialog works on the shuttle shape as the main window's selected key.
    if (host_.selectedShape() != host_.shuttleShape())
        host_.selectShuttle();
    FormShow();
    return exec();
}

// Clears the highlight pointers left from the last showing. Item 0 is shown on both sides only on
// layer 1.
void TFrmShuttle::FormShow() {
    HighlightedLabel = nullptr;
    CurrentPositionLabel = nullptr;
    const bool red = host_.currentLayer() == 1;
    for (QAction* same : ShuttleItemsByTag[0])
        if (same)
            same->setVisible(red);
    Shape2->setPen(frameColour(host_.currentLayer()), 3);
}

// Returns -1 when no label has been hovered or pressed, or when the sum falls outside 0 to
// `KeyNumbers - 1`. For example, with the shape's `Tag` at `ShuttleFirstKey`, label 3 and offset
// 0, the key is `ShuttleFirstKey + 3`.
int TFrmShuttle::positionKey(int offset) const {
    if (!CurrentPositionLabel)
        return -1;
    const int key = host_.shuttleShape()->Tag + CurrentPositionLabel->Tag + offset;
    return key >= 0 && key < KeyNumbers ? key : -1;
}

// The previous segment is turned white before the new one is filled, so at most one segment is
// coloured at a time.
void TFrmShuttle::highlight(TLabel* label, const QColor& colour) {
    if (HighlightedLabel) {
        ImgShuttle->FloodFill(ShuttleFillPoints[static_cast<std::size_t>(HighlightedLabel->Tag)],
                              Qt::white);
        Shape2->hide();
    }
    ImgShuttle->FloodFill(ShuttleFillPoints[static_cast<std::size_t>(label->Tag)], colour);
    Shape2->setGeometry(label->geometry());
    Shape2->show();
    CurrentPositionLabel = label;
    HighlightedLabel = label;
}

void TFrmShuttle::Lbl14rMouseMove(TLabel* sender) {
    if (HighlightedLabel && HighlightedLabel->Tag == sender->Tag)
        return;
    // The caption shown is that of the "On Enter" key, offset 0.
    highlight(sender, palette().color(QPalette::Active, QPalette::Highlight));
    if (const int key = positionKey(0); key >= 0)
        TxtCaption->setText(
            vcl::qs(EntryOf(host_.document().keys(), key, host_.currentLayer()).Caption));
}

void TFrmShuttle::Lbl14rMouseDown(TLabel* sender, Qt::MouseButton) {
    // The disabled-text colour marks a pressed label, unlike the highlight colour of hovering.
    highlight(sender, palette().color(QPalette::Disabled, QPalette::Text));
    OnEnter1->setText(QStringLiteral("On Enter"));
    OnReturn1->setText(QStringLiteral("On Return"));
    PopupShuttle->popup(QCursor::pos());
}

// The offset is stored before the key check, so the item handlers use this side even when no key
// is found.
void TFrmShuttle::openSubmenu(int offset, int column) {
    ShuttleMenuOffset = offset;
    const int key = positionKey(offset);
    if (key < 0)
        return;
    const KeyEntry entry = EntryOf(host_.document().keys(), key, host_.currentLayer());
    const auto c = static_cast<std::size_t>(column);
    // Only this side's column is cleared and re-ticked; the other submenu keeps its own ticks.
    for (auto& pair : ShuttleItemsByTag)
        if (pair[c])
            pair[c]->setChecked(false);
    for (int tag : ShuttleCheckTags(entry.FunctionType, entry.Codes))
        if (tag >= 0 && tag < 80)
            if (QAction* a = ShuttleItemsByTag[static_cast<std::size_t>(tag)][c])
                a->setChecked(true);
    TxtCaption->setText(vcl::qs(entry.Caption));
}

void TFrmShuttle::OnEnter1Click() {
    openSubmenu(0, 0);
}

void TFrmShuttle::OnReturn1Click() {
    openSubmenu(ShuttleReturnOffset, 1);
}

// The caption part is shown here and dropped, like the hint, before the change reaches the host.
void TFrmShuttle::apply(KeyChange change) {
    if (change.captionBox)
        TxtCaption->setText(vcl::qs(*change.captionBox));
    change.captionBox.reset();
    // The ring stands for thirty keys: no one caption is its hint.
    change.hint.reset();
    host_.applyKeyChange(change, host_.shuttleShape());
}

void TFrmShuttle::ResetShuttleKeyFunction() {
    if (const int key = host_.selectedKey(); key >= 0)
        ResetOwnKeyFunction(host_.document().keys(), key, host_.currentLayer());
}

// The shape's `Tag` is set to the key before the backup and the reset. Without a macro editor it
// is set back here.
void TFrmShuttle::createEditMacro(int offset) {
    const int key = positionKey(offset);
    if (key < 0)
        return;
    // The macro editor works on the selected shape's Tag; its closing sets it back.
    host_.shuttleShape()->Tag = key;
    host_.keyBackup() = EntryOf(host_.document().keys(), key, host_.currentLayer());
    ResetShuttleKeyFunction();
    if (TCreateEditMacroForm* editor = host_.macroEditor()) {
        editor->ChkRelease->setEnabled(false);
        editor->ShowModal();
    } else {
        host_.shuttleShape()->Tag = ShuttleFirstKey;
    }
}

void TFrmShuttle::PopupShuttleCreateEditMacro1Click(QAction*) {
    createEditMacro(0);
}

void TFrmShuttle::PopupShuttleCreateEditMacro2Click(QAction*) {
    createEditMacro(ShuttleReturnOffset);
}

void TFrmShuttle::PopupShuttleScrollUp1Click(QAction* sender) {
    // Uses the side recorded when the submenu opened. Without a key or a matching table item,
    // nothing is changed.
    const int key = positionKey(ShuttleMenuOffset);
    const FunctionItem* item = FindFunctionItem(ShuttleFunctionItems(), tagOf(sender));
    if (key < 0 || !item)
        return;
    apply(AssignWithoutReset(host_.document().keys(), key, host_.currentLayer(), *item,
                             hintOf(sender)));
}

void TFrmShuttle::PopupShuttleSameAsGreenLayer1Click(QAction*) {
    const int key = positionKey(ShuttleMenuOffset);
    if (key < 0)
        return;
    KeyChange change = CopyGreenOnto(host_.document().keys(), key, host_.currentLayer());
    // Whether the shape is filled is judged for the whole ring by `ShuttleShaded`, not just from
    // the copied key.
    change.shape = ShuttleShaded(host_.document().keys(), host_.currentLayer())
                       ? KeyChange::Shape::Filled
                       : KeyChange::Shape::Unfilled;
    apply(change);
}

void TFrmShuttle::clear(int offset) {
    if (const int key = positionKey(offset); key >= 0)
        apply(ClearShuttleKey(host_.document().keys(), key, host_.currentLayer()));
}

void TFrmShuttle::PopupShuttleDisabled1Click(QAction*) {
    clear(0);
}

void TFrmShuttle::PopupShuttleDisabled2Click(QAction*) {
    clear(ShuttleReturnOffset);
}

// `CurrentPositionLabel` is left set here; `FormShow` clears it when the dialog is next shown.
void TFrmShuttle::BtnOKClick() {
    if (HighlightedLabel) {
        ImgShuttle->FloodFill(ShuttleFillPoints[static_cast<std::size_t>(HighlightedLabel->Tag)],
                              Qt::white);
        Shape2->hide();
    }
    HighlightedLabel = nullptr;
    host_.shuttleShape()->Tag = ShuttleFirstKey;
    TxtCaption->clear();
    done(mrOk);
}

// Escape and the close box take the same path as "Close".
void TFrmShuttle::reject() {
    BtnOKClick();
}

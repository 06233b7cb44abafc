/*
 * Paints the page's controls and reports input on them. TShape draws a rounded rectangle,
 * rectangle or circle with its own pen, an optional brush and optional centred text. TImage draws
 * a straight or turning arrow, and TLabel is a centred QLabel. Each setter stores its value and
 * calls update, so the change shows at the next paint. All three emit mouseDown with themselves
 * and the button on a press; TImage and TLabel turn on mouse tracking, so mouseMove comes without
 * a button held.
 */
#include "Shapes.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// Any layer other than 1, not only 0, gives lime green.
QColor frameColour(int layer) {
    return layer == 1 ? QColor(Qt::red) : QColor(0, 255, 0);
}

// The pen starts in the palette's text colour at width 1, the same pen the main window's
// unframeSelected puts back.
TShape::TShape(QWidget* parent, const QString& name, Kind kind, int tag)
    : QWidget(parent), Tag(tag), kind_(kind), penColour_(palette().color(QPalette::WindowText)) {
    setObjectName(name);
}

void TShape::setBrush(std::optional<QColor> colour) {
    brush_ = colour;
    update();
}

void TShape::setPen(const QColor& colour, int width) {
    penColour_ = colour;
    penWidth_ = width;
    update();
}

void TShape::setText(const QString& text) {
    text_ = text;
    update();
}

void TShape::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(penColour_, penWidth_);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(brush_ ? QBrush(*brush_) : QBrush(Qt::NoBrush));
    // Keep the whole pen inside the control, as the frame grows inwards.
    const qreal inset = penWidth_ / 2.0;
    // With a pen of width 3 the rectangle shrinks by 1.5 on each side, so a 40 by 40 control draws
    // its outline on a 37 by 37 rectangle.
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    switch (kind_) {
    case Kind::RoundRect:
        p.drawRoundedRect(r, 8, 8);
        break;
    case Kind::Rect:
        p.drawRect(r);
        break;
    case Kind::Circle:
        p.drawEllipse(r);
        break;
    }
    if (!text_.isEmpty()) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextWordWrap, text_);
    }
}

void TShape::mousePressEvent(QMouseEvent* event) {
    emit mouseDown(this, event->button());
}

TImage::TImage(QWidget* parent, const QString& name, Arrow arrow, int tag)
    : QWidget(parent), Tag(tag), arrow_(arrow) {
    setObjectName(name);
    setMouseTracking(true);
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::WindowText), 2));
    p.setBrush(palette().color(QPalette::WindowText));
    // Arrows are drawn in a box 5 pixels inside the control; each head's tip touches the box edge
    // and the shaft stops 6 pixels short, under the head.
    const QRectF r = QRectF(rect()).adjusted(5, 5, -5, -5);
    const QPointF c = r.center();
    auto head = [&](QPointF tip, QPointF back1, QPointF back2) {
        p.drawPolygon(QPolygonF({tip, back1, back2}));
    };
    switch (arrow_) {
    case Arrow::Left:
        p.drawLine(QPointF(r.right(), c.y()), QPointF(r.left() + 6, c.y()));
        head(QPointF(r.left(), c.y()), QPointF(r.left() + 8, c.y() - 6),
             QPointF(r.left() + 8, c.y() + 6));
        break;
    case Arrow::Right:
        p.drawLine(QPointF(r.left(), c.y()), QPointF(r.right() - 6, c.y()));
        head(QPointF(r.right(), c.y()), QPointF(r.right() - 8, c.y() - 6),
             QPointF(r.right() - 8, c.y() + 6));
        break;
    case Arrow::Up:
        p.drawLine(QPointF(c.x(), r.bottom()), QPointF(c.x(), r.top() + 6));
        head(QPointF(c.x(), r.top()), QPointF(c.x() - 6, r.top() + 8),
             QPointF(c.x() + 6, r.top() + 8));
        break;
    case Arrow::Down:
        p.drawLine(QPointF(c.x(), r.top()), QPointF(c.x(), r.bottom() - 6));
        head(QPointF(c.x(), r.bottom()), QPointF(c.x() - 6, r.bottom() - 8),
             QPointF(c.x() + 6, r.bottom() - 8));
        break;
    case Arrow::Clockwise:
    case Arrow::CounterClockwise: {
        const bool cw = arrow_ == Arrow::Clockwise;
        p.setBrush(Qt::NoBrush);
        QPainterPath arc;
        // The arc starts at 200 degrees and sweeps 220 degrees clockwise (a negative sweep in Qt)
        // to -20, over the top of the box; the counter-clockwise arrow draws it reversed.
        arc.arcMoveTo(r, 200);
        arc.arcTo(r, 200, -220);
        p.drawPath(cw ? arc : arc.toReversed());
        p.setBrush(palette().color(QPalette::WindowText));
        // The head sits on the end the arrow travels towards, its back points mirrored left and
        // right by dir.
        const QPointF tip = cw ? arc.pointAtPercent(1) : arc.pointAtPercent(0);
        const qreal dir = cw ? 1 : -1;
        head(tip, tip + QPointF(-4 * dir, -7), tip + QPointF(-7 * dir, 3));
        break;
    }
    }
}

void TImage::mousePressEvent(QMouseEvent* event) {
    emit mouseDown(this, event->button());
}

void TImage::mouseMoveEvent(QMouseEvent*) {
    emit mouseMove(this);
}

TLabel::TLabel(QWidget* parent, const QString& name, const QString& caption, int tag)
    : QLabel(caption, parent), Tag(tag) {
    setObjectName(name);
    setAlignment(Qt::AlignCenter);
    setMouseTracking(true);
}

void TLabel::mousePressEvent(QMouseEvent* event) {
    emit mouseDown(this, event->button());
}

void TLabel::mouseMoveEvent(QMouseEvent*) {
    emit mouseMove(this);
}

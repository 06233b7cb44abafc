#pragma once

// The page's drawing controls: a shape (rounded key, circle, frame) with a brush that is either
// a colour or clear and a pen, an arrow image and a text label; each carries a Tag and reports
// mouse presses, the image and the label also the pointer moving over them.

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>
#include <optional>

// The selection frame's pen colour: red while layer 1 ("Red") is shown, lime green on layer 0.
QColor frameColour(int layer);

class TShape : public QWidget {
    Q_OBJECT
public:
    enum class Kind { RoundRect, Rect, Circle };

    TShape(QWidget* parent, const QString& name, Kind kind, int tag);

    int Tag = 0;
    Kind kind() const { return kind_; }

    // No colour: the clear brush, the page shows through.
    void setBrush(std::optional<QColor> colour);
    std::optional<QColor> brush() const { return brush_; }
    void setPen(const QColor& colour, int width);
    QColor penColour() const { return penColour_; }
    int penWidth() const { return penWidth_; }
    void setText(const QString& text);

signals:
    void mouseDown(TShape* sender, Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Kind kind_;
    std::optional<QColor> brush_;
    QColor penColour_;
    int penWidth_ = 1;
    QString text_;
};

// The JoyPad's arrow pictures: an arrow pointing one way, or a turning arrow for the twists.
class TImage : public QWidget {
    Q_OBJECT
public:
    enum class Arrow { Left, Right, Up, Down, Clockwise, CounterClockwise };

    TImage(QWidget* parent, const QString& name, Arrow arrow, int tag);

    int Tag = 0;

signals:
    void mouseDown(TImage* sender, Qt::MouseButton button);
    void mouseMove(TImage* sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    Arrow arrow_;
};

// A label with a transparent background and centred text.
class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(QWidget* parent, const QString& name, const QString& caption, int tag);

    int Tag = 0;

signals:
    void mouseDown(TLabel* sender, Qt::MouseButton button);
    void mouseMove(TLabel* sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
};

/*
 * A pair of stacked arrow buttons holding an integer position within [min, max], starting at min.
 * Each click, repeated while a button is held, moves the position by one, clamps it, and then
 * emits clicked with the direction.
 */
#include "vcl/up_down.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vcl {

UpDown::UpDown(QWidget* parent, int min, int max)
    : QWidget(parent), min_(min), max_(max), position_(min) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { click(Button::Up); });
    connect(down_, &QToolButton::clicked, this, [this] { click(Button::Down); });
}

void UpDown::setPosition(int position) {
    // std::clamp requires min_ <= max_.
    position_ = std::clamp(position, min_, max_);
}

void UpDown::click(Button button) {
    setPosition(position_ + (button == Button::Up ? 1 : -1));
    // Emitted after the position is updated, and also at a limit, where clamping left the position
    // unchanged.
    emit clicked(button);
}

} // namespace vcl

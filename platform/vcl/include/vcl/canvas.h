#pragma once

// Drawing on a picture the way the forms' canvas does where Qt has no counterpart.

#include <QColor>
#include <QImage>
#include <QPoint>

namespace vcl {

// A border flood fill: every pixel reachable from `start` through its four neighbours without
// crossing a pixel of the `border` colour gets `fill`, whatever colour it had. A start outside
// the picture or on the border fills nothing.
void floodFillBorder(QImage& image, QPoint start, QColor border, QColor fill);

} // namespace vcl

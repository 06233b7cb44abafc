/*
 * Fills the region around `start` with `fill`, spreading through the four neighbours of each pixel
 * and stopping at pixels of exactly the `border` colour. The walk uses an explicit stack, so a
 * large region does not grow the call stack, and a mark per pixel so each is pushed once.
 */
#include "vcl/canvas.h"

#include <vector>

namespace vcl {

void floodFillBorder(QImage& image, QPoint start, QColor border, QColor fill) {
    if (!image.rect().contains(start))
        return;
    // Other formats are converted so that each scan line can be indexed as 32-bit QRgb values.
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32)
        image.convertTo(QImage::Format_ARGB32);
    const QRgb wall = border.rgba();
    const QRgb paint = fill.rgba();
    const int width = image.width();
    const int height = image.height();
    auto pixel = [&](int x, int y) -> QRgb& {
        return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
    };
    // Pixels already of the fill colour are not walls, so the walk keeps its own marks.
    std::vector<bool> seen(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    auto mark = [&](int x, int y) -> bool {
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x);
        if (seen[i] || pixel(x, y) == wall)
            return false;
        seen[i] = true;
        return true;
    };
    std::vector<QPoint> pending;
    // A start on the border colour paints nothing.
    if (mark(start.x(), start.y()))
        pending.push_back(start);
    while (!pending.empty()) {
        const QPoint p = pending.back();
        pending.pop_back();
        pixel(p.x(), p.y()) = paint;
        const QPoint next[] = {
            {p.x() - 1, p.y()}, {p.x() + 1, p.y()}, {p.x(), p.y() - 1}, {p.x(), p.y() + 1}};
        // Bounds are checked before mark(), which indexes without checking; a pixel is marked when
        // pushed, so it never enters the stack twice.
        for (const QPoint& n : next)
            if (n.x() >= 0 && n.x() < width && n.y() >= 0 && n.y() < height && mark(n.x(), n.y()))
                pending.push_back(n);
    }
}

} // namespace vcl

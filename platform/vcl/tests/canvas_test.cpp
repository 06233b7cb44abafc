#include "vcl/canvas.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

const QRgb Black = qRgb(0, 0, 0);
const QRgb White = qRgb(255, 255, 255);
const QRgb Red = qRgb(255, 0, 0);

// A 12 x 12 white picture with a black square outline from (2,2) to (8,8) and one grey pixel
// inside it.
QImage boxPicture() {
    QImage image(12, 12, QImage::Format_ARGB32);
    image.fill(White);
    QPainter p(&image);
    p.setPen(Qt::black);
    p.drawRect(2, 2, 6, 6);
    p.end();
    image.setPixel(5, 5, qRgb(128, 128, 128));
    return image;
}

int count(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

} // namespace

TEST(FloodFillBorder, FillsUpToTheBorderWhateverColourItMeets) {
    QImage image = boxPicture();
    vcl::floodFillBorder(image, {4, 4}, Qt::black, Qt::red);
    EXPECT_EQ(count(image, Red), 5 * 5); // the grey pixel too
    EXPECT_EQ(image.pixel(0, 0), White);
    EXPECT_EQ(count(image, Black), 6 * 4);

    // Filling it again, in its own colour or back to white, reaches the same pixels.
    vcl::floodFillBorder(image, {3, 7}, Qt::black, Qt::red);
    EXPECT_EQ(count(image, Red), 25);
    vcl::floodFillBorder(image, {7, 3}, Qt::black, Qt::white);
    EXPECT_EQ(count(image, Red), 0);
    EXPECT_EQ(count(image, White), 144 - 24);

    // Outside the outline the fill goes round it to the picture's edges.
    image = boxPicture();
    vcl::floodFillBorder(image, {11, 0}, Qt::black, Qt::red);
    EXPECT_EQ(count(image, Red), 144 - 49);
}

TEST(FloodFillBorder, ADiagonalStepInTheBorderHolds) {
    // Two black pixels touching at a corner: the fill moves only to the four neighbours.
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(White);
    for (int i = 0; i < 4; ++i)
        image.setPixel(i, 3 - i, Black);
    vcl::floodFillBorder(image, {0, 0}, Qt::black, Qt::red);
    EXPECT_EQ(count(image, Red), 6);
    EXPECT_EQ(image.pixel(3, 3), White);
}

TEST(FloodFillBorder, AStartOnTheBorderOrOutsideFillsNothing) {
    for (const QPoint start : {QPoint(2, 2), QPoint(-1, 4), QPoint(12, 4), QPoint(4, 12)}) {
        QImage image = boxPicture();
        const QImage before = image;
        vcl::floodFillBorder(image, start, Qt::black, Qt::red);
        EXPECT_EQ(image, before) << start.x() << "," << start.y();
    }
}

#include "vcl/deferred_icon.h"

#include <QApplication>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QIcon redSquare() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::red);
    return QIcon(pixmap);
}

// The icon is made by its first drawing, once for every copy, and a tool button laid out with
// it (which asks whether it is null) does not make it.
TEST(DeferredIconTest, IsMadeOnceByItsFirstDrawingNotByLayout) {
    int made = 0;
    const QIcon icon = vcl::deferredIcon([&made] {
        ++made;
        return redSquare();
    });
    QToolButton button;
    button.setIcon(icon);
    button.adjustSize();
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(made, 0);

    const QIcon copy = icon; // NOLINT(performance-unnecessary-copy-initialization)
    const QImage drawn = copy.pixmap(16, 16).toImage();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(drawn.pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(icon.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
    EXPECT_EQ(made, 1);
}

// Once made, a null icon says so.
TEST(DeferredIconTest, AMadeNullIconIsNull) {
    const QIcon icon = vcl::deferredIcon([] { return QIcon(); });
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.pixmap(16, 16).isNull());
    EXPECT_TRUE(icon.isNull());
}

} // namespace

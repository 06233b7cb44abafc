/*
 * Tests the about dialog built from an AboutTexts record: it shows the given title, product name
 * and version at a fixed size, its web link label fits its panel with either program's texts,
 * Enter accepts it, and clicking the link passes the web address to the replaceable openDocument
 * hook while the dialog stays open.
 */
#include "tavlo/About.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

AboutTexts designerTexts() {
    return {"About Tavlo Plotwell", "Tavlo Plotwell", "Version 1.0.3.2", true};
}

TEST(AboutBoxTest, ShowsTheProgramsTexts) {
    TAboutBox box({"About", "Tavlo Runwright", "Version 1.0.3.9", false});
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.findChild<QLabel*>("ProductName")->text(), "Tavlo Runwright");
    EXPECT_EQ(box.findChild<QLabel*>("Version")->text(), "Version 1.0.3.9");
    EXPECT_EQ(box.size(), QSize(312, 255));
}

// The link shows the address whole, within the panel and clear of its frame, in both programs.
TEST(AboutBoxTest, TheLinkFitsInsideThePanel) {
    for (const AboutTexts& texts :
         {designerTexts(), AboutTexts{"About", "Tavlo Runwright", "Version 1.0.3.9", false}}) {
        SCOPED_TRACE(texts.productName.toStdString());
        TAboutBox box(texts);
        box.show();
        const QLabel* link = box.findChild<QLabel*>("Label4");
        EXPECT_EQ(link->text(), "www.tavlo.example");
        // A label narrower than its size hint would clip the address.
        EXPECT_GE(link->width(), link->sizeHint().width());
        const QRect inside = box.Panel1->contentsRect();
        EXPECT_TRUE(inside.contains(link->geometry())) << link->geometry().right();
        // QRect::right() is left plus width minus one, hence the +1.
        EXPECT_LE(link->geometry().right() + box.ProgramIcon->x(), inside.right() + 1);
        EXPECT_EQ(link->pos(), QPoint(136, 87));
    }
}

TEST(AboutBoxTest, EnterClosesTheDialogWithOk) {
    TAboutBox box(designerTexts());
    // A zero-delay timer fires only once exec() runs its event loop, so the key reaches the open
    // dialog.
    QTimer::singleShot(0, &box, [&] { QTest::keyClick(&box, Qt::Key_Return); });
    // A box that stays open fails the test instead of waiting for ever.
    QTimer::singleShot(10000, &box, [&] { box.done(-1); });
    EXPECT_EQ(box.exec(), QDialog::Accepted);
}

TEST(AboutBoxTest, ClickOnTheLinkOpensTheWebPageAndKeepsTheDialogOpen) {
    std::vector<std::string> opened;
    TAboutBox::openDocument() = [&](const std::string& what) { opened.push_back(what); };
    TAboutBox box(designerTexts());
    box.show();
    QTest::mouseClick(box.findChild<QLabel*>("Label4"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{TAboutBox::WebAddress});
    EXPECT_TRUE(box.isVisible());
    // Without this reset, a later click would push into the destroyed `opened` vector.
    TAboutBox::openDocument() = [](const std::string&) {};
}

} // namespace

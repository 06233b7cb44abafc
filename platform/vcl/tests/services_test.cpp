#include "tavlo/clock.h"
#include "vcl/qt_services.h"
#include "vcl/scripted_services.h"

#include <QFontDatabase>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

namespace vcl {
namespace {

class ServicesTest : public ::testing::Test {
protected:
    ScriptedServices scripted;
    ScopedServices scope{scripted};
};

TEST_F(ServicesTest, ScriptedBoxReturnsQueuedAnswersAndRecordsWhatWasShown) {
    scripted.queueAnswer(IDNO);
    scripted.queueAnswer(IDCANCEL);

    EXPECT_EQ(messageBox("Do you want to save the changes you made?", "Tavlo Plotwell",
                         Buttons::YesNoCancel),
              IDNO);
    EXPECT_EQ(messageBox("Second", "Cap", Buttons::OKCancel, Icon::None, true), IDCANCEL);
    // Unscripted: the first button, as Enter would answer.
    EXPECT_EQ(messageBox("Third", "Cap", Buttons::YesNo), IDYES);
    EXPECT_EQ(messageBox("Fourth", "Cap"), IDOK);

    ASSERT_EQ(scripted.boxes.size(), 4u);
    EXPECT_EQ(scripted.texts()[0], "Do you want to save the changes you made?");
    EXPECT_EQ(scripted.captions()[0], "Tavlo Plotwell");
    EXPECT_EQ(scripted.boxes[0].buttons, Buttons::YesNoCancel);
    EXPECT_FALSE(scripted.boxes[0].systemModal);
    EXPECT_TRUE(scripted.boxes[1].systemModal);
    EXPECT_FALSE(scripted.answersLeft());
}

TEST_F(ServicesTest, ScriptedDialogsAnswerInOrderAndCancelWhenUnscripted) {
    scripted.queueOpen("/tmp/a.qz1");
    scripted.queueSave(FileDialogResult{"/tmp/b.qz2", 2});

    FileDialogRequest open{"Open File", "A|*.a|B|*.b", 2, "qz1", "/tmp", "", false};
    auto first = services().openDialog(open);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, "/tmp/a.qz1");
    EXPECT_FALSE(services().openDialog(open)); // nothing queued: cancelled

    FileDialogRequest saveAs;
    saveAs.title = "Save As";
    auto saved = services().saveDialog(saveAs);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->filterIndex, 2);
    EXPECT_FALSE(services().printDialog(PrintChoice{}));
    EXPECT_FALSE(services().fontDialog(FontChoice{}));

    ASSERT_EQ(scripted.openRequests.size(), 2u);
    EXPECT_EQ(scripted.openRequests[0].title, "Open File");
    EXPECT_EQ(scripted.openRequests[0].filterIndex, 2);
    EXPECT_EQ(scripted.saveRequests[0].title, "Save As");
}

TEST_F(ServicesTest, HourGlassIsRestoredOnEveryWayOut) {
    try {
        HourGlass wait;
        EXPECT_EQ(services().cursor(), Cursor::HourGlass);
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(services().cursor(), Cursor::Default);
    EXPECT_EQ(scripted.cursorHistory, (std::vector<Cursor>{Cursor::HourGlass, Cursor::Default}));
}

TEST_F(ServicesTest, ExceptionLeavingAHandlerIsShownAndTheProgramGoesOn) {
    EXPECT_FALSE(
        runHandler([] { throw std::invalid_argument("'x' is not a valid integer value"); }));
    EXPECT_TRUE(runHandler([] {}));
    ASSERT_EQ(scripted.exceptions.size(), 1u);
    EXPECT_EQ(scripted.exceptions[0], "'x' is not a valid integer value");
}

TEST_F(ServicesTest, ExceptionFromAWidgetEventReachesTheErrorBox) {
    QPushButton button("Go");
    button.resize(80, 30);
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        ++clicks;
        throw std::runtime_error("handler failed");
    });
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(scripted.exceptions, (std::vector<std::string>{"handler failed", "handler failed"}));
}

TEST(TextConversionTest, AnsiBytesRoundTripThroughQString) {
    std::string all;
    for (int c = 1; c < 256; ++c)
        all.push_back(static_cast<char>(c));
    EXPECT_EQ(ansi(qs(all)), all);
    EXPECT_EQ(qs("\xE9"), QString(QChar(0xE9)));
}

TEST(TextConversionTest, FilterListBecomesQtNameFilters) {
    const auto filters =
        nameFilters("Tavlo Pad20 (*.qz1)|*.qz1|Text|*.txt;*.log|All files (*.*)|*.*");
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[0], "Tavlo Pad20 (*.qz1)");
    EXPECT_EQ(filters[1], "Text (*.txt *.log)");
    EXPECT_EQ(filters[2], "All files (*.*)");
}

// A font family the system lacks prints in an installed sans font; one it has stays as asked.
TEST(PrintFontTest, AMissingFamilyBecomesAnInstalledSansFont) {
    const QStringList installed = QFontDatabase::families();
    ASSERT_FALSE(installed.isEmpty());
    FontChoice missing{"No Such Family Here", 12};
    missing.underline = true;
    const QFont font = qfont(missing);
    EXPECT_TRUE(installed.contains(font.family())) << font.family().toStdString();
    EXPECT_EQ(font.pointSize(), 12);
    EXPECT_TRUE(font.underline());
    const QFont kept = qfont(FontChoice{ansi(installed.front()), 9});
    EXPECT_EQ(kept.family(), installed.front());
    EXPECT_EQ(kept.pointSize(), 9);
}

TEST(VirtualClockSeamTest, WaitsAdvanceVirtualTimeWithoutSleeping) {
    tavlo::VirtualClock vc(0);
    tavlo::ScopedClock scope(vc);
    tavlo::SystemClock real;
    const auto before = real.nowMs();
    tavlo::sleepMs(60'000);
    EXPECT_EQ(tavlo::nowMs(), 60'000);
    EXPECT_LT(real.nowMs() - before, 1000);
}

} // namespace
} // namespace vcl

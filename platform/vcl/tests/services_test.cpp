#include "tavlo/clock.h"
#include "tavlo/testing/temp_dir.h"
#include "vcl/qt_services.h"
#include "vcl/scripted_services.h"
#include "vcl/timer.h"
#include "win/system.h"

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

TEST_F(ServicesTest, SystemBeepSoundsThroughTheServices) {
    win::messageBeep();
    beep();
    EXPECT_EQ(scripted.beeps, 2);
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
#if defined(__SANITIZE_ADDRESS__)
    // The exception passes through Qt's event delivery, which Qt builds without exception
    // support: its frames are left without running their destructors, so the mouse events and
    // the guards on the button they held are never freed. The forms catch in their handlers
    // (runHandler) and send no exception through Qt; only this test of the last resort does,
    // and what it leaves behind is not a leak of the program.
    __lsan::ScopedDisabler leftByQtsFrames;
#endif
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

TEST(TextConversionTest, TheCodePageIsWindows1252) {
    const struct {
        std::string bytes;
        char16_t shown;
    } cases[] = {
        {"\x80", u'\u20AC'},
        {"\x85", u'\u2026'},
        {"\x93", u'\u201C'},
        {"\x94", u'\u201D'},
        {"\x96", u'\u2013'},
        {"\x9F", u'\u0178'},
        {"\xA0", u'\u00A0'},
        {"\xFF", u'\u00FF'},
        // The five bytes the code page leaves undefined keep their own numbers.
        {"\x81", u'\u0081'},
        {"\x8D", u'\u008D'},
        {"\x8F", u'\u008F'},
        {"\x90", u'\u0090'},
        {"\x9D", u'\u009D'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(static_cast<unsigned char>(c.bytes[0])));
        EXPECT_EQ(qs(c.bytes), QString(QChar(c.shown)));
        EXPECT_EQ(ansi(QString(QChar(c.shown))), c.bytes);
    }
    // A character outside the code page is saved as the system's default character, one per
    // character, the ones beyond 16 bits included.
    EXPECT_EQ(ansi(QString::fromUtf8("a\u0101b\U0001F600c\u0080")), "a?b?c?");
}

TEST(TextConversionTest, FilterListBecomesQtNameFilters) {
    const auto filters =
        nameFilters("Tavlo Pad20 (*.qz1)|*.qz1|Text|*.txt;*.log|All files (*.*)|*.*");
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters[0], "Tavlo Pad20 (*.qz1)");
    EXPECT_EQ(filters[1], "Text (*.txt *.log)");
    EXPECT_EQ(filters[2], "All files (*.*)");
}

TEST(TextConversionTest, AFilterEntryNamesItsOneExtension) {
    const std::string filter = "Tavlo Pad20 (*.qz1)|*.qz1|Tavlo LCD (*.q11)|*.q11|Text|*.txt;*.log|"
                               "All files (*.*)|*.*|Any|*|Pads|*.qz?";
    const struct {
        int index;
        const char* extension;
    } cases[] = {{1, "qz1"}, {2, "q11"}, {3, ""}, {4, ""}, {5, ""}, {6, ""}, {0, ""}, {7, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(filterExtension(filter, c.index), c.extension) << c.index;
}

// The real dialog, answered from the event loop as a user would: a name typed without an
// extension is saved with the extension of the filter selected when it is accepted.
TEST(FileDialogTest, ATypedNameGetsTheExtensionOfTheSelectedFilter) {
    tavlo::testing::TempDir dir;
    tavlo::testing::writeFile(dir / "exists.qz4", "4\r\n");
    const std::string filter = "Tavlo Pad20 (*.qz1)|*.qz1|Tavlo JogPad (*.qz4)|*.qz4|"
                               "Tavlo LCD (*.q11)|*.q11|All files (*.*)|*.*";
    struct Case {
        bool save;
        int filterIndex; // preselected by the caller
        int picked;      // the filter the user picks before accepting; 0: none
        const char* typed;
        const char* result;
        const char* defaultExt = "qz1";
    };
    const Case cases[] = {
        {true, 2, 0, "jog", "jog.qz4"},       {true, 3, 0, "lcd", "lcd.q11"},
        {true, 1, 2, "picked", "picked.qz4"}, {true, 4, 0, "any", "any.qz1"},
        {true, 2, 0, "own.txt", "own.txt"},   {false, 2, 0, "exists", "exists.qz4"},
        {true, 2, 0, "bare", "bare", ""},
    };
    QtServices services;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FileDialogRequest request;
        request.title = c.save ? "Save As" : "Open File";
        request.filter = filter;
        request.filterIndex = c.filterIndex;
        request.defaultExt = c.defaultExt;
        request.initialDir = dir.str();
        bool answered = false;
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || answered)
                return;
            answered = true;
            if (c.picked)
                dialog->selectNameFilter(nameFilters(filter)[c.picked - 1]);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                dialog->reject();
                return;
            }
            name->setText(QString::fromLatin1(c.typed));
            QTest::keyClick(name, Qt::Key_Return);
        });
        answer.start(1);
        // A dialog the answer did not close fails the test instead of waiting for ever.
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        giveUp.start(10000);
        const auto result = c.save ? services.saveDialog(request) : services.openDialog(request);
        ASSERT_TRUE(answered);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->path, (dir / c.result).string());
        EXPECT_EQ(result->filterIndex, c.picked ? c.picked : c.filterIndex);
    }
}

// The timer counts its interval on the clock seam: however early the platform wakes it, the
// event never comes before its time.
TEST(TimerTest, NeverFiresBeforeItsIntervalHasPassedOnTheClock) {
    tavlo::VirtualClock clock(1000);
    tavlo::ScopedClock scope(clock);
    std::vector<std::int64_t> fired;
    Timer timer(nullptr, 500, [&] { fired.push_back(tavlo::nowMs()); });
    const auto* platform = timer.findChild<QTimer*>();
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(platform->timerType(), Qt::PreciseTimer);

    timer.expire(); // not started
    timer.start();
    EXPECT_TRUE(timer.isActive());
    const struct {
        std::int64_t at;
        std::vector<std::int64_t> fired;
    } wakes[] = {
        {1000, {}},           {1475, {}}, // what a coarse timer 5% early would do
        {1499, {}},           {1500, {1500}},
        {1500, {1500}},       {1999, {1500}}, // the next interval counts from the last event
        {2000, {1500, 2000}},
    };
    for (const auto& w : wakes) {
        clock.setNow(w.at);
        timer.expire();
        EXPECT_EQ(fired, w.fired) << "woken at " << w.at;
    }

    // A new interval starts over from the moment it is set, as a pause does.
    clock.setNow(2100);
    timer.setInterval(5000);
    clock.setNow(7099);
    timer.expire();
    EXPECT_EQ(fired.size(), 2u);
    clock.setNow(7100);
    timer.expire();
    EXPECT_EQ(fired.back(), 7100);

    timer.stop();
    clock.setNow(20000);
    timer.expire();
    EXPECT_EQ(fired.size(), 3u);
    EXPECT_FALSE(timer.isActive());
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

// The desktop's clipboard through clip files, and a paste key in the running window.

#include "form_fixture.h"

#include "manager/clip_file.h"
#include "manager/qv_string.h"
#include "win/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace manager;
using namespace manager::test;

namespace {

using namespace std::string_literals;

// Each kind of clipboard content is saved to a clip file, overwritten on the clipboard, then
// restored, so the check can only pass when the content came back from the file.
TEST(ClipboardRoundTripTest, TextHtmlAndAnImageComeBackFromAClipFile) {
    tavlo::testing::TempDir dir;
    // Points the registry at the temporary folder, so the test leaves the user's settings alone.
    tavlo::testing::ScopedEnv registry{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
    win::QtClipboard desktop;
    win::ScopedClipboardBackend scoped{desktop};
    QClipboard* clipboard = QGuiApplication::clipboard();
    // One pixel differs from the fill, so a swapped or lost pixel fails the comparison.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(qRgb(0x12, 0x34, 0x56));
    image.setPixel(1, 2, qRgb(0xFF, 0, 0));

    struct Case {
        const char* name;
        std::function<void(QMimeData&)> fill;
        std::function<void(const QMimeData&)> check;
    };
    const Case cases[] = {
        {"text",
         [](QMimeData& m) { m.setText(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC\nline 2")); },
         [](const QMimeData& m) {
             EXPECT_EQ(m.text(), QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC\nline 2"));
         }},
        {"HTML", [](QMimeData& m) { m.setHtml(QStringLiteral("<b>bold</b> <i>text</i>")); },
         [](const QMimeData& m) {
             EXPECT_TRUE(m.html().contains(QStringLiteral("<b>bold</b> <i>text</i>")))
                 << m.html().toStdString();
         }},
        {"an image", [&](QMimeData& m) { m.setImageData(image); },
         [&](const QMimeData& m) {
             ASSERT_TRUE(m.hasImage());
             // Converted first, since the restored image may come back in another pixel format.
             EXPECT_EQ(qvariant_cast<QImage>(m.imageData()).convertToFormat(QImage::Format_RGB32),
                       image);
         }},
    };
    const std::string path = (dir / "PID641ID0Key5.bin").string();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clipboard takes ownership of the data passed to setMimeData, so it is not deleted
        // here.
        auto* mime = new QMimeData;
        c.fill(*mime);
        clipboard->setMimeData(mime);
        ASSERT_TRUE(SaveClipboardToFile(path, 1));
        clipboard->setText(QStringLiteral("something else"));
        ASSERT_TRUE(RestoreClipboardFromFile(path, 1));
        c.check(*clipboard->mimeData());
    }
    clipboard->clear();
}

TEST_F(FormTest, AClipKeyPastesItsRecordingAndPutsTheUsersClipboardBack) {
    // A scripted clipboard stands for the desktop's, so the test can set and read raw entries.
    win::ScriptedClipboard clipboard;
    win::ScopedClipboardBackend scoped{clipboard};
    const int pad = addPad("pad20", 0);
    start();
    EXPECT_EQ(std::string(ClipboardFolder), bin() + "/Clipboard/");
    EXPECT_TRUE(std::filesystem::is_directory(bin() + "/Clipboard"));
    form->BtnCloseClick(); // the sample layout is the pad's
    form->Timer1Timer();
    form->core().Layouts[0].keys[5].layers[0].Codes = "4600";

    // Key 5's recording, in the sample layout's folder.
    std::filesystem::create_directories(bin() + "/Clipboard/Pad20Sampleqz1");
    // CF_TEXT entries carry their terminating zero.
    clipboard.entries = {{win::CF_TEXT, true, "recorded\0"s}};
    ASSERT_TRUE(SaveClipboardToFile(bin() + "/Clipboard/Pad20Sampleqz1/PID641ID0Key5.bin", 1));
    clipboard.entries = {{win::CF_TEXT, true, "the user's\0"s}};

    // Cleared so that only the reports from the key press are compared.
    bus.sent.clear();
    std::string error;
    ASSERT_TRUE(sim.setKey(pad, 5, true, &error)) << error;
    form->Timer1Timer();
    EXPECT_EQ(bus.bytesOf('K'), (std::vector<Bytes>{{1, 0, 0, 0, 0, 0, 0, 0},
                                                    {1, 0, 0, 0, 0, 0, 0, 25},
                                                    {1, 0, 0, 0, 0, 0, 0, 0},
                                                    {0, 0, 0, 0, 0, 0, 0, 0}}));
    EXPECT_EQ(clipboard.bytesOf(win::CF_TEXT), "recorded\0"s);

    // The user's clipboard comes back when the restore timer runs out.
    auto* restore = form->findChild<QTimer*>("ClipboardRestoreTimer");
    ASSERT_NE(restore, nullptr);
    EXPECT_TRUE(restore->isActive());
    // Started with zero delay, so the test does not sit through RestoreDelayMs; events are
    // processed until the timer has fired.
    EXPECT_EQ(restore->interval(), PasteKeys::RestoreDelayMs);
    restore->start(0);
    for (int i = 0; i < 100 && restore->isActive(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(clipboard.bytesOf(win::CF_TEXT), "the user's\0"s);
    EXPECT_TRUE(std::filesystem::exists(bin() + "/Clipboard/buffer.bin"));
}

} // namespace

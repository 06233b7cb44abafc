/*
 * Tests the conversion between Windows clipboard bytes and Qt clipboard data, and the QtClipboard
 * backend. The byte conversions cover Windows-1252 and UTF-16 text with CR LF line ends, the "HTML
 * Format" header with its byte offsets, and device-independent bitmaps. QtClipboard lists the Qt
 * clipboard's content as Windows format numbers and writes Windows formats back. The byte tests
 * call pure functions. QtClipboardTest uses the application's real clipboard with a private
 * registry and clears the clipboard after each test.
 */
#include "win/qt_clipboard.h"

#include "tavlo/testing/temp_dir.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace win;
using namespace std::string_literals;
using tavlo::testing::ScopedEnv;
using tavlo::testing::TempDir;
using ::testing::ElementsAre;

namespace {

// Reads four bytes as a little-endian value: byte at+3 becomes the top byte, so 28 00 00 00 gives
// 40. The caller must keep at+4 within b.
std::uint32_t u32At(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

// The number behind a header field of "HTML Format".
std::size_t htmlField(const std::string& bytes, const std::string& name) {
    const auto at = bytes.find(name + ":");
    // Ten characters are taken because the header writes ten digits; stoul stops at the first
    // non-digit, such as the CR.
    return std::stoul(bytes.substr(at + name.size() + 1, 10));
}

// The BITMAPINFOHEADER of a bitmap of one pixel.
std::string onePixelHeader(char bits, char compression) {
    // Fields are set by their low byte only, which is enough because every value is under 256. The
    // layout is: size at 0, width at 4, height at 8, planes at 12, bit count at 14, compression at
    // 16. All other fields, the colour count included, stay zero.
    std::string header(40, '\0');
    header[0] = 40;
    header[4] = 1;  // width
    header[8] = 1;  // height
    header[12] = 1; // planes
    header[14] = bits;
    header[16] = compression;
    return header;
}

QImage testImage() {
    QImage image(3, 2, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(255, 0, 0),  qRgb(0, 255, 0),     qRgb(0, 0, 255),
                            qRgb(10, 20, 30), qRgb(255, 255, 255), qRgb(0, 0, 0)};
    // Pixel i goes to column i % 3 and row i / 3, so the top row is red, green, blue.
    for (int i = 0; i < 6; ++i)
        image.setPixel(i % 3, i / 3, colours[i]);
    return image;
}

TEST(ClipboardBytesTest, TextKeepsItsWindowsByteForms) {
    struct Case {
        QString text;
        std::string ansi, unicode;
    };
    // Each case gives the text, its Windows-1252 bytes and its UTF-16LE bytes, each ending in a
    // NUL of its width; a lone \n is written as \r\n in both.
    const Case cases[] = {
        {QStringLiteral("a\nb"), "a\r\nb\0"s, "a\0\r\0\n\0b\0\0\0"s},
        {QStringLiteral("a\r\nb"), "a\r\nb\0"s, "a\0\r\0\n\0b\0\0\0"s},
        // Windows-1252 has the euro sign at 0x80 and passes its undefined 0x81 through; other
        // characters become "?".
        {QString::fromUtf8("\xE2\x82\xAC\xC3\xA9\xC5\x91") + QChar(0x81), "\x80\xE9?\x81\0"s,
         "\xAC\x20\xE9\x00\x51\x01\x81\x00\0\0"s},
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "?\0"s, "\x3D\xD8\x00\xDE\0\0"s},
        {QString(), "\0"s, "\0\0"s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ansiTextBytes(c.text), c.ansi) << c.text.toStdString();
        EXPECT_EQ(unicodeTextBytes(c.text), c.unicode) << c.text.toStdString();
        EXPECT_EQ(textFromUnicodeBytes(c.unicode), QString(c.text).replace("\r\n", "\n"));
    }
    // ANSI reading stops at the first NUL and turns CR LF into \n, so "after" never appears.
    EXPECT_EQ(textFromAnsiBytes("\x80\x9F x\r\ny\0after"s),
              QString::fromUtf8("\xE2\x82\xAC\xC5\xB8 x\ny"));
    EXPECT_EQ(textFromUnicodeBytes("a\0b\0\0\0c\0"s), QStringLiteral("ab")) << "ends at the NUL";
    EXPECT_EQ(textFromUnicodeBytes("a\0b"s), QStringLiteral("a")) << "an odd last byte is dropped";
    EXPECT_EQ(textFromAnsiBytes(""), QString());
}

TEST(ClipboardBytesTest, HtmlFormatHeaderPointsAtTheDocumentAndTheFragment) {
    const QString html = QString::fromUtf8("<b>caf\xC3\xA9</b>");
    const std::string bytes = htmlFormatBytes(html);
    // 105 is the offset where the document starts, right after the fixed-width header fields.
    ASSERT_EQ(bytes.rfind("Version:0.9\r\nStartHTML:0000000105\r\n", 0), 0u);
    EXPECT_EQ(bytes.back(), '\0');
    const auto startHtml = htmlField(bytes, "StartHTML"), endHtml = htmlField(bytes, "EndHTML");
    const auto start = htmlField(bytes, "StartFragment"), end = htmlField(bytes, "EndFragment");
    // EndHTML points at the trailing NUL, which is not counted.
    EXPECT_EQ(endHtml, bytes.size() - 1);
    // Offsets count UTF-8 bytes, so é takes two bytes inside the fragment.
    EXPECT_EQ(bytes.substr(start, end - start), "<b>caf\xC3\xA9</b>");
    EXPECT_EQ(bytes.substr(startHtml, 6), "<html>");
    EXPECT_TRUE(htmlFromFormatBytes(bytes).contains(html));

    // A document that marks its fragment keeps its markers.
    const QString marked = QStringLiteral("<p>a<!--StartFragment--><i>b</i><!--EndFragment--></p>");
    const std::string own = htmlFormatBytes(marked);
    // The document's own fragment comments are used for the offsets, and reading back gives the
    // whole document unchanged.
    EXPECT_EQ(own.substr(htmlField(own, "StartFragment"),
                         htmlField(own, "EndFragment") - htmlField(own, "StartFragment")),
              "<i>b</i>");
    EXPECT_EQ(htmlFromFormatBytes(own), marked);
}

TEST(ClipboardBytesTest, HtmlFormatReaderSurvivesDamagedHeaders) {
    struct Case {
        std::string bytes;
        QString html;
    };
    // In the first case the header is 13 + 22 + 20 = 55 bytes, so <b>x</b> spans bytes 55 to 63
    // and "\0junk" is cut off. Negative, non-numeric or reversed offsets fall back to the
    // fragment, or else to everything after the header. With no header, the whole text is the
    // document.
    const Case cases[] = {
        {"Version:0.9\r\nStartHTML:0000000055\r\nEndHTML:0000000063\r\n<b>x</b>\0junk"s,
         QStringLiteral("<b>x</b>")},
        // Offsets past the end: the fragment, else everything behind the header.
        {"StartHTML:9999\r\nEndHTML:99999\r\nStartFragment:68\r\nEndFragment:72\r\n<p>frag</p>",
         QStringLiteral("frag")},
        {"StartHTML:-1\r\nEndHTML:abc\r\n<p>rest</p>", QStringLiteral("<p>rest</p>")},
        {"StartFragment:9\r\nEndFragment:2\r\n<p>rest</p>", QStringLiteral("<p>rest</p>")},
        {"<p>no header</p>", QStringLiteral("<p>no header</p>")},
        {"Version:0.9\r\nStartHTML:99999999999999999999999", QString()},
        {"", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlFromFormatBytes(c.bytes), c.html) << c.bytes;
}

TEST(ClipboardBytesTest, DibIsABitmapWithoutItsFileHeader) {
    const QImage image = testImage();
    const std::string dib = dibBytes(image);
    ASSERT_GE(dib.size(), 40u);
    EXPECT_EQ(u32At(dib, 0), 40u) << "BITMAPINFOHEADER";
    EXPECT_EQ(u32At(dib, 4), 3u);
    EXPECT_EQ(u32At(dib, 8), 2u);
    const QImage back = imageFromDib(dib);
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
    // An empty image gives no bytes.
    EXPECT_TRUE(dibBytes(QImage()).empty());
}

TEST(ClipboardBytesTest, DibsWrittenElsewhereAndDamagedOnes) {
    // One pixel of 32 bits with BI_BITFIELDS masks behind the header, as Windows programs write.
    std::string bitfields = onePixelHeader(32, 3);
    bitfields += "\x00\x00\xFF\x00"s
                 "\x00\xFF\x00\x00"s
                 "\xFF\x00\x00\x00"s; // R, G, B masks
    // Read little-endian, the pixel is 0x00102030, and the masks select 0x10 as red, 0x20 as green
    // and 0x30 as blue.
    bitfields += "\x30\x20\x10\x00"s;
    const QImage one = imageFromDib(bitfields);
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(one.pixel(0, 0) & 0xFFFFFF, qRgb(0x10, 0x20, 0x30) & 0xFFFFFF);

    // One pixel of 8 bits: its 256-colour table lies between header and pixels.
    std::string indexed = onePixelHeader(8, 0);
    // With a colour count of 0, a full 256-entry table is expected, each entry four bytes in blue,
    // green, red order. Entry 7 gets red 0x11, green 0x22 and blue 0x33, and the pixel byte 7,
    // padded to a four-byte row, selects it.
    std::string table(256 * 4, '\0');
    table[4 * 7] = '\x33';
    table[4 * 7 + 1] = '\x22';
    table[4 * 7 + 2] = '\x11';
    indexed += table + "\x07\x00\x00\x00"s;
    const QImage pal = imageFromDib(indexed);
    ASSERT_FALSE(pal.isNull());
    EXPECT_EQ(pal.pixel(0, 0) & 0xFFFFFF, qRgb(0x11, 0x22, 0x33) & 0xFFFFFF);

    std::string hugeTable = indexed.substr(0, 40);
    // Bytes 32 to 35 are the colour count; 0x7F0000FF asks for over two billion colours with
    // nothing behind the header.
    hugeTable[32] = '\xFF';
    hugeTable[35] = '\x7F'; // colours used: far more than the bytes hold
    // An empty input, a 3-byte input, twelve 0xFF bytes, the huge colour count and the bitfields
    // cut inside their masks must each give a null image.
    for (const std::string& bad :
         {std::string(), "\x28\0\0"s, std::string(12, '\xFF'), hugeTable, bitfields.substr(0, 45)})
        EXPECT_TRUE(imageFromDib(bad).isNull());
}

class QtClipboardTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv registry{"TAVLO_REGISTRY", (dir / "reg.sqlite3").string()};
    QtClipboard backend;
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Clearing keeps one test's content out of the next.
    ~QtClipboardTest() override { clipboard->clear(); }
};

TEST_F(QtClipboardTest, ListsTextImageHtmlThenOtherTypesInTheOwnersOrder) {
    auto* mime = new QMimeData;
    mime->setData("application/x-tavlo-second", "2");
    mime->setHtml("<b>x</b>");
    // TARGETS must not appear in the list; the other custom types keep the owner's order (second
    // before first) after the standard and HTML formats.
    mime->setData("TARGETS", "protocol");
    mime->setImageData(testImage());
    mime->setText("x");
    mime->setData("application/x-tavlo-first", "1");
    clipboard->setMimeData(mime);

    const std::uint32_t html = registerClipboardFormat("HTML Format");
    const std::uint32_t second = registerClipboardFormat("application/x-tavlo-second");
    const std::uint32_t first = registerClipboardFormat("application/x-tavlo-first");
    std::vector<std::uint32_t> order;
    std::vector<bool> memory;
    for (const ClipboardFormat& f : backend.formats()) {
        order.push_back(f.format);
        memory.push_back(f.memory);
    }
    // Text is offered as Unicode, then ANSI; an image as bitmap, enhanced metafile, DIB and
    // metafile picture. Only the formats marked as memory give bytes through data(), so CF_BITMAP
    // gives nullopt.
    EXPECT_THAT(order, ElementsAre(CF_UNICODETEXT, CF_TEXT, CF_BITMAP, CF_ENHMETAFILE, CF_DIB,
                                   CF_METAFILEPICT, html, second, first));
    EXPECT_THAT(memory, ElementsAre(true, true, false, false, true, false, true, true, true));
    EXPECT_EQ(backend.data(CF_TEXT), "x\0"s);
    EXPECT_EQ(backend.data(first), "1");
    EXPECT_EQ(backend.data(CF_BITMAP), std::nullopt);
    // An unregistered format number gives nullopt.
    EXPECT_EQ(backend.data(0xFFF0), std::nullopt);
}

TEST_F(QtClipboardTest, WritesTheFormatsItKnowsAndDropsTheRest) {
    const std::uint32_t html = registerClipboardFormat("HTML Format");
    const std::uint32_t custom = registerClipboardFormat("application/x-tavlo-test");
    // Format 7 and the unregistered 0xFFF1 are dropped; the registered custom format keeps its
    // bytes, embedded NUL included.
    backend.write({{CF_TEXT, "ansi\0"s},
                   {CF_UNICODETEXT, "u\0n\0i\0\0\0"s},
                   {html, htmlFormatBytes("<i>h</i>")},
                   {custom, "raw\0bytes"s},
                   {7, "oem"},
                   {0xFFF1, "unknown"},
                   {CF_DIB, dibBytes(testImage())}});
    const QMimeData* mime = clipboard->mimeData();
    EXPECT_EQ(mime->text(), QStringLiteral("uni")) << "UTF-16 text wins over Windows-1252";
    EXPECT_TRUE(mime->html().contains("<i>h</i>"));
    EXPECT_EQ(mime->data("application/x-tavlo-test"), QByteArray("raw\0bytes", 9));
    EXPECT_EQ(qvariant_cast<QImage>(mime->imageData()).convertToFormat(QImage::Format_RGB32),
              testImage());

    backend.write({{CF_TEXT, "only ansi\0"s}});
    EXPECT_EQ(clipboard->text(), QStringLiteral("only ansi"));
    // Writing an empty list leaves the clipboard without text.
    backend.write({});
    EXPECT_TRUE(clipboard->text().isEmpty());
}

TEST_F(QtClipboardTest, ChangesByOthersAreCountedAndItsOwnAreNot) {
    const std::uint32_t before = clipboardSequenceNumber();
    backend.write({{CF_TEXT, "ours\0"s}});
    // The backend's own write leaves the sequence number as it was, while a change made by another
    // owner raises it by exactly one.
    EXPECT_EQ(clipboardSequenceNumber(), before);
    clipboard->setText(QStringLiteral("someone else's"));
    EXPECT_EQ(clipboardSequenceNumber(), before + 1);
}

} // namespace

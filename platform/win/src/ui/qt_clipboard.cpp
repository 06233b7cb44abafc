/*
 * Converts between the desktop clipboard's MIME data and Windows clipboard byte formats, and
 * serves those formats from the desktop clipboard. Free functions build each byte form and read it
 * back: text with CR LF endings and a NUL terminator, the "HTML Format" header plus document, and
 * DIB bytes, which are a BMP file without its 14-byte file header. QtClipboard::formats lists what
 * the current MIME data can supply, data() builds the bytes for one format on request, and write()
 * folds a list of items into one QMimeData. The writing_ flag, set around write(), keeps the
 * change signal for our own write from being reported as a change made elsewhere.
 */
#include "win/qt_clipboard.h"

#include "win/code_page.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace win {

namespace {

constexpr const char* HtmlFormatName = "HTML Format";

// Lines end in CR LF on the clipboard; a line feed without its carriage return gets one.
QString withCrLf(const QString& text) {
    QString out;
    // At most one CR is added per LF, so this reserve covers the result: "a\nb" becomes "a\r\nb",
    // and "a\r\nb" stays as it is because the LF already follows a CR.
    out.reserve(text.size() + text.count(u'\n'));
    QChar previous;
    for (QChar c : text) {
        if (c == u'\n' && previous != u'\r')
            out += u'\r';
        out += c;
        previous = c;
    }
    return out;
}

// Only CR LF pairs shrink to LF; a lone CR is kept.
QString withoutCrLf(QString text) {
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

std::string_view upToNul(std::string_view bytes) {
    // find gives npos when there is no NUL, and min then keeps the whole view.
    return bytes.substr(0, std::min(bytes.find('\0'), bytes.size()));
}

// Little-endian, and the caller must make sure four bytes exist: bytes 01 00 00 00 read as 1.
std::uint32_t readU32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

std::uint16_t readU16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Lowest byte first, the same order readU32 reads.
void putU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

bool isHtmlFormat(const QString& name) {
    return name.compare(QLatin1String(HtmlFormatName), Qt::CaseInsensitive) == 0;
}

// MIME types the standard formats already stand for.
bool coveredByStandardFormat(const QString& mime) {
    return mime.startsWith(QLatin1String("text/plain")) || mime == QLatin1String("text/html") ||
           mime == QLatin1String("application/x-qt-image");
}

// Null unless the application is a QGuiApplication; every method below treats null as having no
// clipboard.
QClipboard* desktopClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

} // namespace

// ---------------------------------------------------------------- byte forms

std::string ansiTextBytes(const QString& text) {
    // CF_TEXT is the ANSI code page's bytes, as every text at the window's edge.
    std::string out = utf16ToAnsi(withCrLf(text).toStdU16String());
    // The terminator upToNul strips again when the bytes are read back.
    out += '\0';
    return out;
}

// UTF-16 little-endian with a two-byte terminator: "A" becomes 41 00 00 00.
std::string unicodeTextBytes(const QString& text) {
    const QString crlf = withCrLf(text);
    std::string out;
    out.reserve(static_cast<std::size_t>(crlf.size()) * 2 + 2);
    for (QChar c : crlf) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    out.append(2, '\0');
    return out;
}

QString textFromAnsiBytes(std::string_view bytes) {
    return withoutCrLf(QString::fromStdU16String(ansiToUtf16(upToNul(bytes))));
}

QString textFromUnicodeBytes(std::string_view bytes) {
    QString out;
    // Stops at the first zero unit; an odd last byte is ignored.
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        const char16_t unit = readU16(bytes, at);
        if (unit == 0)
            break;
        out += QChar(unit);
    }
    return withoutCrLf(out);
}

// Uses the caller's own StartFragment and EndFragment comments when both are present, with the end
// searched only after the start. Otherwise it wraps the html in a minimal document around new
// markers. The fragment offset points just past the start marker.
std::string htmlFormatBytes(const QString& html) {
    static const QString StartMarker = QStringLiteral("<!--StartFragment-->");
    static const QString EndMarker = QStringLiteral("<!--EndFragment-->");
    QString document = html;
    qsizetype start = document.indexOf(StartMarker);
    qsizetype end = start < 0 ? -1 : document.indexOf(EndMarker, start);
    if (start < 0 || end < 0) {
        document = QStringLiteral("<html><body>\r\n") + StartMarker + html + EndMarker +
                   QStringLiteral("\r\n</body>\r\n</html>");
        start = document.indexOf(StartMarker);
        end = document.indexOf(EndMarker, start);
    }
    start += StartMarker.size();
    // The offsets count bytes of the UTF-8 text.
    const std::string before = document.left(start).toStdString();
    const std::string fragment = document.mid(start, end - start).toStdString();
    const std::string body = document.toStdString();
    constexpr std::size_t HeaderSize = 105;
    auto field = [](const char* name, std::size_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "%010zu", value);
        return std::string(name) + ':' + text + "\r\n";
    };
    std::string out = "Version:0.9\r\n";
    out += field("StartHTML", HeaderSize);
    out += field("EndHTML", HeaderSize + body.size());
    out += field("StartFragment", HeaderSize + before.size());
    out += field("EndFragment", HeaderSize + before.size() + fragment.size());
    out += body;
    out += '\0';
    return out;
}

// Offsets count from the first header byte. StartHTML/EndHTML is preferred, then the fragment
// range, and otherwise everything after the header. Fields that are missing or malformed stay -1
// and fail the range checks.
QString htmlFromFormatBytes(std::string_view bytes) {
    const std::string_view text = upToNul(bytes);
    long long startHtml = -1, endHtml = -1, startFragment = -1, endFragment = -1;
    std::size_t headerEnd = 0;
    // Header lines "Name:number" (or the source's address) up to the first tag.
    while (headerEnd < text.size() && text[headerEnd] != '<') {
        std::size_t lineEnd = text.find('\n', headerEnd);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(headerEnd, lineEnd - headerEnd);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view name = line.substr(0, colon);
            std::string_view value = line.substr(colon + 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
                value.remove_suffix(1);
            long long number = -1;
            const auto parsed = std::from_chars(value.data(), value.data() + value.size(), number);
            // A value counts only if it is entirely a number; "12x" or an empty value leaves -1.
            if (parsed.ec != std::errc() || parsed.ptr != value.data() + value.size())
                number = -1;
            if (name == "StartHTML")
                startHtml = number;
            else if (name == "EndHTML")
                endHtml = number;
            else if (name == "StartFragment")
                startFragment = number;
            else if (name == "EndFragment")
                endFragment = number;
        }
        // lineEnd can be text.size() on the last line, so this may step one past the end; the min
        // below clamps it.
        headerEnd = lineEnd + 1;
    }
    headerEnd = std::min(headerEnd, text.size());
    const auto size = static_cast<long long>(text.size());
    std::string_view html = text.substr(headerEnd);
    // Each range must start at 0 or later, not run backwards, and end within the text, so substr
    // stays in bounds.
    if (startHtml >= 0 && startHtml <= endHtml && endHtml <= size)
        html = text.substr(static_cast<std::size_t>(startHtml),
                           static_cast<std::size_t>(endHtml - startHtml));
    else if (startFragment >= 0 && startFragment <= endFragment && endFragment <= size)
        html = text.substr(static_cast<std::size_t>(startFragment),
                           static_cast<std::size_t>(endFragment - startFragment));
    return QString::fromUtf8(html.data(), static_cast<qsizetype>(html.size()));
}

std::string dibBytes(const QImage& image) {
    if (image.isNull())
        return {};
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "BMP");
    // A valid file starts with "BM" and is longer than its 14-byte file header; anything else
    // yields empty bytes, which data() reports as no data.
    if (!writer.write(image) || file.size() <= 14 || !file.startsWith("BM"))
        return {};
    return file.sliced(14).toStdString();
}

// Rebuilds the 14-byte file header so QImage can decode the DIB. Most of the work is finding where
// the pixels start.
QImage imageFromDib(std::string_view bytes) {
    // Twelve bytes cover the header size and the core header's bit count at offset 10.
    if (bytes.size() < 12)
        return {};
    const std::uint32_t headerSize = readU32(bytes, 0);
    if (headerSize < 12 || headerSize > bytes.size())
        return {};
    // Where the pixels start: behind the header, its colour table and its colour masks.
    std::uint64_t offset = 14 + std::uint64_t{headerSize};
    // A 12-byte core header has a colour table of 3-byte entries, 2^bits of them. At 8 bits that
    // is 3 << 8 = 768 bytes.
    if (headerSize == 12) {
        const std::uint16_t bits = readU16(bytes, 10);
        if (bits <= 8)
            offset += 3ull << bits;
    } else {
        if (headerSize < 40)
            return {};
        const std::uint16_t bits = readU16(bytes, 14);
        const std::uint32_t compression = readU32(bytes, 16);
        const std::uint32_t used = readU32(bytes, 32);
        // Larger headers use 4-byte entries: the used count, or 2^bits when it is zero and bits is
        // at most 8. For an 8-bit image with a 40-byte header and used 0: 14 + 40 + 1024 = 1078.
        offset += 4ull * (used ? used : (bits <= 8 ? 1u << bits : 0u));
        // Only the 40-byte header keeps its masks after itself; larger headers hold them inside.
        if (headerSize == 40 && compression == 3)
            offset += 12; // BI_BITFIELDS: three masks behind the header
        else if (headerSize == 40 && compression == 6)
            offset += 16; // BI_ALPHABITFIELDS
    }
    // The rebuilt file is the DIB plus the 14-byte header, and the pixels must start within it.
    const std::uint64_t fileSize = 14 + std::uint64_t{bytes.size()};
    if (offset > fileSize)
        return {};
    std::string file = "BM";
    putU32(file, static_cast<std::uint32_t>(fileSize));
    putU32(file, 0);
    putU32(file, static_cast<std::uint32_t>(offset));
    file.append(bytes);
    return QImage::fromData(reinterpret_cast<const uchar*>(file.data()),
                            static_cast<int>(file.size()), "BMP");
}

// ---------------------------------------------------------------- the backend

QtClipboard::QtClipboard() {
    // Only the main clipboard mode counts, not the selection. Both writing_ and ownsClipboard
    // filter out changes this process made.
    if (QClipboard* clipboard = desktopClipboard())
        connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
            // Our own contents are counted when they are written.
            if (mode == QClipboard::Clipboard && !writing_ && !clipboard->ownsClipboard())
                clipboardChangedElsewhere();
        });
}

bool QtClipboard::available() {
    return desktopClipboard() != nullptr;
}

std::vector<ClipboardFormat> QtClipboard::formats() {
    std::vector<ClipboardFormat> out;
    QClipboard* clipboard = desktopClipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime)
        return out;
    // The flag is true for exactly the formats data() turns into bytes; the other image formats
    // are only listed.
    if (mime->hasText()) {
        out.push_back({CF_UNICODETEXT, true});
        out.push_back({CF_TEXT, true});
    }
    if (mime->hasImage()) {
        out.push_back({CF_BITMAP, false});
        out.push_back({CF_ENHMETAFILE, false});
        out.push_back({CF_DIB, true});
        out.push_back({CF_METAFILEPICT, false});
    }
    // A registration that returns 0 adds nothing.
    if (mime->hasHtml())
        if (const std::uint32_t html = registerClipboardFormat(HtmlFormatName))
            out.push_back({html, true});
    // Other MIME types are offered under registered numbers. Types the standard formats already
    // cover, and names without '/', are skipped. The any_of check keeps one entry per number.
    for (const QString& type : mime->formats()) {
        if (coveredByStandardFormat(type) || !type.contains(u'/'))
            continue;
        const std::uint32_t number = registerClipboardFormat(type.toStdString());
        const bool listed = std::any_of(
            out.begin(), out.end(), [&](const ClipboardFormat& f) { return f.format == number; });
        if (number && !listed)
            out.push_back({number, true});
    }
    return out;
}

std::optional<std::string> QtClipboard::data(std::uint32_t format) {
    QClipboard* clipboard = desktopClipboard();
    const QMimeData* mime = clipboard ? clipboard->mimeData() : nullptr;
    if (!mime)
        return std::nullopt;
    switch (format) {
    case CF_UNICODETEXT:
        return mime->hasText() ? std::optional(unicodeTextBytes(mime->text())) : std::nullopt;
    case CF_TEXT:
        return mime->hasText() ? std::optional(ansiTextBytes(mime->text())) : std::nullopt;
    case CF_DIB: {
        std::string dib;
        if (mime->hasImage())
            dib = dibBytes(qvariant_cast<QImage>(mime->imageData()));
        // An empty result means the image could not be written as a BMP.
        return dib.empty() ? std::nullopt : std::optional(std::move(dib));
    }
    default:
        break;
    }
    // Any number other than the three standard formats is looked up by its registered name; an
    // unknown number has an empty name.
    const QString name = QString::fromStdString(clipboardFormatName(format));
    if (name.isEmpty())
        return std::nullopt;
    if (isHtmlFormat(name))
        return mime->hasHtml() ? std::optional(htmlFormatBytes(mime->html())) : std::nullopt;
    if (!mime->hasFormat(name))
        return std::nullopt;
    const QByteArray bytes = mime->data(name);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Items are read in order, so a later item of the same kind replaces an earlier one. An empty list
// clears the clipboard.
void QtClipboard::write(const std::vector<ClipboardItem>& items) {
    QClipboard* clipboard = desktopClipboard();
    if (!clipboard)
        return;
    auto mime = std::make_unique<QMimeData>();
    std::optional<QString> unicode, ansi;
    for (const ClipboardItem& item : items) {
        if (item.format == CF_UNICODETEXT) {
            unicode = textFromUnicodeBytes(item.bytes);
        } else if (item.format == CF_TEXT) {
            ansi = textFromAnsiBytes(item.bytes);
        } else if (item.format == CF_DIB || item.format == CF_DIBV5) {
            const QImage image = imageFromDib(item.bytes);
            if (!image.isNull())
                mime->setImageData(image);
        } else if (const QString name = QString::fromStdString(clipboardFormatName(item.format));
                   isHtmlFormat(name)) {
            mime->setHtml(htmlFromFormatBytes(item.bytes));
        } else if (name.contains(u'/')) {
            mime->setData(name,
                          QByteArray(item.bytes.data(), static_cast<qsizetype>(item.bytes.size())));
        }
    }
    // Windows-1252 text stands in only where the UTF-16 text is missing.
    if (unicode || ansi)
        mime->setText(unicode ? *unicode : *ansi);
    // Set across the write, so a change signal delivered during clear or setMimeData is not taken
    // as a change made elsewhere.
    writing_ = true;
    if (items.empty())
        clipboard->clear();
    else
        clipboard->setMimeData(mime.release());
    writing_ = false;
}

} // namespace win

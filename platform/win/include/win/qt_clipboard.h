#pragma once

// The desktop's clipboard through Qt, as the clipboard's backend; the formats and their byte
// forms are the table in win/clipboard.h. Contents this process puts into the clipboard are
// served from its event loop for as long as it runs (or until another program takes the
// clipboard over).

#include "win/clipboard.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace win {

class QtClipboard final : public QObject, public ClipboardBackend {
public:
    // Watches the desktop's clipboard for changes by other programs. Needs the application.
    QtClipboard();

    bool available() override;
    std::vector<ClipboardFormat> formats() override;
    std::optional<std::string> data(std::uint32_t format) override;
    void write(const std::vector<ClipboardItem>& items) override;

private:
    bool writing_ = false;
};

// The byte forms of the common formats.
std::string ansiTextBytes(const QString& text);    // CF_TEXT
std::string unicodeTextBytes(const QString& text); // CF_UNICODETEXT
QString textFromAnsiBytes(std::string_view bytes);
QString textFromUnicodeBytes(std::string_view bytes);
std::string htmlFormatBytes(const QString& html); // "HTML Format"
// The HTML between StartHTML and EndHTML (else the fragment, else all after the header).
QString htmlFromFormatBytes(std::string_view bytes);
std::string dibBytes(const QImage& image); // CF_DIB; empty for a null image
// CF_DIB or CF_DIBV5; a null image when the bytes are no bitmap.
QImage imageFromDib(std::string_view bytes);

} // namespace win

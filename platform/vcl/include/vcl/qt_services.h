#pragma once

// The real user-interface services on Qt Widgets, the application object and the conversions
// between the programs' byte strings and Qt's strings.

#include "vcl/services.h"

#include <QApplication>
#include <QFont>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

class QLineEdit;
class QWidget;

namespace vcl {

// Texts are byte strings in the ANSI code page, Windows-1252: every byte round-trips, and a
// character the code page lacks becomes "?".
QString qs(std::string_view ansi);
std::string ansi(const QString& text);
// True when the code page holds every character of `text`, so that ansi() loses none.
bool inCodePage(const QString& text);
// Keeps `edit` to the characters the code page holds: typing, pasting or dropping any other is
// refused with a beep, as boxes refuse input they cannot take, so that text shown in the box is
// never stored as "?".
void refuseOutsideCodePage(QLineEdit* edit);
// How many characters the box's text (in the code page) takes where it is stored.
using StoredLength = std::function<std::size_t(const std::string& ansi)>;
// The same, and besides refuses, with a beep, an edit that would take the text beyond `limit`
// characters as `storedLength` counts them: a paste or drop that would is refused whole. Text
// the program puts into the box is its own to judge and is taken as it is; an edit of such text
// that is too long may shorten it, never lengthen it.
void refuseOutsideCodePage(QLineEdit* edit, std::size_t limit, StoredLength storedLength);

// File paths are the file system's bytes.
QString qpath(std::string_view path);
std::string pathBytes(const QString& path);

// The font of a choice; a family the system lacks is replaced once by its closest sans font.
QFont qfont(const FontChoice& choice);

// "Desc|*.a|Other|*.b;*.c" -> Qt name filters, one per entry.
QStringList nameFilters(const std::string& filter);
// The one extension the filter list's entry `index` (from 1) names, as "a" for "*.a"; empty
// for an entry with several patterns or a wildcard extension, and for no such entry.
std::string filterExtension(const std::string& filter, int index);

class QtServices final : public UiServices {
public:
    int messageBox(const MessageBoxRequest& request) override;
    std::optional<FileDialogResult> openDialog(const FileDialogRequest& request) override;
    std::optional<FileDialogResult> saveDialog(const FileDialogRequest& request) override;
    std::optional<PrintChoice> printDialog(const PrintChoice& initial) override;
    std::optional<FontChoice> fontDialog(const FontChoice& initial) override;
    // Prints on the chosen printer at its resolution, or into the chosen PDF file at 300 dots
    // per inch; both jobs of a command that prints to a file go into that one file.
    std::unique_ptr<Printer> printer(const PrintChoice& choice) override;
    void showException(const std::string& message) override;
    void beep() override;
    void setCursor(Cursor cursor) override;
    Cursor cursor() const override { return cursor_; }

private:
    std::optional<FileDialogResult> fileDialog(const FileDialogRequest& request, bool save);
    Cursor cursor_ = Cursor::Default;
};

// The application object: an exception that leaves an event handler is shown in the
// application's error box and the event loop goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// Shows `window` and handles what the window system sends until it is on the screen and
// painted (at most `timeoutMs`); user input waits for the event loop that follows.
void showPainted(QWidget* window, int timeoutMs = 1000);

} // namespace vcl

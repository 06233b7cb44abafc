#pragma once

// The user-interface services the programs call on: message boxes, file, print and font
// dialogs, the application's error box, the beep and the screen cursor. Code reaches them only
// through services(), so that tests can script every answer and read back what was shown.
//
// Texts are byte strings in the ANSI code page (Windows-1252); file paths are the file
// system's own bytes.

#include <memory>
#include <optional>
#include <string>

namespace vcl {

enum class Buttons { OK, OKCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class Icon { None, Information, Warning, Error, Question };

// Button identifiers as message boxes return them.
enum : int {
    IDOK = 1,
    IDCANCEL = 2,
    IDABORT = 3,
    IDRETRY = 4,
    IDIGNORE = 5,
    IDYES = 6,
    IDNO = 7,
};

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    Buttons buttons = Buttons::OK;
    Icon icon = Icon::None;
    // A system-modal box stays above every window until it is answered.
    bool systemModal = false;
};

struct FileDialogRequest {
    std::string title;
    // Filter list in the "Description|*.ext|Other|*.a;*.b" form.
    std::string filter;
    // Entry of the filter list to preselect, counted from 1; 0 or out of range means the first.
    int filterIndex = 1;
    // When set, a name typed without an extension gets the one the selected filter names, and
    // this extension (without point) when that filter names no single one ("*.*"). When
    // empty, no extension is added.
    std::string defaultExt;
    std::string initialDir;
    std::string fileName;
    // Save dialogs: ask before a file is overwritten.
    bool overwritePrompt = false;
};

struct FileDialogResult {
    std::string path;
    int filterIndex = 1;
};

struct PrintChoice {
    int copies = 1;
    bool collate = false;
    std::string printerName; // empty: the default printer
    std::string outputFile;  // non-empty: print to this PDF file
};

struct FontChoice {
    std::string family = "Arial";
    int pointSize = 12;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
};

enum class Cursor { Default, HourGlass, Arrow };

// The printer a print dialog chose, as the class library's printer object: jobs with a title,
// sheets, and a canvas measured in printer pixels. Copies are the caller's: each job prints
// once.
class Printer {
public:
    virtual ~Printer() = default;
    // The title of the next job.
    virtual void setTitle(const std::string& title) = 0;
    // Begins a job on its first sheet; a printer that cannot print throws.
    virtual void beginDoc() = 0;
    virtual void newPage() = 0;
    virtual void endDoc() = 0;
    // The printable height of a sheet.
    virtual int pageHeight() = 0;
    virtual void setFont(const FontChoice& font) = 0;
    virtual int textHeight(const std::string& text) = 0;
    // Draws `text` with its top left corner at (x, y) of the sheet.
    virtual void textOut(int x, int y, const std::string& text) = 0;
};

// The first button of a box, the answer Enter gives.
int firstButton(Buttons buttons);

class UiServices {
public:
    virtual ~UiServices() = default;

    // Shows a modal message box and returns the button pressed (IDOK, IDYES, ...).
    virtual int messageBox(const MessageBoxRequest& request) = 0;
    virtual std::optional<FileDialogResult> openDialog(const FileDialogRequest& request) = 0;
    virtual std::optional<FileDialogResult> saveDialog(const FileDialogRequest& request) = 0;
    virtual std::optional<PrintChoice> printDialog(const PrintChoice& initial) = 0;
    virtual std::optional<FontChoice> fontDialog(const FontChoice& initial) = 0;
    // The printer of a print dialog's choice.
    virtual std::unique_ptr<Printer> printer(const PrintChoice& choice) = 0;
    // The application's error box for an exception that left an event handler; the program
    // goes on after it.
    virtual void showException(const std::string& message) = 0;
    virtual void beep() = 0;
    virtual void setCursor(Cursor cursor) = 0;
    virtual Cursor cursor() const = 0;
};

// The process-wide services. Real programs install the Qt services at start; until something
// is installed a non-interactive default answers every box with its first button.
UiServices& services();
// Installs `s` (not owned); nullptr restores the non-interactive default.
void setServices(UiServices* s);

class ScopedServices {
public:
    explicit ScopedServices(UiServices& s);
    ~ScopedServices();
    ScopedServices(const ScopedServices&) = delete;
    ScopedServices& operator=(const ScopedServices&) = delete;

private:
    UiServices* previous_;
};

// Convenience forms of the common calls.
int messageBox(const std::string& text, const std::string& caption, Buttons buttons = Buttons::OK,
               Icon icon = Icon::None, bool systemModal = false);
void beep();

// The application's title, used as the error box's caption.
const std::string& applicationTitle();
void setApplicationTitle(std::string title);

// Runs an event handler the way the class library does: an exception that leaves it is shown
// in the application's error box and the program goes on. Returns false when one was shown.
template <typename F> bool runHandler(F&& handler);

void reportException(const std::exception& e);
void reportUnknownException();

// Keeps the hourglass up for a scope and puts the previous cursor back on every way out.
class HourGlass {
public:
    HourGlass();
    ~HourGlass();
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;

private:
    Cursor previous_;
};

template <typename F> bool runHandler(F&& handler) {
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        reportException(e);
    } catch (...) {
        reportUnknownException();
    }
    return false;
}

} // namespace vcl

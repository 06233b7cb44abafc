/*
 * Puts the user-interface services on Qt Widgets: texts cross between the code-page byte strings
 * and QString through the win conversions, and paths through QFile's name encoding. Message boxes
 * and file, print and font dialogs turn the programs' requests into Qt dialogs, parented to the
 * active window, and read their results back into the programs' types. QtPrinter pairs a QPrinter
 * with a QPainter; when it prints to a file, the painter stays open across jobs. Application
 * passes every event through runHandler, and showPainted runs a local loop until a window is first
 * exposed.
 */
#include "vcl/qt_services.h"

#include "win/code_page.h"

#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTimer>
#include <QValidator>
#include <QWindow>

#include <map>
#include <stdexcept>
#include <utility>

namespace vcl {

QString qs(std::string_view ansi) {
    return QString::fromStdU16String(win::ansiToUtf16(ansi));
}

std::string ansi(const QString& text) {
    return win::utf16ToAnsi(text.toStdU16String());
}

bool inCodePage(const QString& text) {
    return win::inAnsiCodePage(text.toStdU16String());
}

namespace {

// A validator owned by the edit, so it lives exactly as long as the box; it checks the code page
// always and the stored length only when a length function is given.
class CodePageValidator final : public QValidator {
public:
    CodePageValidator(QLineEdit* edit, std::size_t limit, StoredLength storedLength)
        : QValidator(edit), edit_(edit), limit_(limit), storedLength_(std::move(storedLength)) {
        // textChanged comes after a change is applied, and validate() runs before it, so shown_
        // holds the stored length of the text as it was before the edit being judged.
        if (storedLength_) {
            shown_ = storedLength_(ansi(edit->text()));
            connect(edit, &QLineEdit::textChanged, this,
                    [this](const QString& text) { shown_ = storedLength_(ansi(text)); });
        }
    }

    // Invalid, not Intermediate, makes the line edit drop the edit; every refusal beeps through
    // the installed services.
    State validate(QString& input, int&) const override {
        if (inCodePage(input) && fits(input))
            return Acceptable;
        beep();
        return Invalid;
    }

private:
    bool fits(const QString& input) const {
        if (!storedLength_)
            return true;
        const std::size_t length = storedLength_(ansi(input));
        // The box is unmodified while it holds what the program set (or an undo took it back
        // there), which the box does not cut. Refusing that would also leave the line edit
        // thinking its text invalid, and then it would no longer take back a refused edit.
        return length <= limit_ || length <= shown_ || !edit_->isModified();
    }

    QLineEdit* edit_;
    std::size_t limit_;
    StoredLength storedLength_;
    // The stored length of the text the box holds before an edit.
    std::size_t shown_ = 0;
};

} // namespace

void refuseOutsideCodePage(QLineEdit* edit) {
    // Limit 0 with no length function: fits() is always true, so only the code page is checked.
    edit->setValidator(new CodePageValidator(edit, 0, {}));
}

void refuseOutsideCodePage(QLineEdit* edit, std::size_t limit, StoredLength storedLength) {
    edit->setValidator(new CodePageValidator(edit, limit, std::move(storedLength)));
}

QString qpath(std::string_view path) {
    // The size is passed explicitly, so the view need not end in a null byte.
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

std::string pathBytes(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QStringList nameFilters(const std::string& filter) {
    const QStringList parts = qs(filter).split(QLatin1Char('|'));
    QStringList out;
    // Entries come in description and pattern pairs; a trailing description without patterns is
    // dropped. "Text|*.txt|All|*.a;*.b" gives "Text (*.txt)" and "All (*.a *.b)", while a
    // description "Text (*.txt)" with patterns "*.txt" is kept as it is.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i];
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the last parenthesised group of the entry.
        if (description.endsWith(QLatin1Char(')')) &&
            description.contains(QLatin1Char('(') + patterns + QLatin1Char(')')))
            out << description;
        else
            out << description + QStringLiteral(" (") + patterns + QLatin1Char(')');
    }
    return out;
}

namespace {

QMessageBox::StandardButtons standardButtons(Buttons b) {
    switch (b) {
    case Buttons::OK:
        return QMessageBox::Ok;
    case Buttons::OKCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Buttons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case Buttons::RetryCancel:
        return QMessageBox::Retry | QMessageBox::Cancel;
    case Buttons::AbortRetryIgnore:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    }
    // Reached only for a value outside the enumeration.
    return QMessageBox::Ok;
}

int buttonId(int standardButton) {
    switch (standardButton) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        // Any other button counts as cancelling.
        return IDCANCEL;
    }
}

QMessageBox::StandardButton qtButton(int id) {
    switch (id) {
    case IDOK:
        return QMessageBox::Ok;
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    }
    return QMessageBox::NoButton;
}

QMessageBox::Icon qtIcon(Icon i) {
    switch (i) {
    case Icon::None:
        return QMessageBox::NoIcon;
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Error:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

int QtServices::messageBox(const MessageBoxRequest& r) {
    QMessageBox box(qtIcon(r.icon), qs(r.caption), qs(r.text), standardButtons(r.buttons),
                    QApplication::activeWindow());
    // The default button is the first one, so Enter gives the same answer as the scripted
    // services' default.
    box.setDefaultButton(qtButton(firstButton(r.buttons)));
    // System modality is approximated: modal to the whole application and kept above other
    // windows.
    if (r.systemModal) {
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // A box's message loop keeps the program's timers running, as the callers expect.
    const int result = box.exec();
    // Closing the box by its frame counts as its cancelling button, or OK when it has none.
    if (result == 0 || box.clickedButton() == nullptr)
        return r.buttons == Buttons::OK ? IDOK : (r.buttons == Buttons::YesNo ? IDNO : IDCANCEL);
    // With standard buttons, exec() returns the StandardButton value of the button pressed, which
    // buttonId() maps.
    return buttonId(result);
}

std::string filterExtension(const std::string& filter, int index) {
    const QStringList parts = qs(filter).split(QLatin1Char('|'));
    // Pattern parts sit at odd positions: entry 1 at 1, entry 2 at 3. A negative position, from an
    // index below 1, is caught by the check that follows.
    const qsizetype at = 2 * qsizetype(index - 1) + 1;
    if (index < 1 || at >= parts.size())
        return {};
    const QString pattern = parts[at].trimmed();
    if (!pattern.startsWith(QStringLiteral("*.")))
        return {};
    const QString extension = pattern.mid(2);
    // A wildcard, a second pattern, a further dot or a space means no single extension: "*.*" and
    // "*.tar.gz" give empty, "*.txt" gives "txt".
    if (extension.isEmpty() || extension.contains(QRegularExpression(QStringLiteral("[*?;. ]"))))
        return {};
    return ansi(extension);
}

namespace {

// A name typed without an extension gets the one of the filter selected when the user accepts,
// or the request's default when that filter names no single extension.
class FilterExtensionDialog final : public QFileDialog {
public:
    FilterExtensionDialog(const FileDialogRequest& r, QStringList filters)
        : QFileDialog(QApplication::activeWindow(), qs(r.title), qpath(r.initialDir)), request_(r),
          filters_(std::move(filters)) {}

    // The suffix is set only at acceptance, so it follows the filter selected at that moment
    // rather than the preselected one.
    void accept() override {
        // Without a default extension no extension is added at all.
        if (!request_.defaultExt.empty()) {
            // An unknown filter gives indexOf -1 and index 0, for which filterExtension() returns
            // empty, so the request's default is used.
            const int index = static_cast<int>(filters_.indexOf(selectedNameFilter())) + 1;
            const std::string extension = filterExtension(request_.filter, index);
            setDefaultSuffix(qs(extension.empty() ? request_.defaultExt : extension));
        }
        QFileDialog::accept();
    }

private:
    FileDialogRequest request_;
    QStringList filters_;
};

} // namespace

std::optional<FileDialogResult> QtServices::fileDialog(const FileDialogRequest& r, bool save) {
    const QStringList filters = nameFilters(r.filter);
    FilterExtensionDialog dialog(r, filters);
    // The system's own dialog would not add the filter's extension.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    if (!filters.isEmpty()) {
        const int index =
            (r.filterIndex >= 1 && r.filterIndex <= filters.size()) ? r.filterIndex : 1;
        dialog.selectNameFilter(filters[index - 1]);
    }
    // Qt asks before overwriting by default; that is turned off unless the request asks for it.
    if (save && !r.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (!r.fileName.empty())
        dialog.selectFile(qpath(r.fileName));
    // Cancelling, or accepting with no file, gives no result.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    FileDialogResult result;
    result.path = pathBytes(dialog.selectedFiles().front());
    result.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    // A selected filter not in the list, index -1 plus 1 = 0, is reported as the first.
    if (result.filterIndex < 1)
        result.filterIndex = 1;
    return result;
}

std::optional<FileDialogResult> QtServices::openDialog(const FileDialogRequest& r) {
    return fileDialog(r, false);
}

std::optional<FileDialogResult> QtServices::saveDialog(const FileDialogRequest& r) {
    return fileDialog(r, true);
}

std::optional<PrintChoice> QtServices::printDialog(const PrintChoice& initial) {
    // The dialog edits this QPrinter in place, and the choice is read back from it after
    // acceptance.
    QPrinter printer;
    printer.setCopyCount(initial.copies);
    printer.setCollateCopies(initial.collate);
    if (!initial.printerName.empty())
        printer.setPrinterName(qs(initial.printerName));
    if (!initial.outputFile.empty())
        printer.setOutputFileName(qpath(initial.outputFile));
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    PrintChoice choice;
    choice.copies = printer.copyCount();
    choice.collate = printer.collateCopies();
    choice.printerName = ansi(printer.printerName());
    // An empty output file name, meaning print to the printer, comes back as an empty outputFile.
    choice.outputFile = pathBytes(printer.outputFileName());
    return choice;
}

std::optional<FontChoice> QtServices::fontDialog(const FontChoice& initial) {
    QFont font(qs(initial.family), initial.pointSize);
    font.setBold(initial.bold);
    font.setItalic(initial.italic);
    font.setUnderline(initial.underline);
    font.setStrikeOut(initial.strikeOut);
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, font, QApplication::activeWindow());
    if (!ok)
        return std::nullopt;
    FontChoice c;
    c.family = ansi(chosen.family());
    c.pointSize = chosen.pointSize();
    c.bold = chosen.bold();
    c.italic = chosen.italic();
    c.underline = chosen.underline();
    c.strikeOut = chosen.strikeOut();
    return c;
}

QFont qfont(const FontChoice& c) {
    // Looked up once per family: the families installed do not change while the program runs.
    static std::map<std::string, QString> families;
    auto found = families.find(c.family);
    if (found == families.end()) {
        QString family = qs(c.family);
        // For a missing family, QFontInfo gives the family the font matcher actually resolves with
        // a sans-serif hint; the result is cached under the requested name, so later calls skip
        // the lookup.
        if (!QFontDatabase::hasFamily(family)) {
            QFont wanted(family);
            wanted.setStyleHint(QFont::SansSerif);
            family = QFontInfo(wanted).family();
        }
        found = families.emplace(c.family, family).first;
    }
    QFont font(found->second, c.pointSize);
    font.setBold(c.bold);
    font.setItalic(c.italic);
    font.setUnderline(c.underline);
    font.setStrikeOut(c.strikeOut);
    return font;
}

namespace {

class QtPrinter final : public Printer {
public:
    explicit QtPrinter(const PrintChoice& choice)
        : printer_(QPrinter::HighResolution), toFile_(!choice.outputFile.empty()) {
        if (!choice.printerName.empty())
            printer_.setPrinterName(qs(choice.printerName));
        if (toFile_) {
            printer_.setOutputFormat(QPrinter::PdfFormat);
            printer_.setOutputFileName(qpath(choice.outputFile));
            printer_.setResolution(300);
        }
        // The caller prints its copies itself.
        printer_.setCopyCount(1);
        printer_.setCollateCopies(false);
    }
    // For a file, endDoc() leaves the painter open, so the file is finished here when the printer
    // is destroyed.
    ~QtPrinter() override {
        if (painter_.isActive())
            painter_.end();
    }

    void setTitle(const std::string& title) override { printer_.setDocName(qs(title)); }
    void beginDoc() override {
        // A file holds every job of the command, one after the other.
        if (toFile_ && painter_.isActive()) {
            printer_.newPage();
            return;
        }
        if (!painter_.begin(&printer_))
            throw std::runtime_error(
                "Printing failed: the printer " +
                ansi(toFile_ ? printer_.outputFileName() : printer_.printerName()) +
                " cannot be opened");
        // The font is applied again because begin() resets the painter's settings.
        painter_.setFont(font_);
    }
    void newPage() override { printer_.newPage(); }
    void endDoc() override {
        // A job on a printer is sent when it ends; a file stays open for the next job.
        if (!toFile_ && painter_.isActive())
            painter_.end();
    }
    // In device pixels, so at the printer's or the PDF's resolution.
    int pageHeight() override { return printer_.height(); }
    void setFont(const FontChoice& font) override {
        font_ = qfont(font);
        if (painter_.isActive())
            painter_.setFont(font_);
    }
    // The text is ignored: every line takes the full font height, measured on the printer's
    // device.
    int textHeight(const std::string&) override { return QFontMetrics(font_, &printer_).height(); }
    void textOut(int x, int y, const std::string& text) override {
        // drawText places text by its baseline, so the ascent is added to make y the top.
        painter_.drawText(QPoint(x, y + QFontMetrics(font_, &printer_).ascent()), qs(text));
    }

private:
    QPrinter printer_;
    QPainter painter_;
    QFont font_;
    bool toFile_;
};

} // namespace

std::unique_ptr<Printer> QtServices::printer(const PrintChoice& choice) {
    // Each call makes a new printer; the jobs of a file share one file only through the same
    // object.
    return std::make_unique<QtPrinter>(choice);
}

void QtServices::showException(const std::string& message) {
    // The caption is the application's title.
    QMessageBox::critical(QApplication::activeWindow(), qs(applicationTitle()), qs(message));
}

void QtServices::beep() {
    QApplication::beep();
}

// At most one override cursor is pushed at a time: the previous one is popped before a new one
// goes up, and Default pushes none. HourGlass then Arrow pops the wait cursor and pushes the
// arrow.
void QtServices::setCursor(Cursor c) {
    if (c == cursor_)
        return;
    if (cursor_ != Cursor::Default)
        QGuiApplication::restoreOverrideCursor();
    cursor_ = c;
    if (c == Cursor::HourGlass)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else if (c == Cursor::Arrow)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    // An exception from any event handler is shown by runHandler; the event then counts as not
    // handled, since handled stays false.
    runHandler([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

namespace {

// Ends `loop` once the window's first exposure has been handled, and with it its first paint.
class ExposeWatcher final : public QObject {
public:
    explicit ExposeWatcher(QEventLoop& loop) : loop_(loop) {}
    // The quit is queued with no delay, so the expose event and the paint it brings are handled
    // first; returning false lets the event through.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose)
            QTimer::singleShot(0, &loop_, &QEventLoop::quit);
        return false;
    }

private:
    QEventLoop& loop_;
};

} // namespace

void showPainted(QWidget* window, int timeoutMs) {
    window->show();
    QWindow* handle = window->windowHandle();
    // A window without a native handle, or already exposed, returns right after show().
    if (!handle || handle->isExposed())
        return;
    QEventLoop loop;
    ExposeWatcher watcher(loop);
    handle->installEventFilter(&watcher);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // User input is held back until the event loop that follows, so no handler runs on a
    // half-shown window.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // The filter is removed before the watcher on the stack goes away.
    handle->removeEventFilter(&watcher);
}

} // namespace vcl

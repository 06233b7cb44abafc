/*
 * Routes every user-facing interaction (message boxes, file, print and font dialogs, printers,
 * exception reports, beeps and the cursor) through one replaceable UiServices object held in an
 * atomic pointer, and falls back to a built-in headless implementation while none is installed.
 * The free functions such as messageBox, beep and reportException forward to services(), so they
 * always reach whichever object is current at the moment of the call. ScopedServices and HourGlass
 * save the previous setting when constructed and restore it when destroyed. ScriptedServices
 * answers from queued replies and records each request, and its printer writes every job and page
 * into the owner's printJobs for a test to inspect.
 */
#include "vcl/services.h"
#include "vcl/scripted_services.h"

#include "win/system.h"

#include <atomic>
#include <stdexcept>

namespace vcl {

// The answer Enter would give, the first button of each set: YesNoCancel gives IDYES and
// AbortRetryIgnore gives IDABORT.
int firstButton(Buttons buttons) {
    switch (buttons) {
    case Buttons::OK:
    case Buttons::OKCancel:
        return IDOK;
    case Buttons::YesNo:
    case Buttons::YesNoCancel:
        return IDYES;
    case Buttons::RetryCancel:
        return IDRETRY;
    case Buttons::AbortRetryIgnore:
        return IDABORT;
    }
    // Reached only for a value outside the listed enumerators, which then gets OK.
    return IDOK;
}

namespace {

// Used before a program installs its real services (and by command-line tools): nobody is
// there to answer, so every box takes its first button and every dialog is cancelled.
class HeadlessServices final : public UiServices {
public:
    int messageBox(const MessageBoxRequest& r) override { return firstButton(r.buttons); }
    std::optional<FileDialogResult> openDialog(const FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<FileDialogResult> saveDialog(const FileDialogRequest&) override {
        return std::nullopt;
    }
    std::optional<PrintChoice> printDialog(const PrintChoice&) override { return std::nullopt; }
    std::optional<FontChoice> fontDialog(const FontChoice&) override { return std::nullopt; }
    std::unique_ptr<Printer> printer(const PrintChoice&) override {
        throw std::runtime_error("No printer is available");
    }
    void showException(const std::string&) override {}
    void beep() override {}
    void setCursor(Cursor c) override { cursor_ = c; }
    Cursor cursor() const override { return cursor_; }

private:
    Cursor cursor_ = Cursor::Default;
};

HeadlessServices headless;
// Null means no services are installed, and services() then returns headless.
std::atomic<UiServices*> current{nullptr};
// A function-local static, so the title is constructed on first use rather than in static
// initialisation order.
std::string& titleStorage() {
    static std::string title;
    return title;
}

} // namespace

UiServices& services() {
    // The acquire load pairs with the release store in setServices, so a thread that sees the
    // pointer also sees the object it points to fully built.
    UiServices* s = current.load(std::memory_order_acquire);
    return s ? *s : headless;
}

void setServices(UiServices* s) {
    current.store(s, std::memory_order_release);
    // The system's beep is the services' beep.
    win::setMessageBeep(&beep);
}

// Destruction restores whatever was current at construction, so nested scopes must end in reverse
// order or an older object is put back.
ScopedServices::ScopedServices(UiServices& s) : previous_(current.load()) {
    setServices(&s);
}
ScopedServices::~ScopedServices() {
    setServices(previous_);
}

int messageBox(const std::string& text, const std::string& caption, Buttons buttons, Icon icon,
               bool systemModal) {
    return services().messageBox(MessageBoxRequest{text, caption, buttons, icon, systemModal});
}

void beep() {
    services().beep();
}

const std::string& applicationTitle() {
    return titleStorage();
}
void setApplicationTitle(std::string title) {
    titleStorage() = std::move(title);
}

void reportException(const std::exception& e) {
    services().showException(e.what());
}
void reportUnknownException() {
    services().showException("Unknown exception");
}

// Both steps ask services() at the time they run, so the cursor is restored on whichever services
// are current when the destructor runs, including when an exception unwinds.
HourGlass::HourGlass() : previous_(services().cursor()) {
    services().setCursor(Cursor::HourGlass);
}
HourGlass::~HourGlass() {
    services().setCursor(previous_);
}

// Every box is recorded, whether or not it is scripted; answers are taken oldest first, and once
// none are left each box gets its first button.
int ScriptedServices::messageBox(const MessageBoxRequest& request) {
    boxes.push_back(request);
    if (answers_.empty())
        return firstButton(request.buttons);
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

// An empty queue gives nullopt, which is a cancelled dialog; a queued nullopt also scripts a
// cancel.
template <typename T> static std::optional<T> next(std::deque<std::optional<T>>& queue) {
    if (queue.empty())
        return std::nullopt;
    auto answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

std::optional<FileDialogResult> ScriptedServices::openDialog(const FileDialogRequest& request) {
    openRequests.push_back(request);
    return next(opens_);
}

std::optional<FileDialogResult> ScriptedServices::saveDialog(const FileDialogRequest& request) {
    saveRequests.push_back(request);
    return next(saves_);
}

std::optional<PrintChoice> ScriptedServices::printDialog(const PrintChoice& initial) {
    printRequests.push_back(initial);
    return next(prints_);
}

std::optional<FontChoice> ScriptedServices::fontDialog(const FontChoice& initial) {
    fontRequests.push_back(initial);
    return next(fonts_);
}

namespace {

class RecordingPrinter final : public Printer {
public:
    RecordingPrinter(ScriptedServices& owner, PrintChoice choice)
        : owner_(owner), choice_(std::move(choice)) {}

    void setTitle(const std::string& title) override { title_ = title; }
    // The job starts with one empty sheet, so textOut before any newPage has a page to write on;
    // the title and choice are copied now, so a later setTitle does not change this job.
    void beginDoc() override { owner_.printJobs.push_back(PrintJob{title_, choice_, {{}}, false}); }
    void newPage() override { job().sheets.emplace_back(); }
    void endDoc() override { job().ended = true; }
    int pageHeight() override { return owner_.printerPageHeight; }
    void setFont(const FontChoice& font) override {
        font_ = font;
        owner_.printerFonts.push_back(font);
    }
    int textHeight(const std::string&) override { return owner_.printerTextHeight; }
    void textOut(int x, int y, const std::string& text) override {
        // The underline flag comes from the last setFont, or the default FontChoice before any.
        job().sheets.back().push_back(PrintedText{x, y, text, font_.underline});
    }

private:
    // Throws for newPage, endDoc or textOut before beginDoc or after endDoc.
    PrintJob& job() {
        if (owner_.printJobs.empty() || owner_.printJobs.back().ended)
            throw std::logic_error("printing outside a job");
        return owner_.printJobs.back();
    }

    ScriptedServices& owner_;
    PrintChoice choice_;
    std::string title_;
    FontChoice font_;
};

} // namespace

// The printer keeps a reference to this object and must not outlive it.
std::unique_ptr<Printer> ScriptedServices::printer(const PrintChoice& choice) {
    return std::make_unique<RecordingPrinter>(*this, choice);
}

std::vector<std::string> ScriptedServices::texts() const {
    std::vector<std::string> out;
    for (const auto& b : boxes)
        out.push_back(b.text);
    return out;
}

std::vector<std::string> ScriptedServices::captions() const {
    std::vector<std::string> out;
    for (const auto& b : boxes)
        out.push_back(b.caption);
    return out;
}

// Drops all queued answers and records; the object keeps its address, so a ScopedServices holding
// it stays installed.
void ScriptedServices::clear() {
    *this = ScriptedServices{};
}

} // namespace vcl
